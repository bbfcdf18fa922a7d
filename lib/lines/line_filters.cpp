// Line filters: copy a file line by line (both streams binary, so CR LF stays CR LF wherever a
// line is copied whole) and leave some lines out.
//
// Mode 211 drops every line made only of spaces (0x20), tabs (0x09), CR (0x0D) and LF (0x0A).
// Mode 221 cuts each line at its first ";" (0x3B), gives it a single LF, and drops what is left
// empty or only spaces and tabs; a CR before the cut counts as visible. A line is text up to its
// first NUL. None of the bytes tested lies at 0x40 or above, so none can be the second byte of a
// two-byte Shift_JIS character: the filters work byte by byte, and the full-width space
// (0x81 0x40) is not white space to them. No state is carried from one line to the next.
#include "lines/line_filters.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

// The end of the line from `line` on: just past its LF, or `end`.
[[gnu::always_inline]] inline const Byte* LineEnd(const Byte* line, const Byte* end) {
  const Byte* lf = FindAny<'\n'>(line, end);
  return lf == end ? end : lf + 1;
}

// The end of the text from `input` on: its first NUL, or `length` bytes on.
const Byte* TextEnd(const Byte* input, int32_t length) {
  const void* nul = std::memchr(input, 0, static_cast<size_t>(length));
  return nul ? static_cast<const Byte*>(nul) : input + length;
}

}  // namespace

int IsBlankLine(const Byte* text, int32_t length) {
  if (text == nullptr) return 1;
  const Byte* end = text + std::max(length, 0);
  const Byte* other = FindNoneOf<' ', '\t', '\r', '\n'>(text, end);
  return other == end || *other == 0;
}

int DropBlankLines(const Byte* input, int32_t length, Byte* output, int32_t& produced) {
  const int32_t capacity = std::max(produced, 0);
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const Byte* const end = TextEnd(input, length);
  int32_t count = 0;
  // The kept lines from `run` on, side by side in the input, are copied at once as far as they
  // fit; false when not all did.
  const Byte* run = input;
  auto copyRun = [&](const Byte* stop) {
    const int32_t n = static_cast<int32_t>(stop - run);
    const int32_t take = std::min(n, capacity - count);
    std::memcpy(output + count, run, static_cast<size_t>(take));
    count += take;
    return take == n;
  };
  bool fits = true;
  // The text is looked at 64 bytes at a time, as masks of its line feeds and of its visible
  // bytes (all but space, tab, CR and LF): the line feeds of the lines that hold none end the
  // blank lines.
  ptrdiff_t lineStart = 0;  // the offset where the line going on starts
  uint64_t seen = 0;
  for (const Byte* p = input; p < end && fits; p += 64) {
    const auto [lineFeeds, blanks] =
        MarkBytesIf(input, p, end, ByteIs<'\n'>{}, ByteIsAny<' ', '\t', '\r', '\n'>{});
    const ptrdiff_t n = std::min<ptrdiff_t>(end - p, 64);
    const uint64_t visible = ~blanks & (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1);
    const ptrdiff_t offset = p - input;
    for (uint64_t blankEnds = lineFeeds & ~LinesHolding(visible, lineFeeds, seen);
         blankEnds != 0 && fits; blankEnds &= blankEnds - 1) {
      const int at = std::countr_zero(blankEnds);
      // The line starts past the line feed before its own, in this window or before it.
      const ptrdiff_t start =
          PastLastMark(lineFeeds & (blankEnds - 1) & ~blankEnds, offset, lineStart);
      fits = copyRun(input + start);
      run = p + at + 1;
    }
    lineStart = PastLastMark(lineFeeds, offset, lineStart);
  }
  // A last line without a line feed is dropped when blank, as the others.
  if (fits && seen == 0 && input + lineStart < end) {
    fits = copyRun(input + lineStart);
    run = end;
  }
  if (fits) copyRun(end);
  produced = count;
  return SetResult(ResultOk);
}

int CutSemicolonLine(const Byte* input, int32_t length, Byte* output, int32_t& produced) {
  const int32_t capacity = std::max(produced, 0);
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const Byte* const end = TextEnd(input, length);
  // The output runs no further ahead than the input, but for the LF after a last line that has
  // none, so with room for the whole text a kept part is copied while it is looked for.
  const bool roomy = capacity >= end - input;
  int32_t count = 0;
  for (const Byte* line = input; line < end;) {
#if defined(__SSE2__)
    // A line that ends within the next 32 bytes is done from the bytes' masks: all 32 copied
    // (the room allows it), the LF put after the kept part, and the output moved past them
    // only when the part holds a byte other than space and tab.
    if (roomy && end - line >= 32) {
      if (const uint32_t lf = BytesAnyOf32<'\n'>(line)) {
        const int cut = std::countr_zero(lf | BytesAnyOf32<';'>(line));
        const uint32_t visible = ~BytesAnyOf32<' ', '\t'>(line) & ((uint32_t{1} << cut) - 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + count),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(line)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + count + 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16)));
        output[count + cut] = '\n';
        count += visible != 0 ? cut + 1 : 0;
        line += std::countr_zero(lf) + 1;
        continue;
      }
    }
#endif
    const Byte* cut =
        roomy ? CopyUntilAny<';', '\n'>(line, end, output + count) : FindAny<';', '\n'>(line, end);
    const Byte* next = cut == end ? end : *cut == '\n' ? cut + 1 : LineEnd(cut, end);
    // A part empty or only spaces and tabs is dropped.
    if (FindNoneOf<' ', '\t'>(line, cut) != cut) {
      const int32_t kept = std::min(static_cast<int32_t>(cut - line), capacity - count);
      if (!roomy) std::memcpy(output + count, line, static_cast<size_t>(kept));
      count += kept;
      if (count == capacity) break;
      output[count++] = '\n';
    }
    line = next;
  }
  produced = count;
  return SetResult(ResultOk);
}

int RemoveBlankLines(const char* source, const char* destination, int32_t /*unused*/) {
  // What a call keeps of its lines is at most their bytes.
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
    TransformLines(pair, kBufferSize, DropBlankLines, LineCalls::ManyLines);
  });
}

int CutSemicolonComments(const char* source, const char* destination, int32_t /*unused*/) {
  // A kept part is at most one 16383-byte line, plus its LF; whole lines give at most their bytes.
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
    TransformLines(pair, kBufferSize, CutSemicolonLine, LineCalls::ManyLines);
  });
}

}  // namespace morvane
