// Tags in a block of sixteen bytes of markup, told by masks: the block steps of the HTML workers.
#pragma once

#include <bit>
#include <cstdint>

#include "core/byte_blocks.h"

namespace morvane {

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
inline BlockTags TagsOfBlock(const ByteBlock& block, uint32_t valid, bool inTag) {
  BlockTags tags;
  tags.lt = block.Equal('<') & valid;
  tags.gt = block.Equal('>') & valid;
  tags.after = PrefixParity(tags.lt | tags.gt) ^ (inTag ? 0xFFFF : 0);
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

// The mask of the first `count` (0 to 16) bytes of a block.
constexpr uint32_t FirstBytes(int32_t count) {
  return (uint32_t{1} << count) - 1;
}

}  // namespace morvane
