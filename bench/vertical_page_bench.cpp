// The desktop program's vertical page builder over widened text of growing size: the time per
// byte stays flat (the cells are collected and written in reverse, not inserted in front).
#include <benchmark/benchmark.h>

#include <string>

#include "app/core/vertical_page.h"

namespace {

// Widened text: full-width letters, punctuation that gets substituted, and a few empty lines.
std::string WidenedText(size_t size) {
  const std::string line =
      "\x82\xA0\x82\xA2\x82\xA4\x81\x41\x82\xA9\x82\xAB\x81\x75\x82\x60\x82\x61\x81\x76"
      "\x81\x42\x82\xB3\x82\xB5\x82\xB7\x81\x5B\x82\xB9\x82\xBB\x81\x40\x82\xBD\x82\xBF";
  std::string text;
  text.reserve(size + line.size() + 1);
  for (int row = 0; text.size() < size; ++row) text += row % 7 == 6 ? "\n" : line + "\n";
  return text;
}

void BM_MakeVerticalPage(benchmark::State& state) {
  const std::string text = WidenedText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string page = pmkapp::MakeVerticalPage(text, 20, nullptr);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MakeVerticalPage)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// One line of 10 MB folded into columns of one character: five million cells.
void BM_MakeVerticalPageOneLongLine(benchmark::State& state) {
  const std::string text(10 << 20, '\x82');
  for (auto _ : state) {
    std::string page = pmkapp::MakeVerticalPage(text, 1, nullptr);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MakeVerticalPageOneLongLine)->Unit(benchmark::kMillisecond);

}  // namespace
