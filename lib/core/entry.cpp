// The two exports: one conversion through ConvertFile, and the calling thread's last result.
#include "core/convert.h"
#include "core/result.h"
#include "morvane/morvane.h"

namespace morvane {
static_assert(MORVANE_RESULT_OK == ResultOk && MORVANE_RESULT_OUTPUT_FULL == ResultOutputFull &&
              MORVANE_RESULT_CODE_OUTPUT_FULL == ResultCodeOutputFull &&
              MORVANE_RESULT_BAD_ARGUMENT == ResultBadArgument &&
              MORVANE_RESULT_UNKNOWN_MODE == ResultUnknownMode &&
              MORVANE_RESULT_SOURCE_OPEN == ResultSourceOpen &&
              MORVANE_RESULT_SOURCE_BUSY == ResultSourceBusy &&
              MORVANE_RESULT_DESTINATION_OPEN == ResultDestinationOpen &&
              MORVANE_RESULT_NO_MEMORY == ResultNoMemory &&
              MORVANE_RESULT_INVALID_SOURCE == ResultInvalidSource &&
              MORVANE_RESULT_UNMAPPABLE == ResultUnmappable);
}  // namespace morvane

extern "C" MORVANE_API int32_t MORVANE_CALL Zul_TxCvt(const char* source, const char* destination,
                                                      int32_t mode) {
  try {
    return morvane::ConvertFile(source, destination, mode);
  } catch (...) {
    // Only memory exhaustion can get here (making the call's context); nothing may cross the
    // C boundary.
    morvane::SetResult(morvane::ResultNoMemory);
    return 0;
  }
}

extern "C" MORVANE_API int32_t MORVANE_CALL Zul_GetError(void) {
  return morvane::CurrentResult();
}
