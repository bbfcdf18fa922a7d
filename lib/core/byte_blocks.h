// Sixteen bytes at a time: the block scans of the markup workers. A ByteBlock is loaded from
// sixteen readable bytes and tells, as a 16-bit mask (bit k for byte k), which of them equal a
// byte or lie in a range. SSE2 does it in a few steps on x86-64; elsewhere the same masks come
// from a plain loop, so a worker keeps one loop with the block step in it on every processor.
// The block steps of the stream workers (16 or 32 bytes, with the mask walks that leave out or
// widen the marked bytes of a block) come after it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/byte_runs.h"
#include "core/result.h"
#include "core/simd.h"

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

// The steps of a walk through a stream's bytes a block at a time, by masks with bit k for byte k
// of the block: BlockSteps16 (SSE2) and BlockSteps32 (AVX2, for a MORVANE_AVX2 function marked
// [[gnu::flatten]], so that its steps are inlined there). Where no SSE2 is built, NoBlockSteps
// has width 0: a worker over it keeps only its plain steps.
struct NoBlockSteps {
  static constexpr ptrdiff_t kWidth = 0;
};

#if MORVANE_HAVE_SSE2
struct BlockSteps16 {
  static constexpr ptrdiff_t kWidth = 16;
  // The bytes of the block at `p` that equal `b`.
  static uint32_t Equal(const Byte* p, Byte b) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes(p), Splat(b))));
  }
  // Copies the block at `from` to `to`.
  static void Copy(const Byte* from, Byte* to) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), Bytes(from));
  }
  // Copies the block at `from` to `to` with each byte `a` made `b`.
  static void CopyReplacing(const Byte* from, Byte* to, Byte a, Byte b) {
    const __m128i v = Bytes(from);
    const __m128i flips = _mm_and_si128(_mm_cmpeq_epi8(v, Splat(a)), Splat(a ^ b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_xor_si128(v, flips));
  }

 private:
  static __m128i Bytes(const Byte* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static __m128i Splat(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
};

#if MORVANE_HAVE_AVX2
struct BlockSteps32 {
  static constexpr ptrdiff_t kWidth = 32;
  MORVANE_AVX2 static uint32_t Equal(const Byte* p, Byte b) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Bytes(p), Splat(b))));
  }
  MORVANE_AVX2 static void Copy(const Byte* from, Byte* to) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), Bytes(from));
  }
  MORVANE_AVX2 static void CopyReplacing(const Byte* from, Byte* to, Byte a, Byte b) {
    const __m256i v = Bytes(from);
    const __m256i flips = _mm256_and_si256(_mm256_cmpeq_epi8(v, Splat(a)), Splat(a ^ b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_xor_si256(v, flips));
  }

 private:
  MORVANE_AVX2 static __m256i Bytes(const Byte* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  MORVANE_AVX2 static __m256i Splat(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
};
#endif

// The mask walks below take a block's first mark without a branch on whether there is one (a
// mark that is not there is one past the block: its piece counts the whole block, and the last
// piece nothing), and the others in a loop. Each piece between marks is stored a whole block
// wide.

// Copies the block at `from` to `to` without the bytes that `marks` marks, and returns the end
// of the bytes written. Up to two blocks less one are read from `from` on, and up to two blocks
// written from `to` on.
template <class Steps>
[[gnu::always_inline]] inline Byte* CopyLeavingOut(const Byte* from, Byte* to, uint32_t marks) {
  const ptrdiff_t first = std::countr_zero(marks | uint64_t{1} << Steps::kWidth);
  Steps::Copy(from, to);
  to += first;
  ptrdiff_t start = first + (marks != 0 ? 1 : 0);
  for (marks &= marks - 1; marks != 0; marks &= marks - 1) {
    const ptrdiff_t at = std::countr_zero(marks);
    Steps::Copy(from + start, to);
    to += at - start;
    start = at + 1;
  }
  Steps::Copy(from + start, to);
  return to + (Steps::kWidth - start);
}

// Copies the block at `from` to `to` with each byte that `marks` marks made the two bytes
// `first`, `second`, and returns the end of the bytes written. Up to two blocks less one are
// read from `from` on, and up to three blocks written from `to` on.
template <class Steps>
[[gnu::always_inline]] inline Byte* CopyWidening(const Byte* from, Byte* to, uint32_t marks,
                                                 Byte first, Byte second) {
  const ptrdiff_t at = std::countr_zero(marks | uint64_t{1} << Steps::kWidth);
  const ptrdiff_t there = marks != 0 ? 1 : 0;
  Steps::Copy(from, to);
  to += at;
  to[0] = first;
  to[1] = second;
  to += 2 * there;
  ptrdiff_t start = at + there;
  for (marks &= marks - 1; marks != 0; marks &= marks - 1) {
    const ptrdiff_t next = std::countr_zero(marks);
    Steps::Copy(from + start, to);
    to += next - start;
    to[0] = first;
    to[1] = second;
    to += 2;
    start = next + 1;
  }
  Steps::Copy(from + start, to);
  return to + (Steps::kWidth - start);
}
#endif

}  // namespace morvane
