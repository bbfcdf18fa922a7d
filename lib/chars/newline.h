// Line-end conversions between CR LF, LF and CR (modes 111 to 116).
#pragma once

#include <cstdint>

#include "core/result.h"

namespace morvane {

// Modes 111 and 112: a CR that ended the previous block and is not written yet, since only the
// byte after it tells whether it begins a CR LF pair.
using NewlineCrPending = bool;

// A block worker. Converts the line ends of `length` bytes of a byte stream for `mode` (111 to
// 116; any other mode copies the bytes). Blocks may be cut anywhere: a CR at the end of a block
// waits in `pending` for the first byte of the next, and the caller writes it when the stream
// ends. When the output is full the worker stops there and returns 0; the rest of the block is
// dropped.
int NewlineBlock(const Byte* input, int32_t length, Byte* output, int32_t& produced, int32_t mode,
                 NewlineCrPending& pending);

// The largest output of NewlineBlock for `length` input bytes (a pending CR, then every byte
// doubled).
constexpr int32_t NewlineSizeLimit(int32_t length) {
  return 2 * length + 1;
}

}  // namespace morvane
