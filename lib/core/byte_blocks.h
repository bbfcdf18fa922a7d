// Sixteen bytes at a time: the block scans of the markup workers. A ByteBlock is loaded from
// sixteen readable bytes and tells, as a 16-bit mask (bit k for byte k), which of them equal a
// byte or lie in a range. SSE2 does it in a few steps on x86-64; elsewhere the same masks come
// from a plain loop, so a worker keeps one loop with the block step in it on every processor.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/byte_runs.h"
#include "core/result.h"

#if defined(__SSE2__)
#define MORVANE_HAVE_SSE2 1
#include <emmintrin.h>
#else
#define MORVANE_HAVE_SSE2 0
#endif

namespace morvane {

inline constexpr int32_t kBlockSize = 16;

class ByteBlock {
 public:
  static ByteBlock Load(const Byte* p) {
    ByteBlock block;
#if MORVANE_HAVE_SSE2
    block.v_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
#else
    std::memcpy(block.bytes_, p, kBlockSize);
#endif
    return block;
  }
  void Store(Byte* p) const {
#if MORVANE_HAVE_SSE2
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v_);
#else
    std::memcpy(p, bytes_, kBlockSize);
#endif
  }

  // The bytes equal to `b`.
  uint32_t Equal(Byte b) const {
    return Marks(ByteEquals{b});
  }
  // The bytes from `low` to `high` (both included, low <= high).
  uint32_t InRange(Byte low, Byte high) const {
    return Marks(ByteIn{low, high});
  }
  // The bytes from 0x80 up.
  uint32_t High() const {
    return Marks(ByteHigh{});
  }
  // The block with `bits` flipped in each byte that `mask` marks.
  ByteBlock FlipWhere(uint32_t mask, Byte bits) const {
    ByteBlock block = *this;
#if MORVANE_HAVE_SSE2
    block.v_ =
        _mm_xor_si128(v_, _mm_and_si128(BytesOfBits(mask), _mm_set1_epi8(static_cast<char>(bits))));
#else
    for (int32_t k = 0; k < kBlockSize; ++k)
      if ((mask >> k) & 1) block.bytes_[k] = static_cast<Byte>(block.bytes_[k] ^ bits);
#endif
    return block;
  }

 private:
  // The bytes that `test` (a test of MarkBytesIf) marks.
  template <class Test>
  uint32_t Marks(Test test) const {
#if MORVANE_HAVE_SSE2
    return BitsOf(v_, test);
#else
    return MarkBytes16(bytes_, test);
#endif
  }
#if MORVANE_HAVE_SSE2
  __m128i v_;
#else
  Byte bytes_[kBlockSize];
#endif
};

// For each bit of a block mask, whether an odd number of the bits up to it (itself included) are
// set: the bytes inside spans that the marked bytes open and close in turn.
constexpr uint32_t PrefixParity(uint32_t mask) {
  mask ^= mask << 1;
  mask ^= mask << 2;
  mask ^= mask << 4;
  mask ^= mask << 8;
  return mask & 0xFFFF;
}

// Copies sixteen bytes from `from` to `to` (the areas may not overlap).
inline void CopyBlock(Byte* to, const Byte* from) {
  ByteBlock::Load(from).Store(to);
}

}  // namespace morvane
