// The UTF-8 modes: Shift_JIS, EUC-JP and ISO-2022-JP to UTF-8 (511-513), the UTF-8 byte order
// mark (515, 516), and UTF-8 to the three code sets (521-526). Every one is binary in and out
// (line ends, NUL and 0x1A pass like any other byte), reads the source in fixed blocks, and
// holds no line: its memory does not grow with the file or with a line.
#include "unicode/utf8_modes.h"

#include "core/byte_runs.h"
#include "core/convert.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/result.h"
#include "core/simd.h"

namespace morvane {
namespace {

using unicode::CodingErrors;
using unicode::Encoding;

constexpr size_t kBlock = 64 * 1024;
// An encoder's output is written a part of the block at a time, so that the worst case of a
// part fits the destination's own buffer.
constexpr size_t kEncodePart = 16 * 1024;
constexpr Byte kBom[3] = {0xEF, 0xBB, 0xBF};

bool StartsWithBom(const Byte* data, size_t n) {
  return n >= 3 && data[0] == kBom[0] && data[1] == kBom[1] && data[2] == kBom[2];
}

// Keeps the place of the text written (or read) so far until the first error, then stops.
struct ErrorPlace {
  TextPlace place;
  bool found = false;

  // Advances over `text`, the output of one call that took the error count from `before` to
  // `errors.count`: up to the first error when this call met it, else over all of it.
  void Follow(const Byte* text, size_t n, int64_t before, const CodingErrors& errors) {
    if (found) return;
    if (before == 0 && errors.count > 0) {
      place.Advance(text, errors.firstOutput);
      found = true;
    } else {
      place.Advance(text, n);
    }
  }
};

void Report(const CodingErrors& errors, const ErrorPlace& where, int64_t skipped, bool character) {
  if (errors.count == 0) return;
  CodingReport& report = CurrentDetails().coding;
  report.count = errors.count;
  report.line = where.place.line;
  report.column = where.place.column;
  report.offset = errors.firstOffset + skipped;
  report.length = errors.firstLength;
  if (character) report.character = errors.firstCharacter;
}

// ErrorPlace for an encoder, whose errors are placed in its UTF-8 source: advances over the
// `n` bytes given to it at `in` (the `consumed`-th byte of its input).
void FollowSource(ErrorPlace& where, const Byte* in, size_t n, int64_t consumed, int64_t before,
                  const CodingErrors& errors) {
  if (where.found) return;
  if (before != 0 || errors.count == 0) {
    where.place.Advance(in, n);
    return;
  }
  where.found = true;
  const int64_t at = errors.firstOffset - consumed;
  if (at >= 0) {
    where.place.Advance(in, static_cast<size_t>(at));
  } else {
    // The character began in the bytes before `in`, whose lead byte was counted already.
    where.place.column -= 1;
  }
}

Encoding SourceEncoding(int32_t mode) {
  switch (mode) {
    case 512:
    case 523:
    case 524:
      return Encoding::EucJp;
    case 513:
    case 525:
    case 526:
      return Encoding::Iso2022Jp;
    default:
      return Encoding::ShiftJis;
  }
}

#if MORVANE_HAVE_AVX2 && defined(__SSE2__)
// The LFs among the first `n` bytes at `text`, counted 32 bytes a step; `counted` is set to the
// bytes looked at (a multiple of 32, the rest left to the caller).
MORVANE_AVX2 int64_t CountLineFeedsAvx2(const Byte* text, size_t n, size_t& counted) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  int64_t lines = 0;
  size_t i = 0;
  while (i + 32 <= n) {
    // Each LF adds one to its byte's count; the counts are summed before any can pass 255.
    __m256i counts = zero;
    const size_t stop = n - i < 255 * 32 ? n : i + 255 * 32;
    for (; i + 32 <= stop; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
      counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(v, lf));
    }
    const __m256i sums = _mm256_sad_epu8(counts, zero);
    lines += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
             _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
  }
  counted = i;
  return lines;
}
#endif

}  // namespace

void TextPlace::Advance(const Byte* text, size_t n) {
  // The last LF, looked for from the end: the column counts only what follows it.
  size_t tail = n;
  while (tail > 0 && text[tail - 1] != '\n') --tail;
  if (tail > 0) {
    int64_t lines = 0;
    size_t i = 0;
#if MORVANE_HAVE_AVX2 && defined(__SSE2__)
    if (HaveAvx2()) lines += CountLineFeedsAvx2(text, tail, i);
    // Sixteen bytes a step: each LF adds one to its byte's count, and the counts are summed
    // before any can pass 255.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= tail) {
      __m128i counts = zero;
      for (int step = 0; step < 255 && i + 16 <= tail; ++step, i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lf));
      }
      const __m128i sums = _mm_sad_epu8(counts, zero);
      lines += _mm_extract_epi16(sums, 0) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; i + 8 <= tail; i += 8) {
      uint64_t word;
      __builtin_memcpy(&word, text + i, 8);
      // One high bit per LF: moved to the low bit of its byte, summed over the bytes.
      lines += static_cast<int64_t>(((BytesEqualExactly(word, '\n') >> 7) * kByteOnes) >> 56);
    }
    for (; i < tail; ++i) lines += text[i] == '\n';
    line += lines;
    column = 1;
  }
  int64_t characters = 0;
  for (size_t i = tail; i < n; ++i) characters += (text[i] & 0xC0) != 0x80;
  column += characters;
}

