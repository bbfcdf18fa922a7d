// HTML pages back to plain text (modes 321 and 322), and the tag-word reader that the markup
// strippers share.
#pragma once

#include <cstdint>

#include "core/result.h"

namespace morvane {

// Where a markup scan stands at the end of a line; carried to the next line (and to the next
// chunk of an over-long line) within one call, 0 when a call begins. The stripper of mode 342
// adds values of its own.
enum MarkupState : int32_t {
  MarkupText = 0,                // bytes are text
  MarkupTag = 1,                 // inside a tag, up to its ">"
  MarkupComment = 2,             // inside a comment (or, for mode 342, a "<![" section)
  MarkupSpan = 17,               // mode 342: inside a span element whose end tag is still to come
  MarkupStyleDoubleQuoted = 34,  // mode 342: inside a dropped style value in double quotes
  MarkupStyleSingleQuoted = 39,  // mode 342: inside a dropped style value in single quotes
  MarkupTagTail = 65,            // mode 342: inside a dropped tag whose ">" is still to come
};

// A tag word: up to 255 bytes and a NUL. A longer word is read whole but kept cut to 255 bytes
// (it can never equal a name the scanners look for).
inline constexpr int32_t kTagWordSize = 256;

// Reads the word that follows a "<" (or a byte inside a tag) from `start` up to `end`: skips
// space, tab and LF before the word, then takes bytes up to the next space, tab or LF. A NUL or
// any byte of the NUL-terminated `stopSet` stops the walk in either phase. CR is a word byte
// unless the stop set names it. Leaves the word NUL-terminated in `word` and returns the
// position of the byte that stopped the walk (or `end`).
const Byte* ReadTagWord(const Byte* start, const Byte* end, char (&word)[kTagWordSize],
                        const char* stopSet);

// True when `word` equals `lower` (written in small letters) without regard to ASCII case.
bool TagWordIs(const char* word, const char* lower);

// True when the bytes from `p` (before `end`) begin with `literal`, byte for byte.
inline bool BytesAt(const Byte* p, const Byte* end, const char* literal) {
  for (; *literal != 0; ++p, ++literal)
    if (p >= end || *p != static_cast<Byte>(*literal)) return false;
  return true;
}

// "<!-" opens a comment wherever it stands; "-->" closes one.
inline bool CommentOpensAt(const Byte* p, const Byte* end) {
  return BytesAt(p, end, "<!-");
}
inline bool CommentClosesAt(const Byte* p, const Byte* end) {
  return BytesAt(p, end, "-->");
}

// A line worker for modes 321 and 322: drops tags and comments, decodes "&lt;", "&gt;",
// "&nbsp;", "&amp;" and "&quot;" in any letter case, and in mode 322 writes CR LF where a "br"
// tag stands. The output is never longer than the input.
int StripMarkupLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                    int32_t mode, int32_t& markupState);

}  // namespace morvane
