// ConvertFile: dispatch through the mode table inside a context of the call's own.
#include "core/convert.h"

#include <new>

#include "core/call_context.h"
#include "core/mode_table.h"
#include "core/result.h"

namespace morvane {
namespace {

// The thread's own context: used by workers called outside a conversion, and it keeps the
// details of the thread's last call for Zul_GetError.
thread_local CallContext t_threadContext;
thread_local CallContext* t_current = nullptr;

}  // namespace

#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
constinit thread_local int32_t* t_callResult = nullptr;

CallContext& CurrentCall() {
  return t_current ? *t_current : t_threadContext;
}

CallScope::CallScope(CallContext& call) : previous_(t_current) {
  t_current = &call;
  t_callResult = &call.details.result;
}
CallScope::~CallScope() {
  t_current = previous_;
  t_callResult = previous_ != nullptr ? &previous_->details.result : nullptr;
}

const ConvertOptions& CurrentOptions() {
  return CurrentCall().options;
}

CallDetails& CurrentDetails() {
  return CurrentCall().details;
}

int32_t ConvertFile(const char* source, const char* destination, int32_t mode,
                    const ConvertOptions& options, CallDetails* details) {
  int32_t result = 0;
  {
    CallContext call;
    call.options = options;
    CallScope scope(call);
    const ModeRow* row = FindMode(mode);
    if (row == nullptr || row->convert == nullptr) {
      result = SetResult(ResultUnknownMode);
    } else {
      try {
        result = row->convert(source, destination, row->argument);
      } catch (const std::bad_alloc&) {
        // Nothing may cross the C boundary; the streams were closed on the way out.
        SetLastSystemError(0);
        SetResult(ResultNoMemory);
        result = row->failValue;
      }
    }
    if (details != nullptr) *details = call.details;
    t_threadContext.details = std::move(call.details);
  }
  return result;
}

}  // namespace morvane
