// Markup characters as entities. All five bytes replaced ("<", ">", "&", '"' and the space) lie
// below 0x40, so none can be the second byte of a two-byte Shift_JIS character: the worker goes
// byte by byte, and copies the runs between escaped bytes whole.
#include "html/escape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "core/byte_blocks.h"
#include "core/byte_runs.h"
#include "core/output_cursor.h"

namespace morvane {
namespace {

constexpr std::string_view kEntities[] = {"", "&lt;", "&gt;", "&amp;", "&quot;", "&nbsp;"};

// For each flag set, the entity number (index into kEntities) of each byte, 0 when it is copied.
constexpr auto kEscapeClass = [] {
  std::array<std::array<uint8_t, 256>, 32> table{};
  for (uint32_t flags = 0; flags < 32; ++flags) {
    if (flags & EscapeLt) table[flags]['<'] = 1;
    if (flags & EscapeGt) table[flags]['>'] = 2;
    if (flags & EscapeAmp) table[flags]['&'] = 3;
    if (flags & EscapeQuot) table[flags]['"'] = 4;
    if (flags & EscapeSpace) table[flags][' '] = 5;
  }
  return table;
}();

// The high bit of each byte of `word` that EscapeHtml replaces under `flags` (exact up to the
// lowest).
uint64_t EscapedBytes(uint64_t word, uint32_t flags) {
  uint64_t marked = 0;
  if (flags & EscapeLt) marked |= BytesEqual(word, '<');
  if (flags & EscapeGt) marked |= BytesEqual(word, '>');
  if (flags & EscapeAmp) marked |= BytesEqual(word, '&');
  if (flags & EscapeQuot) marked |= BytesEqual(word, '"');
  if (flags & EscapeSpace) marked |= BytesEqual(word, ' ');
  return marked;
}

// The bytes of a block that EscapeHtml replaces under `flags`.
uint32_t EscapedBytes(const ByteBlock& block, uint32_t flags) {
  uint32_t marked = 0;
  if (flags & EscapeLt) marked |= block.Equal('<');
  if (flags & EscapeGt) marked |= block.Equal('>');
  if (flags & EscapeAmp) marked |= block.Equal('&');
  if (flags & EscapeQuot) marked |= block.Equal('"');
  if (flags & EscapeSpace) marked |= block.Equal(' ');
  return marked;
}

// Each entity padded to eight bytes, for one store.
constexpr char kEntityWords[][8] = {"", "&lt;", "&gt;", "&amp;", "&quot;", "&nbsp;"};

// Escapes the first `count` (up to sixteen) of the sixteen bytes at `p` into `out` and returns the
// end of what it wrote. The runs between escaped bytes go as stores of sixteen bytes and the
// entities as stores of eight, so it writes up to sixteen bytes past its end; it reads the whole
// block and, where a byte is escaped, up to sixteen bytes past it.
Byte* EscapeBlock(const Byte* p, int32_t count, Byte* out, const std::array<uint8_t, 256>& cls,
                  uint32_t flags) {
  const ByteBlock block = ByteBlock::Load(p);
  uint32_t marked = EscapedBytes(block, flags) & ((uint32_t{1} << count) - 1);
  if (marked == 0) {
    block.Store(out);
    return out + count;
  }
  const Byte* from = p;
  while (marked != 0) {
    const Byte* const at = p + std::countr_zero(marked);
    marked &= marked - 1;
    CopyBlock(out, from);
    out += at - from;
    const uint8_t entity = cls[*at];
    std::memcpy(out, kEntityWords[entity], 8);
    out += kEntities[entity].size();
    from = at + 1;
  }
  CopyBlock(out, from);
  return out + (p + count - from);
}

// Writes entity number `entity` (1 to 5) at `out`; returns the end. Every entity has at least
// four bytes, so those go as one store.
inline Byte* PutEntity(Byte* out, uint8_t entity) {
  const std::string_view text = kEntities[entity];
  std::memcpy(out, text.data(), 4);
  for (size_t k = 4; k < text.size(); ++k) out[k] = static_cast<Byte>(text[k]);
  return out + text.size();
}

// The escaper's one loop, from `p` to `end` into `out`. Checked, it stops where the next byte,
// or the next entity whole, does not fit; unchecked (the output has room for every byte escaped)
// it makes no room tests. The runs between escaped bytes are often short in markup, so the first
// bytes of a run are copied one at a time and only a longer run a word at a time.
template <bool kChecked>
void EscapeRuns(const Byte* p, const Byte* end, OutputCursor<kChecked>& out, uint32_t flags) {
  const auto& cls = kEscapeClass[flags & 31];
  while (p < end) {
    // Whole blocks where the room holds their output and the sixteen bytes that EscapeBlock
    // writes past it; the last bytes of the line through a copy with room to read past them.
    const int32_t left = static_cast<int32_t>(end - p);
    if (left >= 2 * kBlockSize) {
      if (out.Room() >= 7 * kBlockSize) {
        out.MoveTo(EscapeBlock(p, kBlockSize, out.At(), cls, flags));
        p += kBlockSize;
        continue;
      }
    } else if (out.Room() >= EscapedSizeLimit(left) + kBlockSize) {
      Byte last[3 * kBlockSize];
      std::memcpy(last, p, static_cast<size_t>(left));
      Byte* at = EscapeBlock(last, std::min(left, kBlockSize), out.At(), cls, flags);
      if (left > kBlockSize) at = EscapeBlock(last + kBlockSize, left - kBlockSize, at, cls, flags);
      out.MoveTo(at);
      break;
    }
    if (const uint8_t entity = cls[*p]) {
      if (!out.Fits(static_cast<int32_t>(kEntities[entity].size()))) break;
      out.MoveTo(PutEntity(out.At(), entity));
      ++p;
      continue;
    }
    const Byte* const runEnd = p + out.Take(static_cast<int32_t>(end - p));
    if (p == runEnd) break;
    const Byte* stop = CopyShortRun(
        p, runEnd, out.At(), [flags](uint64_t word) { return EscapedBytes(word, flags); },
        [&cls](const Byte* q) { return cls[*q] != 0; });
    out.MoveTo(out.At() + (stop - p));
    p = stop;
  }
}

}  // namespace

int EscapeHtml(const Byte* input, int32_t length, Byte* output, int32_t& produced, uint32_t flags) {
  const int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0 || capacity <= 0)
    return SetResult(ResultOk);
  // Room for every byte escaped (written so that a long input cannot overflow the product).
  if (length <= capacity / EscapedSizeLimit(1)) {
    OutputCursor<false> out(output, capacity);
    EscapeRuns(input, input + length, out, flags);
    produced = out.Used();
  } else {
    OutputCursor<true> out(output, capacity);
    EscapeRuns(input, input + length, out, flags);
    produced = out.Used();
  }
  return SetResult(ResultOk);
}

}  // namespace morvane
