// Table conversions. Modes 331 and 333 read the whole page into one buffer that grows as the
// source delivers (tabs become spaces, other bytes below 0x20 vanish, a NUL ends the page), lay
// out every table of it with the tag tree and print its leaf cells with "," or a tab between
// them. Modes 332 and 334 stream line by line: each line is one table row, each separator byte
// ("," or a tab) opens a cell. All four open their streams as text, so a line end is "\n" here.
// No state is carried from one line to the next.
#include "html/table_text.h"
#include "html/text_page.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/output_cursor.h"

namespace morvane {
namespace {

constexpr std::string_view kRowStart = "<tr><td>";
constexpr std::string_view kCellStart = "<td>";
constexpr std::string_view kRowEnd = "</tr>\n";
// A page's rows go to a binary destination, so their line ends are written as CR LF here.
constexpr std::string_view kPageRowEnd = "</tr>\r\n";
constexpr std::string_view kPageRowEndStart = "</tr>\r\n<tr><td>";
constexpr auto kCellUnit = static_cast<int32_t>(kCellStart.size());
static_assert(kPageRowEndStart.starts_with(kPageRowEnd) && kPageRowEndStart.ends_with(kRowStart));

// The units a separator (0) and a line end (1) write, each padded to sixteen bytes for one
// store: with kRows (a page's rows) CR LF ends a row and the next one opens, else the row ends
// with LF.
template <bool kRows>
struct RowUnits {
  static constexpr std::string_view kLineEnd = kRows ? kPageRowEndStart : kRowEnd;
  static constexpr auto kLineEndUnit = static_cast<int32_t>(kLineEnd.size());
  // The line end of a call's last byte: in kRows no row opens after it.
  static constexpr std::string_view kLastLineEnd = kRows ? kPageRowEnd : kRowEnd;
  static constexpr auto kLastLineEndUnit = static_cast<int32_t>(kLastLineEnd.size());
  static constexpr std::array<std::array<char, 16>, 2> kPadded = [] {
    std::array<std::array<char, 16>, 2> units{};
    for (size_t k = 0; k < kCellStart.size(); ++k) units[0][k] = kCellStart[k];
    for (size_t k = 0; k < kLineEnd.size(); ++k) units[1][k] = kLineEnd[k];
    return units;
  }();
  static_assert(kLineEnd.size() <= 16);
};

static_assert(TableRowSizeLimit(1) >= static_cast<int32_t>(kRowEnd.size()));
static_assert(TableRowSizeLimit(2) >= static_cast<int32_t>(kCellStart.size() + kRowEnd.size()));

// Reads, lays out and prints every table of the page. False when memory ran out before anything
// was written: all tables are built, and the room to lay them out made, before the first is
// printed.
bool PrintPageTables(StreamPair& pair, int32_t mode) {
  try {
    std::vector<Byte> page;
    // Room for a regular file's bytes is made here, so that it is advised before it is filled.
    if (const int64_t hint = pair.in.SizeHint(); hint > 0 && hint < (int64_t{1} << 40)) {
      page.reserve(static_cast<size_t>(hint) + 1);
      AdviseLargeArea(page.data(), page.capacity());
    }
    if (!ReadWholeSource(pair, page)) return false;
    if (pair.in.failed()) return true;  // a read error fails the call when the pair is closed
    page.resize(KeepPageBytes(page.data(), page.size()));
    page.push_back(0);

    if (page.size() > kLongestTablePage) return false;  // its cells could not name their texts

    TableStore store;
    HtmlTokenizer tokenizer(page.data());
    BuildPageTables(page.data(), tokenizer, store);
    // The layout's room is made before the first table is printed: nothing after that takes
    // memory.
    std::vector<int32_t> groups;
    groups.reserve(LayoutRoom(store));
    bool first = true;
    store.ForEachTopLevel([&](uint32_t table) {
      if (!first) pair.out.Put('\n');  // one empty line between tables
      first = false;
      PrintTableCells(pair.out, page.data(), LayoutTable(store, table, groups), mode);
      pair.out.Put('\n');
    });
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

namespace {

// The row worker's one loop. Checked, it stops where the next byte or unit does not fit;
// unchecked (room for every byte as a line end) it makes no room tests. While 128 bytes are left
// and the area has room for 64 of them at their widest and 64 bytes more, the stops of the next
// 64 bytes are marked at once and each cell taken in one step: the bytes from the last stop up
// to it stored 32 at a time (as many more as lie before it), then its unit (the padded unit of
// a separator or of a line end, picked without a branch); the bytes after the window's last
// stop are stored the same way. When less is left, the next sixteen bytes are stored whole and
// the cursor moves up to the first stop among them, which the byte step then writes. The last
// sixteen bytes of the line are read once, and the steps among them take their bytes shifted
// down from those, so that no read passes the line. A line shorter than that goes a byte at a
// time.
//
// With kRows the bytes are several rows of a page, each line end but the last closing its row
// and opening the next (RowUnits).
template <bool kChecked, bool kRows>
void RowRuns(const Byte* begin, const Byte* end, OutputCursor<kChecked>& out, Byte separator) {
  using Units = RowUnits<kRows>;
  constexpr int32_t kStepRoom = 16 + Units::kLineEndUnit;
  constexpr int32_t kWindowRoom = 64 * 16 + 64;
  constexpr bool kLittle = std::endian::native == std::endian::little;
  const bool steps = kLittle && end - begin >= 16;
  uint64_t lastLow = 0, lastHigh = 0;
  uint32_t lastStops = 0;
  if (steps) {
    std::memcpy(&lastLow, end - 16, 8);
    std::memcpy(&lastHigh, end - 8, 8);
    lastStops = BytesEqualMask16(end - 16, separator, '\n');
  }
  const Byte* p = begin;
  while (p < end) {
    if (kLittle && end - p >= 128 && out.Room() >= kWindowRoom) {
      // A line end here has more bytes after it in this call, so in kRows a row opens.
      const auto [cells, lineEnds] = MarkBytesIf(p, p, end, ByteEquals{separator}, ByteIs<'\n'>{});
      Byte* o = out.At();
      const Byte* from = p;
      for (uint64_t stops = cells | lineEnds; stops != 0; stops &= stops - 1) {
        const int at = std::countr_zero(stops);
        o = CopyWindowRun(from, p + at, o);
        const uint64_t lineEnd = lineEnds >> at & 1;
        std::memcpy(o, Units::kPadded[lineEnd].data(), 16);
        o += lineEnd != 0 ? Units::kLineEndUnit : kCellUnit;
        from = p + at + 1;
      }
      p += 64;
      out.MoveTo(CopyWindowRun(from, p, o));
      continue;
    }
    if (steps && out.Room() >= kStepRoom) {
      const ptrdiff_t left = end - p;
      uint32_t stops;
      if (left >= 16) {
        stops = BytesEqualMask16(p, separator, '\n');
        std::memcpy(out.At(), p, 16);
      } else {
        // p is byte `skip` (1 to 15) of the last sixteen.
        const auto skip = static_cast<int>(16 - left);
        stops = lastStops >> skip;
        uint64_t low = lastHigh >> (8 * (skip - 8) & 63), high = 0;
        if (skip < 8) {
          low = lastLow >> (8 * skip) | lastHigh << (64 - 8 * skip);
          high = lastHigh >> (8 * skip);
        }
        std::memcpy(out.At(), &low, 8);
        std::memcpy(out.At() + 8, &high, 8);
      }
      const int n =
          stops != 0 ? std::countr_zero(stops) : static_cast<int>(std::min<ptrdiff_t>(left, 16));
      out.MoveTo(out.At() + n);
      p += n;
      if (stops == 0) continue;
    }
    // Units of constant size, so that each is a store or two.
    const Byte c = *p;
    if (c == separator) {
      if (!out.TryPutBytes(reinterpret_cast<const Byte*>(kCellStart.data()), kCellUnit)) break;
    } else if (c == '\n') {
      const bool last = end - p == 1;
      if (!out.TryPutBytes(reinterpret_cast<const Byte*>(last ? Units::kLastLineEnd.data()
                                                              : Units::kLineEnd.data()),
                           last ? Units::kLastLineEndUnit : Units::kLineEndUnit))
        break;
    } else if (!out.TryPut(c)) {
      break;
    }
    ++p;
  }
}

// Writes the row or rows of `length` bytes at `input` into `capacity` bytes at `output`; returns
// the bytes written.
template <bool kRows>
int32_t WriteRows(const Byte* input, int32_t length, Byte* output, int32_t capacity,
                  Byte separator) {
  // Room for every byte written as the longest unit (written so that a long input cannot
  // overflow the product).
  if (length <= capacity / RowUnits<kRows>::kLineEndUnit) {
    OutputCursor<false> out(output, capacity);
    RowRuns<false, kRows>(input, input + length, out, separator);
    return out.Used();
  }
  OutputCursor<true> out(output, capacity);
  RowRuns<true, kRows>(input, input + length, out, separator);
  return out.Used();
}

}  // namespace

int TableRowLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                 Byte separator) {
  const int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0 || capacity <= 0)
    return SetResult(ResultOk);
  produced = WriteRows<false>(input, length, output, capacity, separator);
  return SetResult(ResultOk);
}

size_t KeepPageBytes(Byte* bytes, size_t size) {
  // Sixteen bytes without a byte below 0x20 are moved down whole: they are read before they are
  // written, and the bytes after them are not written. Before such a byte they go one by one.
  const Byte* in = bytes;
  const Byte* const end = bytes + size;
  Byte* kept = bytes;
  while (in < end) {
    if (end - in >= 16) {
      const uint32_t controls = BytesBelowMask16(in, 0x20);
      if (controls == 0) {
        std::memmove(kept, in, 16);
        kept += 16;
        in += 16;
        continue;
      }
      for (int k = std::countr_zero(controls); k > 0; --k) *kept++ = *in++;
    }
    const Byte c = *in++;
    if (c >= 0x20) {
      *kept++ = c;
    } else if (c == '\t') {
      *kept++ = ' ';
    } else if (c == 0) {
      break;
    }
  }
  return static_cast<size_t>(kept - bytes);
}

int PrintTableCells(OutStream& out, const Byte* page, const TableLeaves& leaves, int32_t mode) {
  const Byte separator = TableSeparator(mode);
  // The lines are gathered in a fixed area and written a few thousand bytes at a time; a text
  // longer than the area goes out straight.
  std::array<Byte, kBufferSize> stage;
  size_t used = 0;
  auto flush = [&] {
    out.Write(stage.data(), used);
    used = 0;
  };
  auto put = [&](Byte b) {
    if (used == stage.size()) flush();
    stage[used++] = b;
  };
  // Cells of row -1 (a "td" before the table's first "tr") share the first line with row 0.
  int32_t row = 0;
  int32_t col = 0;
  auto print = [&](const TableCell& cell) {
    const Byte* const text = CellText(page, cell);
    if (text == nullptr) return;
    if (row < cell.row) {
      for (; row < cell.row; ++row) put('\n');
      col = 0;
    }
    for (; col < cell.col; ++col) put(separator);
    const size_t length = std::strlen(reinterpret_cast<const char*>(text));
    if (length > stage.size() - used) {
      flush();
      if (length >= stage.size()) {
        out.Write(text, length);
        return;
      }
    }
    std::memcpy(stage.data() + used, text, length);
    used += length;
  };
  // The two runs merged: a cell of the nested tables goes before one of the table's own that
  // does not come before it.
  const TableCell* a = leaves.nested.data();
  const TableCell* const aEnd = a + leaves.nested.size();
  const TableCell* b = leaves.own.data();
  const TableCell* const bEnd = b + leaves.own.size();
  for (; a != aEnd && b != bEnd;) print(PrintsBefore(*b, *a) ? *b++ : *a++);
  for (; a != aEnd; ++a) print(*a);
  for (; b != bEnd; ++b) print(*b);
  flush();
  return 1;
}

int ConvertHtmlTableToText(const char* source, const char* destination, int32_t mode) {
  bool noMemory = false;
  // Recorded before the pair is closed, so a same-file conversion is not put in place.
  const int result =
      RunConversion(source, destination, OpenKind::OpenText, -1, [&](StreamPair& pair) {
        noMemory = !PrintPageTables(pair, mode);
        if (noMemory) SetResult(ResultNoMemory);
      });
  if (!noMemory) return result;
  SetResult(ResultNoMemory);
  return 0;
}

int ConvertTextToHtmlTable(const char* source, const char* destination, int32_t mode) {
  const Byte separator = TableSeparator(mode);
  // The rows are written with their CR LF line ends, so that a binary destination can lend the
  // worker its own buffer.
  return RunConversion(source, destination, OpenKind::OpenTextAsCrLf, -1, [&](StreamPair& pair) {
    WritePagePiece(pair.out, kPageHead);
    WritePagePiece(pair.out, kPageHeadBody);
    WritePagePiece(pair.out, kPageTableOpen);
    // The row start goes into the worker's output too: the output may be the destination's own
    // buffer, lent until the row is committed, so nothing else may be written to it meanwhile.
    // A call takes whole lines, the first opened here and each next one after the line end
    // before it.
    constexpr auto kStart = static_cast<int32_t>(kRowStart.size());
    TransformLines(
        pair, kStart + RowUnits<true>::kLineEndUnit * kLineLimit,
        [&](const Byte* lines, int32_t length, Byte* output, int32_t& produced) {
          std::memcpy(output, kRowStart.data(), kRowStart.size());
          produced = length > 0 ? kStart + WriteRows<true>(lines, length, output + kStart,
                                                           produced - kStart, separator)
                                : kStart;
        },
        LineCalls::ManyLines);
    WritePagePiece(pair.out, kPageTableClose);
    WritePagePiece(pair.out, kPageEnd);
  });
}

}  // namespace morvane
