// Guessing a file's code set and line ends from its first bytes.
//
// The detector reads at most the first 64 KiB. A byte-order mark decides at once (UTF-8,
// UTF-16 little- or big-endian). A NUL byte, or control bytes in more than one byte of 32, make
// the bytes binary (ESC and the end mark 0x1A are not counted). Bytes below 0x80 are ISO-2022-JP
// when they hold one of its escape sequences, else ASCII. Otherwise each of UTF-8, Shift_JIS and
// EUC-JP reads the bytes: a code set in which fewer sequences are invalid wins outright; among
// equals each reading is scored as Japanese text, character by character (hiragana, katakana, the
// common kanji of JIS level 1 and the ideographic punctuation are likely; half-width katakana,
// level-2 kanji, vendor and user-defined rows, C1 controls and foreign scripts are not), and the
// likeliest reading wins; UTF-8, the code set of most files today, starts a little ahead. When even
// the best reading has invalid sequences in more than one byte of 16, the bytes are binary. A
// window cut at 64 KiB may end inside a character: that last character is not counted as invalid.
//
// Line ends are counted over the same window: CR LF pairs, lone LF and lone CR (in 16-bit units
// for UTF-16). Binary bytes report none.
//
// Pure: no allocation, no state beyond the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

namespace morvane {

enum class CodeSet : uint8_t {
  Ascii,
  Utf8,
  Utf8Bom,
  Utf16Le,  // with a byte-order mark
  Utf16Be,  // with a byte-order mark
  ShiftJis,
  EucJp,
  Iso2022Jp,
  Binary,
};

enum class LineEnds : uint8_t {
  None,
  CrLf,
  Lf,
  Cr,
  Mixed,
};

struct Detection {
  CodeSet codeSet = CodeSet::Ascii;
  LineEnds lineEnds = LineEnds::None;
};

// The most bytes the detector reads; a caller that has more passes them all or only these.
inline constexpr size_t kDetectWindow = 64 * 1024;

// Guesses the code set and line ends of `data[0, size)`. When `size` is at least kDetectWindow
// the bytes are taken as the start of a longer file, cut anywhere.
Detection DetectCodeSet(const Byte* data, size_t size);

// The names the tool prints: "ascii", "utf-8", "utf-8-bom", "utf-16le", "utf-16be",
// "shift_jis", "euc-jp", "iso-2022-jp", "binary"; and "none", "crlf", "lf", "cr", "mixed".
const char* CodeSetName(CodeSet codeSet);
const char* LineEndsName(LineEnds lineEnds);

}  // namespace morvane
