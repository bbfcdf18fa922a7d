// Tags in windows of 64 bytes of markup (two blocks of 32), told by masks: the window steps of
// the HTML workers.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "core/byte_blocks.h"
#include "core/byte_runs.h"
#include "core/simd.h"

namespace morvane {

inline constexpr int32_t kMarkupBlockSize = 2 * kBlockSize;
inline constexpr int32_t kMarkupWindowSize = 2 * kMarkupBlockSize;

// A ByteTest marks bytes: operator()(Byte) gives whether a byte passes, and the vector operators
// (__m128i where there is SSE2, __m256i built for AVX2) do so for the bytes of a vector, as all
// ones in each byte that passes.
// A PairTest marks pairs of bytes, a byte and the one after it: operator()(Byte, Byte) gives
// whether a pair passes, and the vector operators (__m128i where there is SSE2, __m256i built for
// AVX2) do so for the bytes of two vectors, as all ones in each byte of a pair that passes.

// Two ByteBlocks as one: 32 bytes, whose masks have bit k for byte k.
class MarkupBlock {
 public:
  static constexpr bool kPacks = false;
  static MarkupBlock Load(const Byte* p) {
    return MarkupBlock(ByteBlock::Load(p), ByteBlock::Load(p + kBlockSize));
  }
  void Store(Byte* p) const {
    low_.Store(p);
    high_.Store(p + kBlockSize);
  }
  uint32_t Equal(Byte b) const { return low_.Equal(b) | high_.Equal(b) << kBlockSize; }
  uint32_t InRange(Byte low, Byte high) const {
    return low_.InRange(low, high) | high_.InRange(low, high) << kBlockSize;
  }
  MarkupBlock FlipWhere(uint32_t mask, Byte bits) const {
    return MarkupBlock(low_.FlipWhere(mask & 0xFFFF, bits),
                       high_.FlipWhere(mask >> kBlockSize, bits));
  }
  // The bytes among the 64 at `p` that `test` (a ByteTest) marks, bit k for byte k.
  template <class Test>
  static uint64_t MarksAt(const Byte* p, Test test) {
    uint64_t marks = 0;
#if MORVANE_HAVE_SSE2
    for (int32_t k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      marks |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(test(bytes)))} << (16 * k);
    }
#else
    for (int32_t k = 0; k < kMarkupWindowSize; ++k) marks |= uint64_t{test(p[k])} << k;
#endif
    return marks;
  }
  // The pairs of bytes among the 64 at `p` that `test` (a PairTest) marks: bit k tells whether
  // byte k and the byte after it (0 after the last) pass. Reads only the 64 bytes.
  template <class Test>
  static uint64_t PairsAt(const Byte* p, Test test) {
    uint64_t marks = 0;
#if MORVANE_HAVE_SSE2
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    for (int32_t k = 0; k < 4; ++k) {
      const __m128i bytes = next;
      next = k < 3 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * (k + 1)))
                   : _mm_setzero_si128();
      const __m128i after = _mm_or_si128(_mm_srli_si128(bytes, 1), _mm_slli_si128(next, 15));
      marks |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(test(bytes, after)))} << (16 * k);
    }
#else
    for (int32_t k = 0; k < kMarkupWindowSize; ++k)
      marks |= uint64_t{test(p[k], k + 1 < kMarkupWindowSize ? p[k + 1] : Byte{0})} << k;
#endif
    return marks;
  }

 private:
  MarkupBlock(ByteBlock low, ByteBlock high) : low_(low), high_(high) {}
  ByteBlock low_;
  ByteBlock high_;
};

