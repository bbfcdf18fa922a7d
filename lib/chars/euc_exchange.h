// Whole-file exchange between Shift_JIS with CR LF line ends and EUC-JP with LF line ends, the
// code set and the line-end convention changed in one pass. Each worker carries a lead byte left
// pending at the end of a line (0, or the byte shifted into the high byte), set to 0 before the
// first line of a text.
#pragma once

#include <cstdint>

#include "chars/code_set.h"
#include "core/result.h"

namespace morvane {

using SjisToEucPending = int32_t;
using EucToSjisPending = int32_t;

// The workers fill the whole capacity: the next input byte is handled only while one output byte
// is free, a one-byte write needs one free byte and a two-byte write two. Each returns 1 with
// ResultOk when the line is done or the output is full before the next byte, and 0 with
// ResultOutputFull when a two-byte write does not fit; an early stop drops the rest of the line
// and clears the pending byte. A line of length 0 produces nothing and clears the pending byte.

// Shift_JIS to EUC-JP: half-width katakana get 0x8E before them, every CR is dropped.
int SjisToEucLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                  SjisToEucPending& pending);
// EUC-JP to Shift_JIS: every LF becomes CR LF.
int EucToSjisLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                  EucToSjisPending& pending);

// Output room that keeps any line of up to 16383 bytes whole: two bytes for each input byte.
inline constexpr int32_t kExchangeCapacity = 2 * kLineLimit;

}  // namespace morvane
