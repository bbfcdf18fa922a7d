// Text to HTML pages. Mode 325 puts the escaped lines into a "<pre>" block; mode 326 puts them
// into one centred table cell, each followed by "<br>", with tabs expanded to "&nbsp;" at a width
// of 4. Both read text streams, so a source line end arrives as "\n", and write the page's line
// ends as CR LF here (a standard stream that ends lines itself gets them back as LF). Nothing
// carries from one line to the next: tab columns start at 0 with every line read (every 16383-byte
// chunk of a longer line).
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
#include "core/stream.h"

namespace morvane {
namespace {

constexpr std::string_view kPreOpen = "<pre>\n";
constexpr std::string_view kPreClose = "</pre>\n";
constexpr std::string_view kFirstCell = "<tr><td>";
constexpr std::string_view kLineBreak = "<br>";

constexpr int32_t kTabWidth = 4;
// Every source byte grows at most to one tab's four "&nbsp;" (an LF to CR LF "<br>"); the page
// lines' stores reach up to 64 bytes past what they write.
constexpr int32_t kPageLinesCapacity = kLineLimit * kTabWidth * 6 + 64;

}  // namespace

namespace {

// The tab expander's one loop, from `p` to `end` into `out`: the runs between tabs are found
// sixteen bytes at a time and copied whole as far as the room allows; a tab writes "&nbsp;" up to
// the next stop, each only when it fits whole. Unchecked (room for every byte as a tab at its
// widest) it makes no room tests.
template <bool kChecked>
void ExpandRuns(const Byte* p, const Byte* end, OutputCursor<kChecked>& out, int32_t tabWidth) {
  constexpr std::string_view kSpace = "&nbsp;";
  const auto* space = reinterpret_cast<const Byte*>(kSpace.data());
  constexpr auto kSpaceSize = static_cast<int32_t>(kSpace.size());
  // Up to four "&nbsp;" of a tab in one store.
  constexpr std::string_view kSpaces = "&nbsp;&nbsp;&nbsp;&nbsp;";
  constexpr int32_t kBlockRoom = 16 * static_cast<int32_t>(kSpaces.size()) + 16;
  const bool blocks = tabWidth <= 4;
  int32_t column = 0;
  while (p < end) {
    if (blocks && end - p >= 32 && out.Room() >= kBlockRoom) {
      // Every tab of the next sixteen bytes from one compare: the bytes up to a tab are stored
      // with the block, its spaces over what follows, and the bytes after it again from the
      // input, which has sixteen more to read; each store depends only on the tabs before it.
      uint32_t stops = BytesEqualMask16(p, '\t', '\t');
      Byte* o = out.At();
      std::memcpy(o, p, 16);
      int32_t from = 0;
      for (; stops != 0; stops &= stops - 1) {
        const auto at = static_cast<int32_t>(std::countr_zero(stops));
        o += at - from;
        column += at - from;
        const int32_t spaces = tabWidth - column % tabWidth;
        std::memcpy(o, kSpaces.data(), kSpaces.size());
        o += spaces * kSpaceSize;
        column += spaces;
        from = at + 1;
        std::memcpy(o, p + from, 16);
      }
      out.MoveTo(o + (16 - from));
      column += 16 - from;
      p += 16;
      continue;
    }
    const Byte* const stop = FindAny<'\t'>(p, end);
    const auto run = static_cast<int32_t>(stop - p);
    if (!out.CopySome(p, run) || stop == end) return;
    p = stop + 1;
    column += run;
    const int32_t spaces = tabWidth - column % tabWidth;
    for (int32_t n = 0; n < spaces; ++n)
      if (!out.TryPutBytes(space, kSpaceSize)) return;
    column += spaces;
  }
}

// The page lines' one loop, for whole lines from `p` to `end` into `o` (which has room for
// kPageLinesCapacity bytes); returns the end of what it wrote. "<", ">" and "&" become their
// entities and each LF CR LF; with kCell (mode 326) a line end is followed by "<br>", and a tab
// writes "&nbsp;" up to the next stop of four columns, which count the bytes written since the
// line began, each tab's spaces as one column each. While 128 bytes are left, the stops of the
// next 64 are marked at once and each run before a stop copied in one step, then its unit; then
// sixteen bytes at a time are stored whole, the unit of each stop among them over what follows
// and the bytes after it again from the input; the last bytes, fewer than 32, go one at a time.
template <bool kCell>
Byte* PageLines(const Byte* p, const Byte* const end, Byte* o) {
  constexpr std::string_view kSpaces = "&nbsp;&nbsp;&nbsp;&nbsp;";
  constexpr int32_t kSpaceSize = 6;
  // Each unit padded to eight bytes, for one store.
  constexpr char kLineEnd[8] = {'\r', '\n', '<', 'b', 'r', '>'};
  constexpr int32_t kLineEndSize = kCell ? 6 : 2;
  constexpr char kLt[8] = "&lt;", kGt[8] = "&gt;", kAmp[8] = "&amp;";
  // The column of a byte written at q is q - lineStart: a tab's spaces move lineStart on by the
  // bytes they write past one a column.
  Byte* lineStart = o;
  // Writes the unit of the stop `c` at `o` (every store within 24 bytes of it).
  auto unit = [&](Byte c) {
    if (c == '\n') {
      std::memcpy(o, kLineEnd, 8);
      o += kLineEndSize;
      lineStart = o;
    } else if (kCell && c == '\t') {
      const auto spaces = static_cast<int32_t>(kTabWidth - (o - lineStart) % kTabWidth);
      std::memcpy(o, kSpaces.data(), kSpaces.size());
      o += spaces * kSpaceSize;
      lineStart += spaces * (kSpaceSize - 1);
    } else {
      std::memcpy(o, c == '<' ? kLt : c == '>' ? kGt : kAmp, 8);
      o += c == '&' ? 5 : 4;
    }
  };
  while (p < end) {
    if (end - p >= 128) {
      // The stops of 64 bytes at once, each run up to one and the run after the last copied as
      // one or two stores, each unit over what follows.
      const uint64_t marks = kCell
                                 ? MarkBytesIf(p, p, end, ByteIsAny<'<', '>', '&', '\n', '\t'>{})[0]
                                 : MarkBytesIf(p, p, end, ByteIsAny<'<', '>', '&', '\n'>{})[0];
      const Byte* from = p;
      for (uint64_t stops = marks; stops != 0; stops &= stops - 1) {
        const int at = std::countr_zero(stops);
        o = CopyWindowRun(from, p + at, o);
        unit(p[at]);
        from = p + at + 1;
      }
      p += 64;
      o = CopyWindowRun(from, p, o);
      continue;
    }
    if (end - p >= 32) {
      // The bytes after a stop are read again from the input, which has sixteen more to read.
      uint32_t stops = kCell ? BytesAnyOfMask16<'<', '>', '&', '\n', '\t'>(p)
                             : BytesAnyOfMask16<'<', '>', '&', '\n'>(p);
      std::memcpy(o, p, 16);
      int from = 0;
      for (; stops != 0; stops &= stops - 1) {
        const int at = std::countr_zero(stops);
        o += at - from;
        unit(p[at]);
        from = at + 1;
        std::memcpy(o, p + from, 16);
      }
      o += 16 - from;
      p += 16;
      continue;
    }
    const Byte c = *p++;
    if (c == '\n' || c == '<' || c == '>' || c == '&' || (kCell && c == '\t'))
      unit(c);
    else
      *o++ = c;
  }
  return o;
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
    ExpandRuns<false>(input, input + length, out, tabWidth);
    produced = out.Used();
  } else {
    OutputCursor<true> out(output, capacity);
    ExpandRuns<true>(input, input + length, out, tabWidth);
    produced = out.Used();
  }
  output[produced] = 0;
  return SetResult(ResultOk);
}

void WritePagePiece(OutStream& out, std::string_view piece) {
  for (size_t lf; (lf = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(lf + 1)) {
    out.Write(piece.substr(0, lf));
    out.Write("\r\n");
  }
  out.Write(piece);
}

int ConvertTextToPrePage(const char* source, const char* destination, int32_t) {
  return RunConversion(source, destination, OpenKind::OpenTextAsCrLf, -1, [](StreamPair& pair) {
    WritePagePiece(pair.out, kPageHead);
    WritePagePiece(pair.out, kPageHeadBody);
    WritePagePiece(pair.out, kPreOpen);
    TransformLines(
        pair, kPageLinesCapacity,
        [](const Byte* lines, int32_t length, Byte* output, int32_t& produced) {
          produced = static_cast<int32_t>(PageLines<false>(lines, lines + length, output) - output);
        },
        LineCalls::ManyLines);
    WritePagePiece(pair.out, kPreClose);
    WritePagePiece(pair.out, kPageEnd);
  });
}

int ConvertTextToTablePage(const char* source, const char* destination, int32_t) {
  return RunConversion(source, destination, OpenKind::OpenTextAsCrLf, -1, [](StreamPair& pair) {
    WritePagePiece(pair.out, kPageHead);
    WritePagePiece(pair.out, kPageHeadBody);
    WritePagePiece(pair.out, kPageTableOpen);
    WritePagePiece(pair.out, kFirstCell);
    // A call takes whole lines (or one line cut at its first NUL or after 16383 bytes); each
    // line ends with "<br>", after its LF where it has one.
    TransformLines(
        pair, kPageLinesCapacity + static_cast<int32_t>(kLineBreak.size()),
        [](const Byte* lines, int32_t length, Byte* output, int32_t& produced) {
          Byte* o = PageLines<true>(lines, lines + length, output);
          if (length == 0 || lines[length - 1] != '\n') {
            std::memcpy(o, kLineBreak.data(), kLineBreak.size());
            o += kLineBreak.size();
          }
          produced = static_cast<int32_t>(o - output);
        },
        LineCalls::ManyLines);
    WritePagePiece(pair.out, kPageTableClose);
    WritePagePiece(pair.out, kPageEnd);
  });
}

}  // namespace morvane
