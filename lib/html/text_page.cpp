// Text to HTML pages. Mode 325 puts the escaped lines into a "<pre>" block; mode 326 puts them
// into one centred table cell, each followed by "<br>", with tabs expanded to "&nbsp;" at a width
// of 4. Both read and write text streams, so a source line end arrives as "\n" and every "\n"
// written lands as CR LF. Nothing carries from one line to the next: tab columns start at 0 with
// every line read (every 16383-byte chunk of a longer line).
#include "html/text_page.h"
#include "html/escape.h"

#include <array>
#include <cstring>
#include <string_view>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

constexpr std::string_view kPreOpen = "<pre>\n";
constexpr std::string_view kPreClose = "</pre>\n";
constexpr std::string_view kFirstCell = "<tr><td>";

constexpr int32_t kTabWidth = 4;
constexpr int32_t kEscapedCapacity = EscapedSizeLimit(kLineLimit);
// Every source byte grows at most to one tab's four "&nbsp;".
constexpr int32_t kExpandedCapacity = kLineLimit * kTabWidth * 6;

}  // namespace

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
    TransformLines(
        pair, kEscapedCapacity,
        [](const Byte* line, int32_t length, Byte* out, int32_t& produced) {
          EscapeHtml(line, length, out, produced, EscapeLt | EscapeGt | EscapeAmp);
        },
        LineCalls::ManyLines);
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
