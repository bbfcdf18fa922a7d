#include "core/line_loop.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/call_context.h"

namespace morvane {

Byte* OutputArea(size_t size, AreaSlot slot) {
  CallContext::Area& area = CurrentCall().areas[slot];
  // One spare byte past the capacity lets a worker terminate its output with a NUL.
  if (area.size < size + 1) {
    size_t grown = std::max(size + 1, static_cast<size_t>(kBufferSize) * 2);
    area.bytes.reset(new Byte[grown]);
    area.size = grown;
  }
  return area.bytes.get();
}

bool ReadWholeSource(StreamPair& pair, std::vector<Byte>& bytes) {
  bytes.clear();
  size_t used = 0;
  try {
    for (;;) {
      if (bytes.size() - used < 64 * 1024)
        bytes.resize(std::max<size_t>(bytes.size() * 2, 1 << 20));
      size_t want = bytes.size() - used;
      size_t n = pair.in.ReadBlock(bytes.data() + used, want);
      used += n;
      if (n < want || pair.in.failed()) break;
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
    return false;
  }
  bytes.resize(used);
  return true;
}

}  // namespace morvane
