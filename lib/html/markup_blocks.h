// Tags in a block of 32 bytes of markup, told by masks: the block steps of the HTML workers.
#pragma once

#include <bit>
#include <cstdint>

#include "core/byte_blocks.h"

namespace morvane {

inline constexpr int32_t kMarkupBlockSize = 2 * kBlockSize;

// Two ByteBlocks as one: 32 bytes, whose masks have bit k for byte k.
class MarkupBlock {
 public:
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

 private:
  MarkupBlock(ByteBlock low, ByteBlock high) : low_(low), high_(high) {}
  ByteBlock low_;
  ByteBlock high_;
};

// Where the tags of the first bytes of a block stand, for a scan in which "<" opens a tag in text
// and the next ">" closes it. Bit k of each mask is byte k.
struct BlockTags {
  uint32_t lt;      // the "<" bytes
  uint32_t gt;      // the ">" bytes
  uint32_t after;   // the bytes after which the scan is inside a tag
  uint32_t before;  // the bytes before which the scan is inside a tag
  bool inTurn;      // every "<" stands in text and every ">" inside a tag
};

// The tags of the bytes of `block` that `valid` marks (its first ones), the scan being inside a
// tag before the block when `inTag`.
inline BlockTags TagsOfBlock(const MarkupBlock& block, uint32_t valid, bool inTag) {
  BlockTags tags;
  tags.lt = block.Equal('<') & valid;
  tags.gt = block.Equal('>') & valid;
  uint32_t parity = tags.lt | tags.gt;
  for (int shift = 1; shift < kMarkupBlockSize; shift *= 2) parity ^= parity << shift;
  tags.after = parity ^ (inTag ? ~uint32_t{0} : 0);
  tags.before = ((tags.after << 1) | (inTag ? 1 : 0)) & valid;
  tags.inTurn = (tags.lt & tags.before) == 0 && (tags.gt & ~tags.before) == 0;
  return tags;
}

// Of the first `count` bytes of the block, how many end where the scan is in text again: all of
// them, or up to the last ">" when a tag is open at the end, or 0 when no ">" closes one.
inline int32_t BytesToText(const BlockTags& tags, int32_t count) {
  if (((tags.after >> (count - 1)) & 1) == 0) return count;
  return tags.gt == 0 ? 0 : 32 - std::countl_zero(tags.gt);
}

// The mask of the first `count` (0 to 32) bytes of a block.
constexpr uint32_t FirstBytes(int32_t count) {
  return count >= 32 ? ~uint32_t{0} : (uint32_t{1} << count) - 1;
}

}  // namespace morvane
