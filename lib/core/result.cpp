#include "core/result.h"

namespace morvane {
namespace {
int32_t g_result = ResultOk;
int g_systemError = 0;
bool g_duringTransfer = false;
}  // namespace

int32_t LineCounter = 0;

int SetResult(int32_t code) {
  g_result = code;
  return code == ResultOk ? 1 : 0;
}

int32_t CurrentResult() {
  return g_result;
}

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
    case ResultDestinationOpen:
      return "cannot open or write the destination";
    default:
      return "unknown result code";
  }
}

int LastSystemError() {
  return g_systemError;
}
bool LastErrorDuringTransfer() {
  return g_duringTransfer;
}
void SetLastSystemError(int error, bool duringTransfer) {
  g_systemError = error;
  g_duringTransfer = duringTransfer;
}

}  // namespace morvane
