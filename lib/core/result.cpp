/*
 * Keeps the outcome of a conversion call, its result code and the system error behind it, in the
 * record that CurrentDetails() gives, and puts codes into words.
 */
#include "core/result.h"

#include "core/convert.h"

namespace morvane {

// SetResult comes here only while t_callResult is null; ResultOutputFull, for one, is stored as -1
// and returns 0.
int SetThreadResult(int32_t code) {
  CurrentDetails().result = code;
  return code == ResultOk ? 1 : 0;
}

int32_t CurrentResult() {
  return CurrentDetails().result;
}

// Returns string literals, which the caller must not free, and never null: an unlisted code such
// as -4 takes the default.
const char* ResultText(int32_t code) {
  switch (code) {
    case ResultOk:
      return "success";
    case ResultOutputFull:
      return "output full";
    case ResultCodeOutputFull:
      return "code conversion output full";
    case ResultBadArgument:
      return "bad argument";
    case ResultUnknownMode:
      return "unknown mode";
    case ResultSourceOpen:
      return "cannot open or read the source";
    case ResultSourceBusy:
      return "the file is being converted by another run";
    case ResultDestinationOpen:
      return "cannot open or write the destination";
    case ResultNoMemory:
      return "not enough memory";
    case ResultInvalidSource:
      return "source bytes not valid in the source code set";
    case ResultUnmappable:
      return "a character has no code in the target code set";
    default:
      return "unknown result code";
  }
}

int LastSystemError() {
  return CurrentDetails().systemError;
}
bool LastErrorDuringTransfer() {
  return CurrentDetails().duringTransfer;
}
// Both fields change together, so an error set without the second argument also clears an earlier
// true flag.
void SetLastSystemError(int error, bool duringTransfer) {
  CallDetails& details = CurrentDetails();
  details.systemError = error;
  details.duringTransfer = duringTransfer;
}

}  // namespace morvane
