// The line worker of the MIME header-word decoder.
#pragma once

#include <cstdint>

#include "chars/code_set.h"
#include "core/result.h"
#include "transfer/base64.h"

namespace morvane {

// What the header-word decoder carries from one line to the next, all 0 at the start of a text:
// whether a word is open, the Base64 state of the words' characters, and the JIS shift state and
// pending lead byte of their decoded bytes.
struct MimeWordState {
  int32_t inWord = 0;
  Base64State word;
  JisShiftState jisShift = kShiftAscii;
  JisPendingLead jisLead = 0;
};

// Replaces every "=?ISO-2022-JP?B?" ... "?=" word of a line (the marker in any letter case) by
// its decoded text converted to Shift_JIS, and copies the text between words. A word may run on
// over the line end into the next line. Returns 1 with the state and `produced` stored; 0 for a
// line it cannot decode (an empty word, a word whose characters give no byte, a word of over 1024
// decoded bytes on one line, or no room), with `produced` 0 and the state left as it was.
int MimeWordDecodeLine(const Byte* text, int32_t length, Byte* output, int32_t& produced,
                       MimeWordState& state);

// The same over a block of lines, each LF ending one: a line it cannot decode is copied as it is,
// and the state goes on from where it was before that line. A block of lines gives the output of
// its lines one at a time. Returns 1; 0 only when the output has no room (nothing is produced and
// the state is left as it was) or the text or output is missing.
int MimeWordDecodeLines(const Byte* text, int32_t length, Byte* output, int32_t& produced,
                        MimeWordState& state);

}  // namespace morvane
