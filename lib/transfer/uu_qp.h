// The line workers of the uuencode and escape converters.
#pragma once

#include <cstdint>

#include "core/result.h"

namespace morvane {

// Encodes `count` bytes (45 for a full line) as one uuencoded line without its line end: the
// length character and four characters per three bytes, missing bytes of the last group taken
// as 0. A group that would reach the capacity is not written. Always returns 1.
int UuEncodeLine(const Byte* input, int32_t count, Byte* output, int32_t& produced);

// Decodes one uuencoded line (its length character first). Only whole groups of four characters
// before the line's first CR, LF or NUL are decoded, and at most the declared count is written;
// a declared count of 0 or less writes nothing. Returns 1, or 0 (writing nothing) when the
// declared count exceeds the capacity.
int UuDecodeLine(const Byte* line, int32_t length, Byte* output, int32_t& produced);

// What the decoder of whole texts knows between calls: whether the first line (the "begin" line,
// whatever it holds) is behind it, and whether an empty line has ended the data.
struct UuDecodeState {
  int32_t begun = 0;
  int32_t ended = 0;
};

// Decodes the lines of `length` bytes of text as UuDecodeLine decodes each, in parts of at most
// 4095 bytes up to and including an LF, as a line reader of that limit gives them: the first part
// of all is skipped, and a part that starts with CR or LF ends the data (`state.ended`, not
// consumed). The text's end ends its last part. Sets `consumed` to the bytes of the parts done.
// Returns 1, or 0 when a part's declared count did not fit the room left (it and those after it
// are left for another call). A capacity of UuDecodedBound(length) always suffices.
int UuDecodeLines(const Byte* text, int32_t length, Byte* output, int32_t& produced,
                  int32_t& consumed, UuDecodeState& state);

// Three bytes for every four of text, rounded up, and the most that a line can declare (95).
constexpr int32_t UuDecodedBound(int32_t length) {
  return 3 * ((length + 3) / 4) + 0x7F - 0x20;
}

// Decodes "=" escapes: "=" and two hexadecimal digits give one byte, "=" directly before an LF is
// a soft line break (both are dropped), and any other "=" is copied. Every other byte is copied.
// Returns 1, or 0 when the capacity was used up while input remained.
int QpDecode(const Byte* input, int32_t length, Byte* output, int32_t& produced);

// "0"-"9", "A"-"F" and "a"-"f" give 0 to 15, every other byte 0.
int HexDigitValue(Byte c);
// The byte whose high and low halves are the values of two hexadecimal digits.
Byte HexPairValue(Byte first, Byte second);

}  // namespace morvane
