// Table conversions. Modes 331 and 333 read the whole page into one buffer that grows as the
// source delivers (tabs become spaces, other bytes below 0x20 vanish, a NUL ends the page), lay
// out every table of it with the tag tree and print its leaf cells with "," or a tab between
// them. Modes 332 and 334 stream line by line: each line is one table row, each separator byte
// ("," or a tab) opens a cell. All four open their streams as text, so a line end is "\n" here.
// No state is carried from one line to the next.
#include "html/table_text.h"
#include "html/text_page.h"

#include <cstring>
#include <new>
#include <string_view>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

constexpr std::string_view kRowStart = "<tr><td>";
constexpr std::string_view kCellStart = "<td>";
constexpr std::string_view kRowEnd = "</tr>\n";

static_assert(TableRowSizeLimit(1) >= static_cast<int32_t>(kRowEnd.size()));
static_assert(TableRowSizeLimit(2) >= static_cast<int32_t>(kCellStart.size() + kRowEnd.size()));

// Reads, lays out and prints every table of the page. False when memory ran out before anything
// was written: all tables are laid out before the first is printed.
bool PrintPageTables(StreamPair& pair, int32_t mode) {
  try {
    std::vector<Byte> page;
    if (!ReadWholeSource(pair, page)) return false;
    if (pair.in.failed()) return true;  // a read error fails the call when the pair is closed
    page.resize(KeepPageBytes(page.data(), page.size()));
    page.push_back(0);

    TableStore store;
    HtmlTokenizer tokenizer(page.data());
    BuildPageTables(tokenizer, store);
    std::vector<HtmlTable> flats(store.tables.size());
    for (size_t i = 0; i < flats.size(); ++i) LayoutTable(*store.tables[i], flats[i]);

    for (size_t i = 0; i < flats.size(); ++i) {
      if (i != 0) pair.out.Put('\n');  // one empty line between tables
      PrintTableCells(pair.out, flats[i].cells, mode);
      pair.out.Put('\n');
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

int TableRowLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                 Byte separator) {
  if (input == nullptr || output == nullptr || length <= 0 || produced <= 0) {
    produced = 0;
    return SetResult(ResultOk);
  }
  const auto capacity = static_cast<size_t>(produced);
  size_t used = 0;
  for (int32_t i = 0; i < length; ++i) {
    const Byte c = input[i];
    std::string_view unit = c == separator ? kCellStart
                            : c == '\n'
                                ? kRowEnd
                                : std::string_view(reinterpret_cast<const char*>(&input[i]), 1);
    if (unit.size() > capacity - used) break;
    std::memcpy(output + used, unit.data(), unit.size());
    used += unit.size();
  }
  produced = static_cast<int32_t>(used);
  return SetResult(ResultOk);
}

size_t KeepPageBytes(Byte* bytes, size_t size) {
  // Runs of bytes from 0x20 up are moved down whole, found eight bytes at a time.
  auto controls = [](uint64_t word) { return (word - kByteOnes * 0x20) & ~word & kByteHighs; };
  auto control = [](const Byte* p) { return *p < 0x20; };
  const Byte* in = bytes;
  const Byte* const end = bytes + size;
  Byte* kept = bytes;
  while (in < end) {
    const Byte* stop = FindShortRunEnd(in, end, controls, control);
    const auto run = static_cast<size_t>(stop - in);
    if (kept != in) std::memmove(kept, in, run);
    kept += run;
    if (stop == end || *stop == 0) break;
    if (*stop == '\t') *kept++ = ' ';
    in = stop + 1;
  }
  return static_cast<size_t>(kept - bytes);
}

int PrintTableCells(OutStream& out, std::vector<TableCell>& cells, int32_t mode) {
  SortCells(cells, OrderByRow);
  const Byte separator = TableSeparator(mode);
  // Cells of row -1 (a "td" before the table's first "tr") share the first line with row 0.
  int32_t row = 0;
  int32_t col = 0;
  for (const TableCell& cell : cells) {
    if (cell.text == nullptr) continue;
    if (row < cell.row) {
      for (; row < cell.row; ++row) out.Put('\n');
      col = 0;
    }
    for (; col < cell.col; ++col) out.Put(separator);
    out.Write(cell.text, std::strlen(reinterpret_cast<const char*>(cell.text)));
  }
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
  return RunConversion(source, destination, OpenKind::OpenText, -1, [&](StreamPair& pair) {
    pair.out.Write(kPageHead);
    pair.out.Write(kPageHeadBody);
    pair.out.Write(kPageTableOpen);
    TransformLines(pair, TableRowSizeLimit(kLineLimit),
                   [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
                     pair.out.Write(kRowStart);
                     TableRowLine(line, length, output, produced, separator);
                   });
    pair.out.Write(kPageTableClose);
    pair.out.Write(kPageEnd);
  });
}

}  // namespace morvane