void DecodeToUtf8Stream(StreamPair& pair, Encoding encoding, const Byte* head, size_t headSize) {
  unicode::Decoder decoder(encoding);
  CodingErrors errors;
  ErrorPlace where;
  Byte* output = OutputArea(unicode::MaxDecodedLength(kBlock), AreaOutput);
  auto decode = [&](const Byte* in, size_t n) {
    const size_t room = unicode::MaxDecodedLength(n);
    WriteThrough(pair.out, output, room, [&](Byte* out) {
      const int64_t before = errors.count;
      const size_t written = decoder.Decode(in, n, out, errors);
      where.Follow(out, written, before, errors);
      return written;
    });
  };
  if (headSize != 0) decode(head, headSize);
  Byte* block = OutputArea(kBlock, AreaInput);
  while (PairHealthy(pair)) {
    size_t got = 0;
    const Byte* input = pair.in.ReadBlockView(block, kBlock, got);
    if (got == 0) break;
    decode(input, got);
  }
  if (!PairHealthy(pair)) return;
  Byte tail[16];
  const int64_t before = errors.count;
  const size_t written = decoder.Finish(tail, errors);
  where.Follow(tail, written, before, errors);
  pair.out.Write(tail, written);
  Report(errors, where, 0, false);
}

int DecodeToUtf8(const char* source, const char* destination, int32_t mode) {
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    DecodeToUtf8Stream(pair, SourceEncoding(mode), nullptr, 0);
  });
}

int ChangeUtf8Bom(const char* source, const char* destination, int32_t mode) {
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    Byte* block = OutputArea(kBlock, AreaInput);
    size_t got = 0;
    const Byte* input = pair.in.ReadBlockView(block, kBlock, got);
    const bool hasBom = StartsWithBom(input, got);
    size_t skip = 0;
    if (mode == 515 && !hasBom) pair.out.Write(kBom, sizeof kBom);
    if (mode == 516 && hasBom) skip = sizeof kBom;
    while (got != 0 && PairHealthy(pair)) {
      pair.out.Write(input + skip, got - skip);
      skip = 0;
      input = pair.in.ReadBlockView(block, kBlock, got);
    }
  });
}

int EncodeFromUtf8(const char* source, const char* destination, int32_t mode) {
  const bool refs = mode % 2 == 0;
  unicode::Encoder encoder(SourceEncoding(mode), refs);
  CodingErrors errors;
  ErrorPlace where;  // followed only for the report of a strict encoder
  int64_t skipped = 0;
  const int result =
      RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
        Byte* block = OutputArea(kBlock, AreaInput);
        Byte* output = OutputArea(unicode::MaxEncodedLength(kEncodePart), AreaOutput);
        bool first = true;
        int64_t consumed = 0;  // bytes given to the encoder before `in`
        while (PairHealthy(pair) && !encoder.stopped()) {
          size_t got = 0;
          const Byte* in = pair.in.ReadBlockView(block, kBlock, got);
          if (got == 0) break;
          size_t left = got;
          if (first && StartsWithBom(in, got)) {
            in += 3;
            left -= 3;
            skipped = 3;
          }
          first = false;
          while (left != 0 && !encoder.stopped()) {
            const size_t part = left < kEncodePart ? left : kEncodePart;
            const int64_t before = errors.count;
            WriteThrough(pair.out, output, unicode::MaxEncodedLength(part),
                         [&](Byte* out) { return encoder.Encode(in, part, out, errors); });
            if (!refs) FollowSource(where, in, part, consumed, before, errors);
            consumed += static_cast<int64_t>(part);
            in += part;
            left -= part;
          }
        }
        if (!PairHealthy(pair)) return;
        if (!encoder.stopped()) {
          Byte tail[32];
          const int64_t before = errors.count;
          pair.out.Write(tail, encoder.Finish(tail, errors));
          if (!refs) FollowSource(where, tail, 0, consumed, before, errors);
        }
        // Recorded before the pair closes, so a conversion in place keeps the source as it was.
        if (encoder.stopped()) SetResult(ResultUnmappable);
      });
  if (!refs) Report(errors, where, skipped, true);
  return result;
}

}  // namespace morvane
