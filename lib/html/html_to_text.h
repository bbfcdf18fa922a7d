// HTML pages back to plain text (modes 321 and 322), and the tag-word reader that the markup
// strippers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.h"
#include "html/markup_names.h"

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

// ReadTagWord without the copy, for a stop set of bytes below 64 given as a mask (see
// TagWordStops): returns the same position, and sets `word` to where the word begins (the word
// runs up to the returned position; it is empty when nothing was taken).
const Byte* FindTagWord(const Byte* start, const Byte* end, uint64_t stops, const Byte*& word);

// The mask of FindTagWord for a stop set of bytes below 64; NUL always stops.
constexpr uint64_t TagWordStops(const char* stopSet) {
  uint64_t mask = 1;
  for (; *stopSet != 0; ++stopSet) mask |= uint64_t{1} << static_cast<Byte>(*stopSet);
  return mask;
}

// True when the word [word, wordEnd), as ReadTagWord would keep it, equals `lower` (written in
// small letters) without regard to ASCII case.
inline bool TagWordIsAt(const Byte* word, const Byte* wordEnd, const char* lower) {
  if (wordEnd - word != static_cast<ptrdiff_t>(std::char_traits<char>::length(lower))) return false;
  for (; *lower != 0; ++word, ++lower)
    if (ToSmall(*word) != static_cast<Byte>(*lower)) return false;
  return true;
}

// True when `word` equals `lower` (written in small letters) without regard to ASCII case.
inline bool TagWordIs(const char* word, const char* lower) {
  for (; *lower != 0; ++word, ++lower)
    if (ToSmall(static_cast<Byte>(*word)) != static_cast<Byte>(*lower)) return false;
  return *word == 0;
}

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
