// Text to HTML pages. Mode 325 puts the escaped lines into a "<pre>" block; mode 326 puts them
// into one centred table cell, each followed by "<br>", with tabs expanded to "&nbsp;" at a width
// of 4. Both read and write text streams, so a source line end arrives as "\n" and every "\n"
// written lands as CR LF. Nothing carries from one line to the next: tab columns start at 0 with
// every line read (every 16383-byte chunk of a longer line).
#include "html/text_page.h"

#include <array>
#include <cstring>
#include <string_view>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"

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

constexpr std::string_view kPreOpen = "<pre>\n";
constexpr std::string_view kPreClose = "</pre>\n";
constexpr std::string_view kFirstCell = "<tr><td>";

constexpr int32_t kTabWidth = 4;
constexpr int32_t kEscapedCapacity = EscapedSizeLimit(kLineLimit);
// Every source byte grows at most to one tab's four "&nbsp;".
constexpr int32_t kExpandedCapacity = kLineLimit * kTabWidth * 6;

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

int ExpandTabs(const Byte* input, int32_t length, Byte* output, int32_t& produced,
               int32_t tabWidth) {
  const int32_t capacity = produced;
  if (output == nullptr || capacity < 0) {
    produced = 0;
    return SetResult(ResultOk);
  }
  if (tabWidth < 1) tabWidth = 1;
  if (input == nullptr || length < 0) length = 0;
  if (const void* nul = length > 0 ? std::memchr(input, 0, static_cast<size_t>(length)) : nullptr)
    length = static_cast<int32_t>(static_cast<const Byte*>(nul) - input);
  int32_t written = 0, column = 0, i = 0;
  constexpr std::string_view kSpace = "&nbsp;";
  while (i < length && written < capacity) {
    // Copy up to the next tab in one piece, as far as the room allows.
    const void* tab = std::memchr(input + i, '\t', static_cast<size_t>(length - i));
    int32_t runEnd = tab ? static_cast<int32_t>(static_cast<const Byte*>(tab) - input) : length;
    int32_t run = std::min(runEnd - i, capacity - written);
    std::memcpy(output + written, input + i, static_cast<size_t>(run));
    written += run;
    column += run;
    i += run;
    if (i < runEnd || i >= length) break;
    // A tab: "&nbsp;" up to the next stop, each only when it fits whole.
    int32_t spaces = tabWidth - column % tabWidth;
    int32_t fit = (capacity - written) / static_cast<int32_t>(kSpace.size());
    for (int32_t n = std::min(spaces, fit); n > 0; --n) {
      std::memcpy(output + written, kSpace.data(), kSpace.size());
      written += static_cast<int32_t>(kSpace.size());
    }
    if (fit < spaces) break;
    column += spaces;
    ++i;
  }
  output[written] = 0;
  produced = written;
  return SetResult(ResultOk);
}

int ConvertTextToPrePage(const char* source, const char* destination, int32_t) {
  return RunConversion(source, destination, OpenKind::OpenText, -1, [](StreamPair& pair) {
    pair.out.Write(kPageHead);
    pair.out.Write(kPageHeadBody);
    pair.out.Write(kPreOpen);
    TransformLines(pair, kEscapedCapacity,
                   [](const Byte* line, int32_t length, Byte* out, int32_t& produced) {
                     EscapeHtml(line, length, out, produced, EscapeLt | EscapeGt | EscapeAmp);
                   });
    pair.out.Write(kPreClose);
    pair.out.Write(kPageEnd);
  });
}

int ConvertTextToTablePage(const char* source, const char* destination, int32_t) {
  return RunConversion(source, destination, OpenKind::OpenText, -1, [](StreamPair& pair) {
    pair.out.Write(kPageHead);
    pair.out.Write(kPageHeadBody);
    pair.out.Write(kPageTableOpen);
    pair.out.Write(kFirstCell);
    Byte* escaped = OutputArea(kEscapedCapacity, AreaStage);
    Byte* expanded = OutputArea(kExpandedCapacity, AreaOutput);
    ForEachLine(pair, [&](const Byte* line, int32_t length) {
      int32_t produced = kEscapedCapacity;
      EscapeHtml(line, length, escaped, produced, EscapeLt | EscapeGt | EscapeAmp);
      int32_t expandedLength = kExpandedCapacity;
      ExpandTabs(escaped, produced, expanded, expandedLength, kTabWidth);
      pair.out.Write(expanded, static_cast<size_t>(expandedLength));
      pair.out.Write("<br>");
    });
    pair.out.Write(kPageTableClose);
    pair.out.Write(kPageEnd);
  });
}

}  // namespace morvane