#if MORVANE_HAVE_AVX2
// A MarkupBlock read into one AVX2 register by each step, for the loops that a processor with
// AVX2 runs (built into a MORVANE_AVX2 function marked [[gnu::flatten]], so that the steps are
// inlined there and their loads merged). It keeps where its 32 bytes are, not the bytes, so that
// no vector crosses a call between code built for AVX2 and code built without it.
class WideMarkupBlock {
 public:
  // The window steps pack kept bytes with PackBytes.
  static constexpr bool kPacks = true;
  // A block that is flipped as it is stored.
  class Flipped {
   public:
    Flipped(const Byte* p, uint32_t mask, Byte bits) : p_(p), mask_(mask), bits_(bits) {}
    MORVANE_AVX2 void Store(Byte* out) const {
      // Byte k of the spread holds byte k / 8 of the mask; its bit k % 8 tells.
      const __m256i spread =
          _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask_)),
                              _mm256_set_epi64x(0x0303030303030303, 0x0202020202020202,
                                                0x0101010101010101, 0x0000000000000000));
      const __m256i select = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201));
      const __m256i marked = _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
      const __m256i flips = _mm256_and_si256(marked, _mm256_set1_epi8(static_cast<char>(bits_)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_xor_si256(Bytes(p_), flips));
    }

   private:
    const Byte* p_;
    uint32_t mask_;
    Byte bits_;
  };

  static WideMarkupBlock Load(const Byte* p) { return WideMarkupBlock(p); }
  MORVANE_AVX2 void Store(Byte* p) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), Bytes(p_));
  }
  MORVANE_AVX2 uint32_t Equal(Byte b) const {
    return Mask(_mm256_cmpeq_epi8(Bytes(p_), _mm256_set1_epi8(static_cast<char>(b))));
  }
  MORVANE_AVX2 uint32_t InRange(Byte low, Byte high) const {
    const __m256i shifted = _mm256_sub_epi8(Bytes(p_), _mm256_set1_epi8(static_cast<char>(low)));
    const __m256i span = _mm256_set1_epi8(static_cast<char>(high - low));
    return Mask(_mm256_cmpeq_epi8(_mm256_min_epu8(shifted, span), shifted));
  }
  Flipped FlipWhere(uint32_t mask, Byte bits) const { return Flipped(p_, mask, bits); }
  // As MarkupBlock::MarksAt.
  template <class Test>
  MORVANE_AVX2 static uint64_t MarksAt(const Byte* p, Test test) {
    return Mask(test(Bytes(p))) | uint64_t{Mask(test(Bytes(p + kMarkupBlockSize)))} << 32;
  }
  // As MarkupBlock::PairsAt.
  template <class Test>
  MORVANE_AVX2 static uint64_t PairsAt(const Byte* p, Test test) {
    const __m256i low = Bytes(p);
    const __m256i high = Bytes(p + kMarkupBlockSize);
    // Byte k of `high` moved to k - 1: the lanes [high's second, 0] supply each lane's last.
    const __m256i lanes = _mm256_permute2x128_si256(high, high, 0x81);
    const __m256i afterHigh = _mm256_alignr_epi8(lanes, high, 1);
    return Mask(test(low, Bytes(p + 1))) | uint64_t{Mask(test(high, afterHigh))} << 32;
  }

 private:
  explicit WideMarkupBlock(const Byte* p) : p_(p) {}
  MORVANE_AVX2 static __m256i Bytes(const Byte* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  MORVANE_AVX2 static uint32_t Mask(__m256i marked) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(marked));
  }
  const Byte* p_;
};
#endif

#if MORVANE_HAVE_AVX2
// For each byte value m, the offsets of its set bits from the lowest up, one a byte (the bytes
// past them 0x80): the shuffle that packs the bytes of eight that m marks to the front.
inline constexpr auto kPackShuffles = [] {
  std::array<uint64_t, 256> shuffles{};
  for (uint32_t m = 0; m < 256; ++m) {
    uint64_t shuffle = ~uint64_t{0} / 255 * 0x80;
    int32_t k = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) {
      if ((m >> bit) & 1) {
        shuffle &= ~(uint64_t{0xFF} << (8 * k));
        shuffle |= uint64_t{bit} << (8 * k);
        ++k;
      }
    }
    shuffles[m] = shuffle;
  }
  return shuffles;
}();

// Writes the bytes of the 64 at `p` that `keep` marks, in order, to `out` (which has room for 64
// bytes) eight bytes at a time, with no branch on where they lie; returns where they end.
MORVANE_AVX2 inline Byte* PackBytes(const Byte* p, uint64_t keep, Byte* out) {
  for (int32_t g = 0; g < 8; ++g) {
    const uint32_t marks = static_cast<uint32_t>(keep >> (8 * g)) & 0xFF;
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * g));
    const __m128i shuffle = _mm_cvtsi64_si128(static_cast<int64_t>(kPackShuffles[marks]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, shuffle));
    out += std::popcount(marks);
  }
  return out;
}
#endif

