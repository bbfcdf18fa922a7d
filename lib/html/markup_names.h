// The scanning that the HTML converters share: byte classes, the markup state carried from line to
// line, tag words, comments and the attribute scan inside a tag. Every byte looked for lies below
// 0x40 and so is never the second byte of a Shift_JIS character: the scans work byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/byte_runs.h"
#include "core/result.h"

namespace morvane {

// A byte that starts a tag or attribute name: "A" to "Z", "a" to "z" and "_". Digits and bytes
// from 0x80 up do not.
constexpr bool IsNameStart(Byte c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// A blank between words of a tag: space or tab.
constexpr bool IsBlank(Byte c) {
  return c == ' ' || c == '\t';
}

// An ASCII capital letter as its small letter; every other byte as it is. Tag names, attribute
// names, entities and markers are compared without regard to ASCII letter case only.
constexpr Byte ToSmall(Byte c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Byte>(c + 32) : c;
}

// Where a markup scan stands at the end of a line; carried to the next line (and to the next
// chunk of an over-long line) within one call, MarkupText when a call begins. The stripper of
// mode 342 adds states of its own (markup_strip.h).
enum MarkupState : int32_t {
  MarkupText = 0,     // bytes are text
  MarkupTag = 1,      // inside a tag, up to its ">"
  MarkupComment = 2,  // inside a comment (or, for mode 342, a "<![" section)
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

// The word and byte tests of a run inside a comment (byte_runs.h), where only "<" (of "<!-") and
// "-" (of "-->") matter.
inline uint64_t CommentMarks(uint64_t word) {
  return BytesEqual(word, '<') | BytesEqual(word, '-');
}
inline bool IsCommentMark(const Byte* p) {
  return *p == '<' || *p == '-';
}

// "<!-" opens a comment wherever it stands; "-->" closes one.
inline bool CommentOpensAt(const Byte* p, const Byte* end) {
  return BytesAt(p, end, "<!-");
}
inline bool CommentClosesAt(const Byte* p, const Byte* end) {
  return BytesAt(p, end, "-->");
}

// Where a scan stands inside a tag. Every ">" that closes a tag sets it back to AttributeBetween
// (the scanners look for it before they step); it is carried from line to line within one call,
// so a name or a quoted value may go on in the next line.
enum AttributeState : int32_t {
  AttributeBetween = 0,      // at the "<", or after a value has ended
  AttributeName = 1,         // inside an element or attribute name
  AttributeAfterName = 2,    // white space after a name
  AttributeAfterEquals = 3,  // after "=", before the value
  AttributeUnquoted = 4,     // inside an unquoted value
  AttributeDoubleQuoted = 5,
  AttributeSingleQuoted = 6,
};

// What one byte of a tag is to the attribute scan.
enum class AttributeByte {
  Other,     // a blank, "=" or quote between names and values, or a byte before any name
  Name,      // a byte of an element or attribute name (its first one included)
  NameEnd,   // the "=" or blank that ends a name
  Value,     // a byte of a value
  ValueEnd,  // the closing quote of a value, or the blank, CR or LF after an unquoted one
};

// The attribute scan, one byte of a tag other than its closing ">" at a time: moves `state` on and
// tells what the byte was. A name starts at a name-start byte and takes every byte up to "=" or a
// blank (digits, "-", "/", ":" and even CR and LF are part of a name); a value follows "=" and
// blanks, and runs to its closing quote (a line end inside quotes belongs to it) or, unquoted, to
// a blank or line end.
constexpr AttributeByte StepAttribute(Byte c, int32_t& state) {
  switch (state) {
    case AttributeBetween:
      if (!IsNameStart(c)) return AttributeByte::Other;
      state = AttributeName;
      return AttributeByte::Name;
    case AttributeName:
      if (c == '=' || IsBlank(c)) {
        state = c == '=' ? AttributeAfterEquals : AttributeAfterName;
        return AttributeByte::NameEnd;
      }
      return AttributeByte::Name;
    case AttributeAfterName:
      if (c == '=') {
        state = AttributeAfterEquals;
      } else if (IsNameStart(c)) {
        state = AttributeName;
        return AttributeByte::Name;
      }
      return AttributeByte::Other;
    case AttributeAfterEquals:
      if (c == '"') {
        state = AttributeDoubleQuoted;
      } else if (c == '\'') {
        state = AttributeSingleQuoted;
      } else if (!IsBlank(c)) {
        state = AttributeUnquoted;
        return AttributeByte::Value;
      }
      return AttributeByte::Other;
    case AttributeUnquoted:
      if (!IsBlank(c) && c != '\r' && c != '\n') return AttributeByte::Value;
      state = AttributeBetween;
      return AttributeByte::ValueEnd;
    case AttributeDoubleQuoted:
    case AttributeSingleQuoted:
      if (c != (state == AttributeDoubleQuoted ? '"' : '\'')) return AttributeByte::Value;
      state = AttributeBetween;
      return AttributeByte::ValueEnd;
    default:
      return AttributeByte::Other;
  }
}

}  // namespace morvane
