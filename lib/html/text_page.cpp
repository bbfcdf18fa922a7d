// Text to HTML pages. Mode 325 puts the escaped lines into a "<pre>" block; mode 326 puts them
// into one centred table cell, each followed by "<br>", with tabs expanded to "&nbsp;" at a width
// of 4. Both read and write text streams, so a source line end arrives as "\n" and every "\n"
// written lands as CR LF. Nothing carries from one line to the next: tab columns start at 0 with
// every line read (every 16383-byte chunk of a longer line).
#include "html/text_page.h"
#include "html/escape.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/output_cursor.h"

namespace morvane {
namespace {

constexpr std::string_view kPreOpen = "<pre>\n";
constexpr std::string_view kPreClose = "</pre>\n";
constexpr std::string_view kFirstCell = "<tr><td>";
constexpr std::string_view kLineBreak = "<br>";
constexpr std::string_view kLineEnd = "\n<br>";
constexpr auto kLineEndSize = static_cast<int32_t>(kLineEnd.size());

constexpr int32_t kTabWidth = 4;
constexpr int32_t kEscapedCapacity = EscapedSizeLimit(kLineLimit);
// Every source byte grows at most to one tab's four "&nbsp;" (an LF to "\n<br>").
constexpr int32_t kExpandedCapacity = kLineLimit * kTabWidth * 6;

}  // namespace

namespace {

// The tab expander's one loop, from `p` to `end` into `out`: the runs between tabs are found
// sixteen bytes at a time and copied whole as far as the room allows; a tab writes "&nbsp;" up to
// the next stop, each only when it fits whole. Unchecked (room for every byte as a tab at its
// widest) it makes no room tests. With kLines the bytes are whole lines of the table page: each
// LF is followed by "<br>" and starts the columns again.
template <bool kChecked, bool kLines>
void ExpandRuns(const Byte* p, const Byte* end, OutputCursor<kChecked>& out, int32_t tabWidth) {
  constexpr std::string_view kSpace = "&nbsp;";
  const auto* space = reinterpret_cast<const Byte*>(kSpace.data());
  constexpr auto kSpaceSize = static_cast<int32_t>(kSpace.size());
  // Up to four "&nbsp;" of a tab in one store.
  constexpr std::string_view kSpaces = "&nbsp;&nbsp;&nbsp;&nbsp;";
  constexpr int32_t kBlockRoom = 16 * static_cast<int32_t>(kSpaces.size()) + 16;
  static_assert(kLineEnd.size() <= kSpaces.size());
  const bool blocks = tabWidth <= 4;
  int32_t column = 0;
  while (p < end) {
    if (blocks && end - p >= 32 && out.Room() >= kBlockRoom) {
      // Every stop of the next sixteen bytes from one compare: the bytes up to a stop are stored
      // with the block, its unit over what follows, and the bytes after it again from the
      // input, which has sixteen more to read; each store depends only on the stops before it.
      uint32_t stops = BytesEqualMask16(p, '\t', kLines ? '\n' : '\t');
      Byte* o = out.At();
      std::memcpy(o, p, 16);
      int32_t from = 0;
      for (; stops != 0; stops &= stops - 1) {
        const auto at = static_cast<int32_t>(std::countr_zero(stops));
        o += at - from;
        column += at - from;
        if (kLines && p[at] == '\n') {
          std::memcpy(o, kLineEnd.data(), kLineEnd.size());
          o += kLineEndSize;
          column = 0;
        } else {
          const int32_t spaces = tabWidth - column % tabWidth;
          std::memcpy(o, kSpaces.data(), kSpaces.size());
          o += spaces * kSpaceSize;
          column += spaces;
        }
        from = at + 1;
        std::memcpy(o, p + from, 16);
      }
      out.MoveTo(o + (16 - from));
      column += 16 - from;
      p += 16;
      continue;
    }
    const Byte* const stop = FindEither(p, end, '\t', kLines ? '\n' : '\t');
    const auto run = static_cast<int32_t>(stop - p);
    if (!out.CopySome(p, run) || stop == end) return;
    p = stop + 1;
    if (kLines && *stop == '\n') {
      if (!out.TryPutBytes(reinterpret_cast<const Byte*>(kLineEnd.data()), kLineEndSize)) return;
      column = 0;
      continue;
    }
    column += run;
    const int32_t spaces = tabWidth - column % tabWidth;
    for (int32_t n = 0; n < spaces; ++n)
      if (!out.TryPutBytes(space, kSpaceSize)) return;
    column += spaces;
  }
}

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
  // Room for every byte as a tab at its widest (counted wide enough not to overflow).
  if (int64_t{length} * 6 * tabWidth <= capacity) {
    OutputCursor<false> out(output, capacity);
    ExpandRuns<false, false>(input, input + length, out, tabWidth);
    produced = out.Used();
  } else {
    OutputCursor<true> out(output, capacity);
    ExpandRuns<true, false>(input, input + length, out, tabWidth);
    produced = out.Used();
  }
  output[produced] = 0;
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
    // A call takes whole lines (or one line cut at its first NUL or after 16383 bytes); each
    // line ends with "<br>", after its LF where it has one.
    constexpr auto kBreak = static_cast<int32_t>(kLineBreak.size());
    TransformLines(
        pair, kExpandedCapacity + kBreak,
        [&](const Byte* lines, int32_t length, Byte* output, int32_t& produced) {
          int32_t escapedLength = kEscapedCapacity;
          EscapeHtml(lines, length, escaped, escapedLength, EscapeLt | EscapeGt | EscapeAmp);
          // The escaped lines hold no NUL, and the area has room for their widest expansion
          // and the last "<br>".
          OutputCursor<true> out(output, kExpandedCapacity);
          ExpandRuns<true, true>(escaped, escaped + escapedLength, out, kTabWidth);
          int32_t used = out.Used();
          if (escapedLength == 0 || escaped[escapedLength - 1] != '\n') {
            std::memcpy(output + used, kLineBreak.data(), kLineBreak.size());
            used += kBreak;
          }
          produced = used;
        },
        LineCalls::ManyLines);
    pair.out.Write(kPageTableClose);
    pair.out.Write(kPageEnd);
  });
}

}  // namespace morvane