// 64 bytes of markup as two blocks of the kind `Block`, whose masks have bit k for byte k: the
// window steps of the HTML workers.

template <class Block>
class MarkupWindow {
 public:
  static MarkupWindow Load(const Byte* p) {
    return MarkupWindow(Block::Load(p), Block::Load(p + kMarkupBlockSize));
  }
  uint64_t Equal(Byte b) const { return Join(low_.Equal(b), high_.Equal(b)); }
  uint64_t InRange(Byte low, Byte high) const {
    return Join(low_.InRange(low, high), high_.InRange(low, high));
  }
  // Stores the 64 bytes to `out` with `bits` flipped in each byte that `mask` marks.
  void StoreFlipped(uint64_t mask, Byte bits, Byte* out) const {
    low_.FlipWhere(static_cast<uint32_t>(mask), bits).Store(out);
    high_.FlipWhere(static_cast<uint32_t>(mask >> 32), bits).Store(out + kMarkupBlockSize);
  }

 private:
  MarkupWindow(Block low, Block high) : low_(low), high_(high) {}
  static uint64_t Join(uint32_t low, uint32_t high) { return low | uint64_t{high} << 32; }
  Block low_;
  Block high_;
};

// The bytes of a window after which a scan is inside a tag, for a scan in which every "<" enters
// a tag (or stays in one) and every ">" leaves it (or stays in text), the scan being inside a tag
// before the window when `inTag`. `lt` and `gt` mark the "<" and ">" bytes. Each run of other
// bytes takes the state of the byte before it: adding a 1 at the start of each run that follows
// a "<" (or that starts the window inside a tag) carries through that run and clears it.
constexpr uint64_t InsideTagAfter(uint64_t lt, uint64_t gt, bool inTag) {
  const uint64_t others = ~(lt | gt);
  const uint64_t seeds = ((lt << 1) | (inTag ? 1 : 0)) & others;
  return lt | (others & ~(others + seeds));
}

