// Bytes per second of the line filters and the hexadecimal parser, as the file modes call them:
// the filters over blocks of up to 16383 bytes of whole source-like lines, the parser a line of
// 64 digits at a time and a line of spaced pairs at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/stream.h"
#include "lines/hex.h"
#include "lines/line_filters.h"

namespace morvane {
namespace {

// Whole lines of about 28 bytes of indented code with comments, blank lines among them, up to
// 16383 bytes.
std::string SourceBlock() {
  static const char* const kWords[] = {"int", "x",    "return", "if",    "(y)",     "{",  "}",
                                       ";",   "0x1f", "==",     "value", "// note", "; c"};
  std::string block;
  uint32_t x = 7;
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  for (;;) {
    std::string line(next() % 8, next() % 2 ? '\t' : ' ');
    for (uint32_t words = next() % 7; words > 0; --words) {
      line += kWords[next() % 13];
      line += ' ';
    }
    line += '\n';
    if (block.size() + line.size() > static_cast<size_t>(kLineLimit)) return block;
    block += line;
  }
}

void RunFilter(benchmark::State& state, int (*worker)(const Byte*, int32_t, Byte*, int32_t&)) {
  const std::string block = SourceBlock();
  std::vector<Byte> output(kBufferSize + 1);
  for (auto _ : state) {
    int32_t produced = kBufferSize;
    worker(reinterpret_cast<const Byte*>(block.data()), static_cast<int32_t>(block.size()),
           output.data(), produced);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}

void BM_CutSemicolonLines(benchmark::State& state) {
  RunFilter(state, CutSemicolonLine);
}
BENCHMARK(BM_CutSemicolonLines);

void BM_DropBlankLines(benchmark::State& state) {
  RunFilter(state, DropBlankLines);
}
BENCHMARK(BM_DropBlankLines);

// Arg 0: 64 digits and LF; arg 1: 16 pairs with spaces between.
void BM_ParseHexLine(benchmark::State& state) {
  std::string line;
  for (int i = 0; i < 32; ++i) {
    line += "0123456789abcdef"[i % 16];
    line += "fedcba9876543210"[i % 16];
    if (state.range(0) == 1) line += ' ';
  }
  line += '\n';
  std::vector<Byte> output(kBufferSize);
  for (auto _ : state) {
    int32_t produced = kBufferSize;
    ParseHexLine(reinterpret_cast<const Byte*>(line.data()), static_cast<int32_t>(line.size()),
                 output.data(), produced);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ParseHexLine)->Arg(0)->Arg(1);

}  // namespace
}  // namespace morvane
