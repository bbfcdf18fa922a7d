// Dump rows per second: one full row at a time (as a 16-byte reader would call it) and a block
// of 256 rows at a time (as the file dump does), over bytes of every class.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lines/hex.h"

namespace morvane {
namespace {

std::vector<Byte> MixedBytes(size_t size) {
  std::vector<Byte> bytes(size);
  uint32_t x = 12345;
  for (Byte& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<Byte>(x >> 24);
  }
  return bytes;
}

void BM_FormatDumpRow(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  std::vector<Byte> bytes = MixedBytes(static_cast<size_t>(count));
  const int32_t capacity = (count + 15) / 16 * kDumpRowLength + 2;
  std::vector<Byte> text(static_cast<size_t>(capacity));
  uint32_t offset = 0;
  for (auto _ : state) {
    int32_t produced = capacity;
    FormatDumpRow(bytes.data(), count, text.data(), produced, offset);
    benchmark::DoNotOptimize(text.data());
    offset += static_cast<uint32_t>(count);
  }
  state.SetBytesProcessed(state.iterations() * count);
}
BENCHMARK(BM_FormatDumpRow)->Arg(16)->Arg(4096);

}  // namespace
}  // namespace morvane
