// The detector over a full window of 64 KiB of Japanese text in each code set it weighs: the cost
// that mode 514 and the tool's --guess pay once per file.
#include <benchmark/benchmark.h>

#include <string>

#include "core/memory_conversion.h"
#include "unicode/detect.h"

namespace morvane {
namespace {

// A window of Shift_JIS text (kanji, kana, ASCII, line ends), or of its conversion by `mode`.
std::string Window(int32_t mode) {
  const std::string line =
      "\x93\xfa\x96{\x8c\xea\x82\xcc\x83"
      "e\x83L\x83X\x83g\x82\xc5\x82\xb7\x81"
      "B ASCII 123 "
      "\xb6\xc0\xb6\xc5\r\n";
  std::string text;
  while (text.size() < 2 * kDetectWindow) text += line;
  if (mode != 0) text = ConvertInMemory(mode, text).output;
  return text.substr(0, kDetectWindow);
}

void DetectWindow(benchmark::State& state) {
  const std::string text = Window(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    Detection d = DetectCodeSet(reinterpret_cast<const Byte*>(text.data()), text.size());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// 0: Shift_JIS; 121: EUC-JP; 122: ISO-2022-JP; 511: UTF-8.
BENCHMARK(DetectWindow)->Arg(0)->Arg(121)->Arg(122)->Arg(511);

}  // namespace
}  // namespace morvane
