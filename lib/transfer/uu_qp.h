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

// Decodes "=" escapes: "=" and two hexadecimal digits give one byte, "=" directly before an LF is
// a soft line break (both are dropped), and any other "=" is copied. Every other byte is copied.
// Returns 1, or 0 when the capacity was used up while input remained.
int QpDecode(const Byte* input, int32_t length, Byte* output, int32_t& produced);

// "0"-"9", "A"-"F" and "a"-"f" give 0 to 15, every other byte 0.
int HexDigitValue(Byte c);
// The byte whose high and low halves are the values of two hexadecimal digits.
Byte HexPairValue(Byte first, Byte second);

}  // namespace morvane
