// The UTF-8 codecs over memory, a block at a time as the modes call them: Japanese text that
// mixes kana, kanji, punctuation and short ASCII words. MORVANE_BENCH_TEXT may name a UTF-8 file
// to take instead (its first 4 MiB), such as bench/run's build/bench/corpora-4-20/utf8_crlf.txt,
// whose characters alternate as real text does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "unicode/codecs.h"

namespace morvane {
namespace {

using unicode::Encoding;

// The first 4 MiB of the file MORVANE_BENCH_TEXT names; empty when it names none.
std::string TextOfTheEnvironment() {
  const char* const name = std::getenv("MORVANE_BENCH_TEXT");
  if (name == nullptr) return {};
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "unicode_bench: cannot read %s (MORVANE_BENCH_TEXT)\n", name);
    std::exit(1);
  }
  std::string text(4u << 20, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

// A megabyte of mixed UTF-8 text from a fixed seed, or the text of MORVANE_BENCH_TEXT.
const std::string& MixedUtf8() {
  static const std::string text = [] {
    if (std::string given = TextOfTheEnvironment(); !given.empty()) return given;
    const char* const parts[] = {"あいう", "かきくけ", "日本語", "文字", "、", "。",  " the ",
                                 "変換",   "カタカナ", " data ", "「",   "」", "\r\n"};
    std::mt19937 draw(2026);
    std::string out;
    while (out.size() < (1u << 20)) out += parts[draw() % std::size(parts)];
    return out;
  }();
  return text;
}

std::string EncodeWhole(Encoding encoding, const std::string& utf8) {
  unicode::Encoder encoder(encoding, false);
  unicode::CodingErrors errors;
  std::string out(unicode::MaxEncodedLength(utf8.size()) + 32, '\0');
  auto* area = reinterpret_cast<Byte*>(out.data());
  size_t n = encoder.Encode(reinterpret_cast<const Byte*>(utf8.data()), utf8.size(), area, errors);
  n += encoder.Finish(area + n, errors);
  out.resize(n);
  return out;
}

constexpr size_t kBlock = 64 * 1024;

void BM_Decode(benchmark::State& state) {
  const auto encoding = static_cast<Encoding>(state.range(0));
  const std::string source = EncodeWhole(encoding, MixedUtf8());
  std::vector<Byte> out(unicode::MaxDecodedLength(kBlock));
  for (auto _ : state) {
    unicode::Decoder decoder(encoding);
    unicode::CodingErrors errors;
    for (size_t at = 0; at < source.size(); at += kBlock) {
      const size_t n = std::min(kBlock, source.size() - at);
      benchmark::DoNotOptimize(
          decoder.Decode(reinterpret_cast<const Byte*>(source.data()) + at, n, out.data(), errors));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Arg(2)->ArgName("shift_jis/euc_jp/iso_2022_jp");

void BM_Encode(benchmark::State& state) {
  const auto encoding = static_cast<Encoding>(state.range(0));
  const std::string& source = MixedUtf8();
  constexpr size_t kPart = 16 * 1024;
  std::vector<Byte> out(unicode::MaxEncodedLength(kPart));
  for (auto _ : state) {
    unicode::Encoder encoder(encoding, false);
    unicode::CodingErrors errors;
    for (size_t at = 0; at < source.size(); at += kPart) {
      const size_t n = std::min(kPart, source.size() - at);
      benchmark::DoNotOptimize(
          encoder.Encode(reinterpret_cast<const Byte*>(source.data()) + at, n, out.data(), errors));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Encode)->Arg(0)->Arg(1)->Arg(2)->ArgName("shift_jis/euc_jp/iso_2022_jp");

}  // namespace
}  // namespace morvane
