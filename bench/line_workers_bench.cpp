// Micro-benchmarks of the hottest line workers, each over a megabyte of lines of the kind its
// mode meets (Japanese text in each code set, ASCII source with tabs, an HTML page), with room for
// the whole output as at file level; and of the line loop over the memory backend.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "chars/code_set.h"
#include "chars/euc_exchange.h"
#include "chars/kana_width.h"
#include "chars/newline.h"
#include "chars/tabs.h"
#include "core/io.h"
#include "core/line_loop.h"
#include "core/memory_conversion.h"
#include "html/escape.h"
#include "html/html_to_text.h"
#include "html/markup_strip.h"
#include "html/tag_case.h"

namespace morvane {
namespace {

// Seeded generators make the sample texts, Converted derives the EUC and JIS ones from the
// Shift_JIS one, and SplitLines indexes each by line. RunLines then hands every slice to a worker
// through a lambda that adds the mode number and any state the worker carries from line to line.
// RunLineBlocks first merges neighbouring lines into larger slices and then goes through RunLines
// too, while the kana block and line-end benchmarks cut their own blocks. The last benchmark goes
// through the stream layer instead. Output is overwritten from call to call, and the rates count
// input bytes.
constexpr size_t kSampleSize = 1 << 20;

// Advances the caller's seed by a linear congruential step that wraps modulo 2^32. The lowest bits
// of such a generator repeat after a few steps (the very lowest just alternates), so they are
// shifted out before the callers take small remainders.
uint32_t Next(uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

// Shift_JIS lines: hiragana, katakana and kanji in runs, a few ASCII words, CR LF ends.
std::string JapaneseText() {
  uint32_t seed = 1;
  std::string text;
  // The size is tested between lines only, so the text ends with a whole line and passes the
  // target by less than one. A line has at most 13 words of 10 bytes plus CR LF, which is 132
  // bytes.
  while (text.size() < kSampleSize) {
    for (int words = 4 + Next(seed) % 10; words > 0; --words) {
      const uint32_t kind = Next(seed) % 10;
      if (kind < 2) {
        text += " text ";
        continue;
      }
      for (int n = 1 + Next(seed) % 5; n > 0; --n) {
        // Hiragana run from 0x829F to 0x82F1. Kanji take leads 0x88 to 0x9B and trails 0x9F to
        // 0xF8, so the trail offset never carries into the lead. No byte of a pair can equal LF,
        // so splitting at LF cannot cut a character.
        const uint32_t code = kind < 5   ? 0x829F + Next(seed) % 83  // hiragana
                              : kind < 7 ? 0x8340 + Next(seed) % 86  // katakana
                                         : 0x889F + (Next(seed) % 20) * 0x100 + Next(seed) % 90;
        text += static_cast<char>(code >> 8);
        text += static_cast<char>(code);
      }
    }
    text += "\r\n";
  }
  return text;
}

std::string SourceText() {
  uint32_t seed = 2;
  static const char* const kWords[] = {"int", "return", "value", "x", "(y)", "{", "}", "==", ";"};
  std::string text;
  while (text.size() < kSampleSize) {
    text.append(Next(seed) % 3, '\t');
    // The remainder is taken before the product, so this adds either no spaces or four.
    text.append(Next(seed) % 2 * 4, ' ');
    for (int words = 2 + Next(seed) % 8; words > 0; --words) {
      // The divisor has to equal the number of entries in kWords; a larger one would read past the
      // array.
      text += kWords[Next(seed) % 9];
      text += ' ';
    }
    text += Next(seed) % 3 == 0 ? "\t// note\n" : "\n";
  }
  return text;
}

std::string PageText() {
  uint32_t seed = 3;
  std::string text;
  while (text.size() < kSampleSize) {
    text += "<tr>";
    for (int cells = 2 + Next(seed) % 5; cells > 0; --cells)
      text += "<td>data " + std::to_string(Next(seed) % 10000) + "</td>";
    text += "</tr>\n";
    // About one row in five is followed by a line with attributes, a comment and an entity. Each
    // line closes the angle brackets and comments it opens, so none is left open where the next
    // line starts.
    if (Next(seed) % 5 == 0)
      text +=
          "<p>see <a href=\"page.html\">link</a> <img src=\"pic.png\"> <!-- note --> "
          "&amp; more<br>\n";
  }
  return text;
}

// The text converted whole by `mode` (to give the other code sets their samples).
std::string Converted(int32_t mode, const std::string& text) {
  return ConvertInMemory(mode, text).output;
}

// Offsets, unlike pointers, stay valid when the text is moved or copied, which RunLineBlocks
// relies on.
struct Lines {
  std::string text;
  std::vector<std::pair<size_t, int32_t>> lines;  // offset, length
};

Lines SplitLines(std::string text) {
  Lines split{std::move(text), {}};
  for (size_t at = 0; at < split.text.size();) {
    size_t lf = split.text.find('\n', at);
    // The LF belongs to its line, and a last line without one is still kept: "ab\nc" gives (0, 3)
    // and (3, 1). The end is always past the start, so the loop advances; an empty text gives no
    // lines.
    const size_t end = lf == std::string::npos ? split.text.size() : lf + 1;
    split.lines.emplace_back(at, static_cast<int32_t>(end - at));
    at = end;
  }
  return split;
}

// Runs `worker(line, length, output, produced)` over every line per iteration.
template <class Worker>
void RunLines(benchmark::State& state, const Lines& sample, int32_t capacity, Worker worker) {
  // Holds one byte more than the capacity the worker is told. Every call writes from the start of
  // this one buffer, so nothing is allocated inside the timed loop.
  std::vector<Byte> output(static_cast<size_t>(capacity) + 1);
  const auto* base = reinterpret_cast<const Byte*>(sample.text.data());
  for (auto _ : state) {
    int64_t total = 0;
    for (const auto& [offset, length] : sample.lines) {
      // Goes in as the room available and comes back as the bytes written, so it must be set again
      // before each call; otherwise a short line would shrink the room of the next.
      int32_t produced = capacity;
      worker(base + offset, length, output.data(), produced);
      total += produced;
    }
    // Keeps the sum observable, so the compiler cannot drop the additions as unused.
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample.text.size()));
}

// The sample is built on the first call and lives until the program ends. The benchmarks call this
// before their timed loop, so building it is not measured.
const Lines& Sjis() {
  static const Lines sample = SplitLines(JapaneseText());
  return sample;
}
const Lines& Euc() {
  // Generated from the same seed as Sjis(), so both hold the same words. The split comes after the
  // conversion because line offsets in the Shift_JIS text need not fit the converted one.
  static const Lines sample = SplitLines(Converted(161, JapaneseText()));
  return sample;
}
const Lines& Jis() {
  static const Lines sample = SplitLines(Converted(122, JapaneseText()));
  return sample;
}
const Lines& Source() {
  static const Lines sample = SplitLines(SourceText());
  return sample;
}
const Lines& Page() {
  static const Lines sample = SplitLines(PageText());
  return sample;
}

void BM_SjisToEucLine121(benchmark::State& state) {
  // Captured by reference, so what one line leaves in shift and lead reaches the next line, and
  // the last line of one iteration hands it to the first line of the next.
  JisShiftState shift = 0;
  JisPendingLead lead = 0;
  RunLines(state, Sjis(), kCodeSetCapacity, [&](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    ConvertFromSjisLine(in, n, out, p, 121, shift, lead);
  });
}
void BM_EucToSjisLine124(benchmark::State& state) {
  JisShiftState shift = 0;
  JisPendingLead lead = 0;
  RunLines(state, Euc(), kCodeSetCapacity, [&](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    ConvertFromEucLine(in, n, out, p, 124, shift, lead);
  });
}
void BM_JisToSjisLine127(benchmark::State& state) {
  JisShiftState shift = 0;
  JisPendingLead lead = 0;
  RunLines(state, Jis(), kCodeSetCapacity, [&](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    ConvertFromJisLine(in, n, out, p, 127, shift, lead);
  });
}
void BM_SjisCrLfToEucLine161(benchmark::State& state) {
  int32_t pending = 0;
  RunLines(state, Sjis(), kExchangeCapacity, [&](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    SjisToEucLine(in, n, out, p, pending);
  });
}
void BM_KanaWidthLine(benchmark::State& state) {
  const auto mode = static_cast<int32_t>(state.range(0));
  KanaPendingLead pending = 0;
  // Of the registered modes, 142 runs on the ASCII source and 151, 152 and 156 on the Japanese
  // text. The capacity allows two output bytes for each input byte and two more: 2 * 16383 + 2 =
  // 32768.
  RunLines(state, mode < 150 ? Source() : Sjis(), 2 * kLineLimit + 2,
           [&](const Byte* in, int32_t n, Byte* out, int32_t& p) {
             KanaWidthLine(in, n, out, p, mode, pending);
           });
}
// The same over blocks of whole lines of up to 16383 bytes, as a file's conversion calls it.
void BM_KanaWidthBlock(benchmark::State& state) {
  const auto mode = static_cast<int32_t>(state.range(0));
  const std::string text = JapaneseText();
  const auto* base = reinterpret_cast<const Byte*>(text.data());
  std::vector<Byte> output(2 * kLineLimit + 3);
  for (auto _ : state) {
    // Each iteration starts again at the beginning of the text, so no pending lead may survive
    // from the end of the previous pass.
    KanaPendingLead pending = 0;
    int64_t total = 0;
    for (size_t at = 0; at < text.size();) {
      // Starts from the full limit, and the next line shortens the block until it ends in LF. The
      // lower bound of one byte keeps the outer loop advancing even if a block held no LF; the
      // last block is taken as it is.
      size_t length = std::min<size_t>(text.size() - at, kLineLimit);
      while (at + length < text.size() && length > 1 && base[at + length - 1] != '\n') --length;
      int32_t produced = 2 * kLineLimit + 2;
      KanaWidthLine(base + at, static_cast<int32_t>(length), output.data(), produced, mode,
                    pending);
      total += produced;
      at += length;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_SpacesToTabsLine(benchmark::State& state) {
  RunLines(state, Source(), kBufferSize, [](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    SpacesToTabsLine(in, n, out, p, 8);
  });
}
void BM_TabsToSpacesLine(benchmark::State& state) {
  // Room for a line of nothing but tabs, each becoming eight spaces.
  RunLines(state, Source(), 8 * kLineLimit, [](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    TabsToSpacesLine(in, n, out, p, 8);
  });
}
void BM_EscapeHtmlPage(benchmark::State& state) {
  RunLines(state, Page(), EscapedSizeLimit(kLineLimit),
           [](const Byte* in, int32_t n, Byte* out, int32_t& p) {
             EscapeHtml(in, n, out, p, EscapeLt | EscapeGt | EscapeAmp);
           });
}
void BM_EscapeHtmlText(benchmark::State& state) {
  // The Japanese sample contains no <, > or & byte, not even as the second half of a character, so
  // this times the pass over text with nothing to escape, the opposite of the page sample.
  RunLines(state, Sjis(), EscapedSizeLimit(kLineLimit),
           [](const Byte* in, int32_t n, Byte* out, int32_t& p) {
             EscapeHtml(in, n, out, p, EscapeLt | EscapeGt | EscapeAmp);
           });
}
void BM_StripMarkupLine(benchmark::State& state) {
  int32_t markup = MarkupText;
  RunLines(state, Page(), kBufferSize, [&](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    StripMarkupLine(in, n, out, p, 321, markup);
  });
}
void BM_StripCommentsLine(benchmark::State& state) {
  int32_t inComment = 0;
  RunLines(state, Page(), kBufferSize, [&](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    StripCommentsLine(in, n, out, p, inComment);
  });
}
// The same over blocks of whole lines of up to 16383 bytes, as a file's conversion calls a worker
// that takes many lines at once.
template <class Worker>
void RunLineBlocks(benchmark::State& state, const Lines& sample, int32_t capacity, Worker worker) {
  std::vector<std::pair<size_t, int32_t>> blocks;
  for (const auto& [offset, length] : sample.lines) {
    // A line that would take the block past the limit opens a new one: with 16300 bytes collected,
    // a line of 100 would make 16400, over 16383. A single line longer than the limit would still
    // get a block of its own.
    if (blocks.empty() || blocks.back().second + length > kLineLimit)
      blocks.emplace_back(offset, 0);
    // Adding up lengths is enough because the lines lie next to each other in the text, so offset
    // and sum describe one unbroken range.
    blocks.back().second += length;
  }
  // The temporary copies the text once, before timing starts, and lives until RunLines returns.
  RunLines(state, Lines{sample.text, blocks}, capacity, worker);
}

void BM_SpacesToTabsBlocks(benchmark::State& state) {
  RunLineBlocks(
      state, Source(), kBufferSize + 64,
      [](const Byte* in, int32_t n, Byte* out, int32_t& p) { SpacesToTabsLine(in, n, out, p, 8); });
}
void BM_TabsToSpacesBlocks(benchmark::State& state) {
  // Eight times the line limit still covers a whole block, since blocks are held to that same
  // limit.
  RunLineBlocks(
      state, Source(), 8 * kLineLimit + 32,
      [](const Byte* in, int32_t n, Byte* out, int32_t& p) { TabsToSpacesLine(in, n, out, p, 8); });
}
void BM_StripRubyAndStyleLine(benchmark::State& state) {
  int32_t markup = MarkupText;
  RunLines(state, Page(), kBufferSize, [&](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    StripRubyAndStyleLine(in, n, out, p, markup);
  });
}
void BM_ChangeTagCaseLine(benchmark::State& state) {
  int32_t markup = MarkupText;
  int32_t attribute = AttributeBetween;
  RunLines(state, Page(), kBufferSize, [&](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    ChangeTagCase(in, n, out, p, 311, markup, attribute);
  });
}
void BM_EscapeHtmlPageBlocks(benchmark::State& state) {
  RunLineBlocks(state, Page(), EscapedSizeLimit(kLineLimit) + 16,
                [](const Byte* in, int32_t n, Byte* out, int32_t& p) {
                  EscapeHtml(in, n, out, p, EscapeLt | EscapeGt | EscapeAmp);
                });
}
void BM_StripRubyAndStylePageBlocks(benchmark::State& state) {
  int32_t markup = MarkupText;
  RunLineBlocks(state, Page(), kBufferSize, [&](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    // Calls the many-line function, not the single-line one that BM_StripRubyAndStyleLine times;
    // the tag case benchmarks use one function for both shapes.
    StripRubyAndStyleLines(in, n, out, p, markup);
  });
}
void BM_ChangeTagCasePageBlocks(benchmark::State& state) {
  int32_t markup = MarkupText;
  int32_t attribute = AttributeBetween;
  RunLineBlocks(state, Page(), kBufferSize, [&](const Byte* in, int32_t n, Byte* out, int32_t& p) {
    ChangeTagCase(in, n, out, p, 311, markup, attribute);
  });
}
BENCHMARK(BM_SjisToEucLine121);
BENCHMARK(BM_EucToSjisLine124);
BENCHMARK(BM_JisToSjisLine127);
BENCHMARK(BM_SjisCrLfToEucLine161);
BENCHMARK(BM_KanaWidthLine)->Arg(142)->Arg(151)->Arg(152)->Arg(156);
BENCHMARK(BM_KanaWidthBlock)->Arg(151)->Arg(152)->Arg(153)->Arg(154);
BENCHMARK(BM_SpacesToTabsLine);
BENCHMARK(BM_TabsToSpacesLine);
BENCHMARK(BM_SpacesToTabsBlocks);
BENCHMARK(BM_TabsToSpacesBlocks);
BENCHMARK(BM_EscapeHtmlPage);
BENCHMARK(BM_EscapeHtmlText);
BENCHMARK(BM_StripMarkupLine);
BENCHMARK(BM_StripCommentsLine);
BENCHMARK(BM_ChangeTagCaseLine);
BENCHMARK(BM_EscapeHtmlPageBlocks);
BENCHMARK(BM_ChangeTagCasePageBlocks);
BENCHMARK(BM_StripRubyAndStyleLine);
BENCHMARK(BM_StripRubyAndStylePageBlocks);

// The line-end worker over the whole sample in the converter's blocks, for the mode of the
// argument (the sample's line ends are CR LF; 113 and 114 read it as LF ends).
void BM_NewlineBlock(benchmark::State& state) {
  const auto mode = static_cast<int32_t>(state.range(0));
  const std::string& text = Sjis().text;
  std::vector<Byte> output(static_cast<size_t>(NewlineSizeLimit(1 << 16)));
  const auto* base = reinterpret_cast<const Byte*>(text.data());
  for (auto _ : state) {
    NewlineCrPending pending = false;
    // Blocks are cut every 65536 bytes without regard to lines, so a cut can fall between CR and
    // LF; pending carries the state across it and starts fresh with each pass.
    for (size_t at = 0; at < text.size(); at += 1 << 16) {
      const auto length = static_cast<int32_t>(std::min<size_t>(1 << 16, text.size() - at));
      int32_t produced = static_cast<int32_t>(output.size());
      NewlineBlock(base + at, length, output.data(), produced, mode, pending);
      benchmark::DoNotOptimize(produced);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NewlineBlock)->Arg(111)->Arg(112)->Arg(113)->Arg(115)->Arg(116);

// The whole line loop (line reads, NUL search, the buffer lent to the worker, the writes) over
// the memory backend, with a worker that copies the line.
void BM_TransformLinesCopy(benchmark::State& state) {
  const std::string& text = Sjis().text;
  for (auto _ : state) {
    // A new backend for each iteration means no output is left from the one before; adding the
    // input is therefore part of the measured time.
    MemoryIo io;
    io.Add("in", text);
    // The streams are opened by name only, so the memory backend has to be installed first. Being
    // declared after io, this is destroyed before it.
    ScopedIoBackend scoped(io);
    StreamPair pair;
    OpenStreamPair("in", "out", OpenKind::OpenBinary, pair);
    TransformLines(pair, kBufferSize, [](const Byte* in, int32_t n, Byte* out, int32_t& p) {
      __builtin_memcpy(out, in, static_cast<size_t>(n));
      p = n;
    });
    // Closed before the output size is read, and while the memory backend is still installed.
    CloseStreamPair(pair);
    benchmark::DoNotOptimize(io.Bytes("out").size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TransformLinesCopy);

}  // namespace
}  // namespace morvane
