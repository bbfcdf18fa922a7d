// The two kinds of markup block give the same masks and flips: the AVX2 one (used where the
// processor has it) against the one of two sixteen-byte halves, on random blocks of markup bytes.
#include <gtest/gtest.h>

#include <random>

#include "core/simd.h"
#include "html/markup_blocks.h"

namespace morvane {
namespace {

#if MORVANE_HAVE_AVX2
// Plain integers and bytes, so the test body can compare results without handling a wide block
// itself.
struct WideMasks {
  uint32_t equal, inRange;
  Byte flipped[kMarkupBlockSize];
};

// Call this only after HaveAvx2() has said yes.
MORVANE_AVX2 WideMasks MasksOfWide(const Byte* bytes, Byte b, Byte low, Byte high, uint32_t mask) {
  const WideMarkupBlock block = WideMarkupBlock::Load(bytes);
  WideMasks masks{block.Equal(b), block.InRange(low, high), {}};
  block.FlipWhere(mask, 0x20).Store(masks.flipped);
  return masks;
}
#endif

TEST(MarkupBlock, WideBlocksGiveTheMasksOfTwoHalves) {
#if MORVANE_HAVE_AVX2
  // This check comes before the first wide call, because AVX2 instructions fault on a processor
  // without them.
  if (!HaveAvx2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(15);
  // Besides markup bytes these are the neighbours of the letter ranges, such as 0x40 and 0x5B
  // around 'A' to 'Z', and 0x7F, 0x80 and 0xFF, where signed and unsigned byte order differ.
  const Byte kBytes[] = {'<',  '>',  '=',  '"',  '!',  'a',  'Z',  'z',  'A',  ' ',
                         '\t', 0x00, 0x7F, 0x80, 0xFF, 0x41, 0x5B, 0x60, 0x7B, 0x40};
  for (int round = 0; round < 20000; ++round) {
    Byte bytes[kMarkupBlockSize];
    for (Byte& byte : bytes)
      byte = rng() % 4 ? kBytes[rng() % std::size(kBytes)] : static_cast<Byte>(rng());
    const Byte b = rng() % 2 ? kBytes[rng() % std::size(kBytes)] : static_cast<Byte>(rng());
    Byte low = static_cast<Byte>(rng()), high = static_cast<Byte>(rng());
    // Keeps low <= high, so the range holds at least one byte.
    if (low > high) std::swap(low, high);
    // One bit for each of the 32 bytes; FlipWhere changes only the bytes whose bit is set.
    const uint32_t mask = static_cast<uint32_t>(rng());
    const MarkupBlock block = MarkupBlock::Load(bytes);
    Byte flipped[kMarkupBlockSize];
    block.FlipWhere(mask, 0x20).Store(flipped);
    const WideMasks wide = MasksOfWide(bytes, b, low, high, mask);
    ASSERT_EQ(block.Equal(b), wide.equal) << "round " << round;
    ASSERT_EQ(block.InRange(low, high), wide.inRange) << "round " << round;
    for (int k = 0; k < kMarkupBlockSize; ++k)
      ASSERT_EQ(flipped[k], wide.flipped[k]) << "round " << round << " byte " << k;
  }
#else
  GTEST_SKIP() << "no AVX2 blocks on this compiler";
#endif
}

}  // namespace
}  // namespace morvane
