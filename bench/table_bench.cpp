// Tables to text over memory files: a flat table of up to a million cells (about 50 MB), pages
// of tables nested five deep, and one long row of cells that each hold a
// table (every one of them widens the row). The time per byte should stay flat as pages grow.
// Also the row worker of the CSV and TSV pages.
#include <benchmark/benchmark.h>

#include <string>

#include "core/converters.h"
#include "core/io.h"
#include "core/stream.h"
#include "html/table_text.h"

namespace morvane {
namespace {

// About 50 bytes a cell, ten cells a row, with the line ends and indentation of a real page.
std::string FlatPage(int64_t cells) {
  std::string page = "<html><body>\r\n<table border=\"1\">\r\n";
  for (int64_t i = 0; i < cells; ++i) {
    if (i % 10 == 0) page += i == 0 ? "  <tr>\r\n" : "  </tr>\r\n  <tr>\r\n";
    page += "    <td class=\"cell\">a text of cell " + std::to_string(i) + "</td>\r\n";
  }
  page += "  </tr>\r\n</table>\r\n</body></html>\r\n";
  return page;
}

// Tables nested five deep, one after the other: each level holds the next in its first cell, a
// text beside it and a text in the row below, so every level widens and heightens the ones
// around it. (Many such cells in one column of one table would move that table's later columns
// on by the sum of all their inner widenings, and its output would grow with the square of the
// page.)
std::string NestedPage(int64_t levels) {
  std::string page;
  for (int64_t t = 0; t < levels / 5; ++t) {
    for (int level = 1; level <= 4; ++level) page += "<table>\r\n<tr><td>";
    page += "<table><tr><td>i0<td>i1<tr><td>j0<td>j1</table>";
    for (int level = 4; level >= 1; --level) {
      const std::string n = std::to_string(level);
      page += "<td>b" + n + "</td></tr>\r\n<tr><td>c" + n + "</td></tr>\r\n</table>";
    }
    page += "\r\n";
  }
  return page;
}

// One row of cells, each holding a two-column table.
std::string WideRowPage(int64_t cells) {
  std::string page = "<table><tr>";
  for (int64_t i = 0; i < cells; ++i)
    page += "<td><table><tr><td>" + std::to_string(i) + "<td>x</table>";
  return page + "</table>";
}

void ConvertPage(benchmark::State& state, std::string (*make)(int64_t), int32_t mode) {
  MemoryIo io;
  io.Add("in", make(state.range(0)));
  ScopedIoBackend scope(io);
  for (auto _ : state) {
    if (ConvertHtmlTableToText("in", "out", mode) != 1) state.SkipWithError("conversion failed");
  }
  const auto bytes = static_cast<int64_t>(io.Bytes("in").size());
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["page_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["out_MB"] = static_cast<double>(io.Bytes("out").size()) / 1e6;
  state.SetComplexityN(bytes);
}

void BM_TableFlat(benchmark::State& state) {
  ConvertPage(state, FlatPage, 331);
}
void BM_TableNestedFiveDeep(benchmark::State& state) {
  ConvertPage(state, NestedPage, 333);
}
void BM_TableWideNestedRow(benchmark::State& state) {
  ConvertPage(state, WideRowPage, 331);
}

// A million cells (or five-deep tables) at the most, doubling from an eighth of that.
void PageSizes(benchmark::internal::Benchmark* bench) {
  for (int64_t n = 125000; n <= 1000000; n *= 2) bench->Arg(n);
  bench->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

// The row worker of the table pages over whole lines of short cells, as a block of lines read
// from a CSV file hands them over.
void BM_TableRowLines(benchmark::State& state) {
  std::string lines;
  for (int i = 0; lines.size() < 16000; ++i)
    lines += "text " + std::to_string(i * 37 % 10000) + (i % 6 == 5 ? "\n" : ",");
  std::string out(static_cast<size_t>(TableRowSizeLimit(kLineLimit)), '\0');
  for (auto _ : state) {
    int32_t produced = static_cast<int32_t>(out.size());
    TableRowLine(reinterpret_cast<const Byte*>(lines.data()), static_cast<int32_t>(lines.size()),
                 reinterpret_cast<Byte*>(out.data()), produced, ',');
    benchmark::DoNotOptimize(produced);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_TableRowLines);

BENCHMARK(BM_TableFlat)->Apply(PageSizes);
BENCHMARK(BM_TableNestedFiveDeep)->Apply(PageSizes);
BENCHMARK(BM_TableWideNestedRow)->Apply(PageSizes);

}  // namespace
}  // namespace morvane
