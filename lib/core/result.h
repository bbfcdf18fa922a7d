// Result codes, the result of the running call, and the per-line worker contract.
//
// Worker contract (every per-line worker of the library follows it):
//   int Worker(const Byte* input, int32_t length, Byte* output, int32_t& produced,
//              options..., state&...);
//   - The caller sets `produced` to the capacity of `output` before every call and afterwards
//     writes exactly `produced` bytes.
//   - The worker never writes past the capacity. A unit of output (a byte, a two-byte character,
//     an entity, an escape sequence) is written only when it fits whole; when it does not, the
//     worker stops, sets `produced` to what it wrote and, where its family says so, records
//     ResultOutputFull or ResultCodeOutputFull. The caller writes what was produced and goes on.
//   - A length of 0 or a missing argument produces nothing (`produced` = 0).
//   - The worker reads only `length` bytes of input; the input is not NUL-terminated.
//   - The output is not terminated unless the worker says so.
//   - The result is that of SetResult: 1 with ResultOk when the line is done.
#pragma once

#include <cstdint>

namespace morvane {

using Byte = unsigned char;

enum ResultCode : int32_t {
  ResultOk = 0,
  ResultOutputFull = -1,
  ResultCodeOutputFull = -2,
  ResultBadArgument = -3,
  ResultUnknownMode = -11,
  ResultSourceOpen = -21,
  ResultSourceBusy = -22,  // another call is converting the source in place
  ResultDestinationOpen = -31,
  ResultNoMemory = -41,
  ResultInvalidSource = -51,  // source bytes not valid in the source code set
  ResultUnmappable = -52,     // a character has no code in the target code set
};

// The result code of the call running on this thread, or null when none runs: the one store
// of SetResult, which line workers make once a line.
#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
extern constinit thread_local int32_t* t_callResult;

// SetResult outside a call: the thread's own result.
int SetThreadResult(int32_t code);

// Records `code` as the running call's result (see core/convert.h); returns 1 for ResultOk,
// else 0.
inline int SetResult(int32_t code) {
  if (int32_t* const slot = t_callResult) [[likely]] {
    *slot = code;
    return code == ResultOk ? 1 : 0;
  }
  return SetThreadResult(code);
}

// The running call's result code; outside a call, that of the thread's last call (what
// Zul_GetError returns).
int32_t CurrentResult();

// A short English description of a result code, for messages.
const char* ResultText(int32_t code);

// The operating-system error (errno value) behind the last -21 or -31 of the running call (or of
// the thread's last call), or 0 when there was none, and whether it happened while reading or
// writing (rather than while opening). Lets the command-line tool say why a file could not be
// opened, read or written.
int LastSystemError();
bool LastErrorDuringTransfer();
void SetLastSystemError(int error, bool duringTransfer = false);

}  // namespace morvane
