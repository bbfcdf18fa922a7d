// Hexadecimal text to bytes (mode 212) and the hexadecimal dump (mode 213).
#pragma once

#include <cstdint>

#include "core/result.h"

namespace morvane {

// A line worker: gathers the hexadecimal digits of the text in pairs and writes one byte per
// pair; every other byte but LF is ignored and does not separate digits, and a single digit left
// at the end or before an LF is dropped: each line after an LF starts afresh, so that several
// lines in one call give what they give one at a time. Returns 1, or 0 (recording nothing) when the
// output is full while text remains.
int ParseHexLine(const Byte* input, int32_t length, Byte* output, int32_t& produced);

// The length of one dump row: "XXXXXXXX*", 16 slots " XX" with " -" after the eighth, " *",
// 16 character positions, "*\n".
inline constexpr int32_t kDumpRowLength = 79;

// Formats `count` bytes as dump rows of 16 bytes, the first at `offset` and each next one 16
// further, as NUL-terminated text. Returns 1 with `produced` set to the text length plus one, or
// 0 when the next part would not fit below the capacity, the text built so far terminated and
// counted the same way.
int FormatDumpRow(const Byte* bytes, int32_t count, Byte* row, int32_t& produced, uint32_t offset);

}  // namespace morvane
