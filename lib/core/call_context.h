// The context a conversion owns for its length: its options, its details and its work areas.
// ConvertFile makes one on its stack and makes it the calling thread's current context; every
// area a converter asks for lives in it and is freed when the call ends.
#pragma once

#include <cstddef>
#include <memory>

#include "core/convert.h"
#include "core/line_loop.h"

namespace morvane {

struct CallContext {
  struct Area {
    std::unique_ptr<Byte[]> bytes;
    size_t size = 0;
  };

  ConvertOptions options;
  CallDetails details;
  Area areas[kAreaSlots];
};

// The running call's context, or the calling thread's own when no call runs.
CallContext& CurrentCall();

// Makes `call` the calling thread's current context for the life of the object.
class CallScope {
 public:
  explicit CallScope(CallContext& call);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  CallContext* previous_;
};

}  // namespace morvane
