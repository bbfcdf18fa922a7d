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
    const int64_t hint = pair.in.SizeHint();
    constexpr int64_t kFirst = 1 << 20;
    // The hint and one byte more, so that reading to the end needs no further room.
    bytes.resize(hint >= 0 && static_cast<uint64_t>(hint) < bytes.max_size() - 1
                     ? static_cast<size_t>(hint) + 1
                     : static_cast<size_t>(kFirst));
    for (;;) {
      if (used == bytes.size()) {
        const size_t more = std::max<size_t>(bytes.size() / 2, 64 * 1024);
        if (more > bytes.max_size() - bytes.size()) throw std::bad_alloc();
        bytes.resize(bytes.size() + more);
      }
      const size_t want = bytes.size() - used;
      const size_t n = pair.in.ReadBlock(bytes.data() + used, want);
      used += n;
      if (n < want || pair.in.failed()) break;
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    return false;
  }
  bytes.resize(used);
  return true;
}

}  // namespace morvane