// The mask of the first `count` (0 to 64) bytes of a window.
constexpr uint64_t FirstWindowBytes(int32_t count) {
  return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// Copies the `n` (0 to 127) bytes at `from` to `to`, reading and writing none past them, 32 at a
// time where there are so many.
[[gnu::always_inline]] inline void CopyLineEnd(Byte* __restrict to, const Byte* __restrict from,
                                               int32_t n) {
  if (n >= 32) {
    __builtin_memcpy(to, from, 32);
    if (n >= 64) {
      __builtin_memcpy(to + 32, from + 32, 32);
      if (n >= 96) __builtin_memcpy(to + 64, from + 64, 32);
    }
    __builtin_memcpy(to + n - 32, from + n - 32, 32);
  } else if (n >= 16) {
    __builtin_memcpy(to, from, 16);
    __builtin_memcpy(to + n - 16, from + n - 16, 16);
  } else {
    CopyShort(to, from, n);
  }
}

// Copies the `n` (0 to 64) bytes at `from`, which lie before `readable`, to `to`, which has room
// for 64: as one or two blocks where so many can be read, else exactly.
template <class Block>
[[gnu::always_inline]] inline void CopyRunBefore(Byte* __restrict to, const Byte* __restrict from,
                                                 int32_t n, const Byte* readable) {
  if (readable - from >= (n > kMarkupBlockSize ? 2 : 1) * kMarkupBlockSize) {
    Block::Load(from).Store(to);
    if (n > kMarkupBlockSize) Block::Load(from + kMarkupBlockSize).Store(to + kMarkupBlockSize);
  } else {
    CopyLineEnd(to, from, n);
  }
}

// Where a window step finds the bytes of its window: `bytes` is the window's first byte (in the
// line, or in a copy of a short line's end), from which bytes can be read up to `readable`; its
// masks are those of the 64 bytes at `load` (`bytes` itself, or the 64 that end the line) shifted
// down by `shift`.
struct WindowPlace {
  const Byte* bytes;
  const Byte* readable;
  const Byte* load;
  int32_t shift;
};

// The places of the windows of one line: a line of 64 bytes or more is read where it stands (the
// window of its last bytes is loaded as the 64 that end it); a shorter one through a copy, made
// when its first window is placed, with 32 zero bytes after it.
class WindowPlaces {
 public:
  WindowPlaces(const Byte* begin, const Byte* end)
      : end_(end), inPlace_(end - begin >= kMarkupWindowSize) {}
  WindowPlace At(const Byte* p) {
    const int32_t left = static_cast<int32_t>(end_ - p);
    if (inPlace_) {
      if (left >= kMarkupWindowSize) return {p, end_, p, 0};
      return {p, end_, end_ - kMarkupWindowSize, kMarkupWindowSize - left};
    }
    if (copyFrom_ == nullptr) {
      CopyLineEnd(copy_, p, left);
      __builtin_memset(copy_ + left, 0, 32);
      copyFrom_ = p;
    }
    const Byte* const bytes = copy_ + (p - copyFrom_);
    return {bytes, copy_ + sizeof copy_, bytes, 0};
  }

 private:
  const Byte* end_;
  bool inPlace_;
  const Byte* copyFrom_ = nullptr;  // where the copy begins in the line
  // A window step reads up to 96 bytes from its window's first byte.
  Byte copy_[kMarkupWindowSize + 96];
};

// Copies the first `n` (0 to 64) bytes of the window at `place` to `out`, which has room for 64:
// as one or two blocks where so many can be read, else packed from the bytes loaded or, without
// PackBytes, exactly.
template <class Block>
[[gnu::always_inline]] inline void StoreWindowStart(const WindowPlace& place, int32_t n,
                                                    Byte* out) {
#if MORVANE_HAVE_AVX2
  if constexpr (Block::kPacks) {
    if (place.readable - place.bytes < kMarkupWindowSize) {
      PackBytes(place.load, FirstWindowBytes(n) << place.shift, out);
      return;
    }
  }
#endif
  CopyRunBefore<Block>(out, place.bytes, n, place.readable);
}

// The bytes of a window step: those left in the line, at most 64, with no branch on which.
constexpr int32_t WindowCount(int32_t left) {
  const int32_t over = left - kMarkupWindowSize;
  return kMarkupWindowSize + (over & (over >> 31));
}

// The masks of the `count` (1 to 64) bytes of the window at `place`.
template <class Block>
class PlacedWindow {
 public:
  PlacedWindow(const WindowPlace& place, int32_t count)
      : window_(MarkupWindow<Block>::Load(place.load)),
        load_(place.load),
        shift_(place.shift),
        valid_(FirstWindowBytes(count)) {}
  uint64_t Equal(Byte b) const { return (window_.Equal(b) >> shift_) & valid_; }
  uint64_t InRange(Byte low, Byte high) const {
    return (window_.InRange(low, high) >> shift_) & valid_;
  }
  // The bytes that `test` (a ByteTest) marks.
  template <class Test>
  uint64_t Marks(Test test) const {
    return (Block::MarksAt(load_, test) >> shift_) & valid_;
  }
  // Writes the first `n` bytes of the window to `out`, which has room for 64, with `bits` flipped
  // in each byte that `mask` marks.
  void StoreFlipped(uint64_t mask, Byte bits, int32_t n, Byte* out) const {
    if (shift_ == 0) {
      window_.StoreFlipped(mask, bits, out);
      return;
    }
    // Room for what CopyLineEnd may read, which the compiler cannot bound by `n`.
    Byte bytes[2 * kMarkupWindowSize];
    window_.StoreFlipped(mask << shift_, bits, bytes);
    CopyLineEnd(out, bytes + shift_, n);
  }
  // The pairs that `test` (a PairTest) marks, a byte and the one after it: the last loaded byte
  // is paired with 0.
  template <class Test>
  uint64_t Pairs(Test test) const {
    return (Block::PairsAt(load_, test) >> shift_) & valid_;
  }
  uint64_t Valid() const { return valid_; }
  // The first of `marks` (bytes of the window), or the count when there is none.
  int32_t First(uint64_t marks) const { return std::countr_zero(marks | ~valid_); }

 private:
  MarkupWindow<Block> window_;
  const Byte* load_;
  int32_t shift_;
  uint64_t valid_;
};

}  // namespace morvane
