// Sixteen bytes at a time: the block scans of the markup workers. A ByteBlock is loaded from
// sixteen readable bytes and tells, as a 16-bit mask (bit k for byte k), which of them equal a
// byte or lie in a range. SSE2 does it in a few steps on x86-64; elsewhere the same masks come
// from a plain loop, so a worker keeps one loop with the block step in it on every processor.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/result.h"

#if defined(__SSE2__) || defined(_M_X64)
#define MORVANE_HAVE_SSE2 1
#include <emmintrin.h>
#else
#define MORVANE_HAVE_SSE2 0
#endif

namespace morvane {

inline constexpr int32_t kBlockSize = 16;

#if MORVANE_HAVE_SSE2

class ByteBlock {
 public:
  static ByteBlock Load(const Byte* p) {
    return ByteBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  void Store(Byte* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v_); }

  // The bytes equal to `b`.
  uint32_t Equal(Byte b) const {
    return Mask(_mm_cmpeq_epi8(v_, _mm_set1_epi8(static_cast<char>(b))));
  }
  // The bytes from `low` to `high` (both included, low <= high).
  uint32_t InRange(Byte low, Byte high) const {
    const __m128i shifted = _mm_sub_epi8(v_, _mm_set1_epi8(static_cast<char>(low)));
    const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
    return Mask(_mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted));
  }
  // The bytes from 0x80 up.
  uint32_t High() const { return Mask(v_); }
  // The block with `bits` flipped in each byte that `mask` marks.
  ByteBlock FlipWhere(uint32_t mask, Byte bits) const {
    __m128i spread = _mm_cvtsi32_si128(static_cast<int>(mask));
    spread = _mm_unpacklo_epi8(spread, spread);
    spread = _mm_unpacklo_epi16(spread, spread);
    spread = _mm_unpacklo_epi32(spread, spread);
    const __m128i select = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i marked = _mm_cmpeq_epi8(_mm_and_si128(spread, select), select);
    return ByteBlock(
        _mm_xor_si128(v_, _mm_and_si128(marked, _mm_set1_epi8(static_cast<char>(bits)))));
  }

 private:
  explicit ByteBlock(__m128i v) : v_(v) {}
  static uint32_t Mask(__m128i marked) { return static_cast<uint32_t>(_mm_movemask_epi8(marked)); }
  __m128i v_;
};

#else

class ByteBlock {
 public:
  static ByteBlock Load(const Byte* p) {
    ByteBlock block;
    std::memcpy(block.bytes_, p, kBlockSize);
    return block;
  }
  void Store(Byte* p) const { std::memcpy(p, bytes_, kBlockSize); }

  uint32_t Equal(Byte b) const {
    return Mark([b](Byte c) { return c == b; });
  }
  uint32_t InRange(Byte low, Byte high) const {
    return Mark([low, high](Byte c) { return c >= low && c <= high; });
  }
  uint32_t High() const {
    return Mark([](Byte c) { return c >= 0x80; });
  }
  ByteBlock FlipWhere(uint32_t mask, Byte bits) const {
    ByteBlock block = *this;
    for (int32_t k = 0; k < kBlockSize; ++k)
      if ((mask >> k) & 1) block.bytes_[k] = static_cast<Byte>(block.bytes_[k] ^ bits);
    return block;
  }

 private:
  template <class Test>
  uint32_t Mark(Test test) const {
    uint32_t mask = 0;
    for (int32_t k = 0; k < kBlockSize; ++k)
      if (test(bytes_[k])) mask |= uint32_t{1} << k;
    return mask;
  }
  Byte bytes_[kBlockSize];
};

#endif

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
