// The two exports: dispatch through the mode table, and the last result code.
#include "core/mode_table.h"
#include "core/result.h"
#include "morvane/morvane.h"

namespace morvane {
static_assert(MORVANE_RESULT_OK == ResultOk && MORVANE_RESULT_OUTPUT_FULL == ResultOutputFull &&
              MORVANE_RESULT_CODE_OUTPUT_FULL == ResultCodeOutputFull &&
              MORVANE_RESULT_BAD_ARGUMENT == ResultBadArgument &&
              MORVANE_RESULT_UNKNOWN_MODE == ResultUnknownMode &&
              MORVANE_RESULT_SOURCE_OPEN == ResultSourceOpen &&
              MORVANE_RESULT_DESTINATION_OPEN == ResultDestinationOpen);
}  // namespace morvane

extern "C" MORVANE_API int32_t MORVANE_CALL Zul_TxCvt(const char* source, const char* destination,
                                                      int32_t mode) {
  using namespace morvane;
  LineCounter = 0;
  const ModeRow* row = FindMode(mode);
  if (row == nullptr || row->convert == nullptr) {
    SetLastSystemError(0);
    return SetResult(ResultUnknownMode);
  }
  try {
    return row->convert(source, destination, row->argument);
  } catch (...) {
    // Only memory exhaustion can throw here; nothing may cross the C boundary.
    SetLastSystemError(0);
    SetResult(ResultSourceOpen);
    return row->failValue;
  }
}

extern "C" MORVANE_API int32_t MORVANE_CALL Zul_GetError(void) {
  return morvane::CurrentResult();
}
