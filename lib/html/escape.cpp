// Markup characters as entities. All five bytes replaced ("<", ">", "&", '"' and the space) lie
// below 0x40, so none can be the second byte of a two-byte Shift_JIS character: the worker goes
// byte by byte, and copies the runs between escaped bytes whole.
#include "html/escape.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/byte_runs.h"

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
static_assert(kEscapeClass[7]['<'] == 1 && kEscapeClass[7]['"'] == 0 && kEscapeClass[31][' '] == 5);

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

// Writes entity number `entity` (1 to 5) at `out`; returns the end.
inline Byte* PutEntity(Byte* out, uint8_t entity) {
  switch (entity) {
    case 1:
      std::memcpy(out, "&lt;", 4);
      return out + 4;
    case 2:
      std::memcpy(out, "&gt;", 4);
      return out + 4;
    case 3:
      std::memcpy(out, "&amp;", 5);
      return out + 5;
    case 4:
      std::memcpy(out, "&quot;", 6);
      return out + 6;
    default:
      std::memcpy(out, "&nbsp;", 6);
      return out + 6;
  }
}

// EscapeHtml when the output has room for every byte escaped: the same bytes without room
// checks. The runs between escaped bytes are often short in markup, so the first bytes of a run
// are copied one at a time and only a longer run a word at a time.
Byte* EscapeHtmlFast(const Byte* p, const Byte* end, Byte* out, uint32_t flags) {
  const auto& cls = kEscapeClass[flags & 31];
  while (p < end) {
    if (const uint8_t entity = cls[*p]) {
      out = PutEntity(out, entity);
      ++p;
      continue;
    }
    const Byte* const limit = end - p > 8 ? p + 8 : end;
    do {
      *out++ = *p++;
    } while (p < limit && cls[*p] == 0);
    if (p == limit && p < end && cls[*p] == 0) {
      const Byte* stop = CopyRun(
          p, end, out, [flags](uint64_t word) { return EscapedBytes(word, flags); },
          [&cls](const Byte* q) { return cls[*q] != 0; });
      out += stop - p;
      p = stop;
    }
  }
  return out;
}

}  // namespace

int EscapeHtml(const Byte* input, int32_t length, Byte* output, int32_t& produced, uint32_t flags) {
  const int32_t capacity = produced;
  if (input == nullptr || output == nullptr || length <= 0 || capacity <= 0) {
    produced = 0;
    return SetResult(ResultOk);
  }
  if (capacity >= EscapedSizeLimit(length)) {
    produced = static_cast<int32_t>(EscapeHtmlFast(input, input + length, output, flags) - output);
    return SetResult(ResultOk);
  }
  const auto& cls = kEscapeClass[flags & 31];
  int32_t i = 0, written = 0;
  while (i < length && written < capacity) {
    // Copy the run of bytes that stay as they are, as far as the room allows.
    int32_t limit = std::min(length, i + (capacity - written));
    int32_t run = i;
    while (run < limit && cls[input[run]] == 0) ++run;
    std::memcpy(output + written, input + i, static_cast<size_t>(run - i));
    written += run - i;
    i = run;
    if (i >= length || written >= capacity) break;
    std::string_view entity = kEntities[cls[input[i]]];
    if (written + static_cast<int32_t>(entity.size()) > capacity) break;
    std::memcpy(output + written, entity.data(), entity.size());
    written += static_cast<int32_t>(entity.size());
    ++i;
  }
  produced = written;
  return SetResult(ResultOk);
}

}  // namespace morvane
