// Micro-benchmarks of the stream layer (line reads with and without text translation, text
// writes) and of the page writers' line workers.
#include <benchmark/benchmark.h>

#include <string>

#include "core/io.h"
#include "core/stream.h"
#include "html/escape.h"
#include "html/text_page.h"

namespace morvane {
namespace {

// Times reading, writing and page building on repeated copies of one short line that mixes
// Shift_JIS characters, markup characters and a tab. ReadLines serves both read benchmarks and
// differs only in the text flag given to the stream. The write benchmark sends its whole sample in
// one call, and the last one chains two workers, the output of the first being the input of the
// second.
std::string SampleText(size_t size, const char* lineEnd) {
  std::string line = "\x82\xb1\x82\xea\x82\xcd sample text, a < b & c\tend";
  std::string text;
  while (text.size() < size) text += line + lineEnd;
  return text;
}

void ReadLines(benchmark::State& state, bool text) {
  MemoryIo io;
  io.Add("f", SampleText(8 << 20, "\r\n"));
  for (auto _ : state) {
    int error = 0;
    // Opened anew in each iteration so that reading starts at the beginning; declared before the
    // stream, so it outlives the raw pointer attached to it.
    auto handle = io.OpenRead("f", error);
    InStream in;
    in.Attach(handle.get(), text);
    const Byte* line;
    size_t total = 0;
    while (int32_t n = in.ReadLine(line)) total += static_cast<size_t>(n);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (8 << 20));
}
void BM_ReadLinesBinary(benchmark::State& state) {
  ReadLines(state, false);
}
void BM_ReadLinesText(benchmark::State& state) {
  ReadLines(state, true);
}
BENCHMARK(BM_ReadLinesBinary);
BENCHMARK(BM_ReadLinesText);

void BM_WriteText(benchmark::State& state) {
  std::string text = SampleText(8 << 20, "\n");
  for (auto _ : state) {
    MemoryIo io;
    int error = 0;
    auto handle = io.OpenWrite("o", error);
    OutStream out;
    out.Attach(handle.get(), true);
    out.Write(text);
    // Pushes out what the stream still buffers, so that the size read next covers the whole text.
    out.Flush();
    benchmark::DoNotOptimize(io.Bytes("o").size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteText);

void BM_EscapeAndExpandLine(benchmark::State& state) {
  // Six lines of 34 bytes, 204 in all, since SampleText stops at the first whole line that reaches
  // 200.
  std::string line = SampleText(200, "\n");
  // Static because together they take about 480 KB, a lot for a stack. The second has four bytes
  // for each byte of the first, matching the tab width of 4, and one to spare.
  static Byte escaped[16384 * 6], expanded[16384 * 24 + 1];
  for (auto _ : state) {
    int32_t produced = sizeof escaped;
    EscapeHtml(reinterpret_cast<const Byte*>(line.data()), static_cast<int32_t>(line.size()),
               escaped, produced, EscapeLt | EscapeGt | EscapeAmp);
    int32_t expandedLength = sizeof expanded - 1;
    ExpandTabs(escaped, produced, expanded, expandedLength, 4);
    benchmark::DoNotOptimize(expandedLength);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_EscapeAndExpandLine);

}  // namespace
}  // namespace morvane
