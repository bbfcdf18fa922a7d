// Mail header lines with ISO-2022-JP encoded-words, to Shift_JIS; and Shift_JIS lines to JIS.
//
// A header line is first converted as JIS text (ESC $ B / ESC ( B and the shift bytes switch
// between kanji and ASCII; ASCII, and with it every encoded-word, passes unchanged), then each
// word "=?ISO-2022-JP?B?" ... "?=" (the marker compared without regard to ASCII letter case,
// the closing "?=" exactly) is replaced by its Base64 characters decoded and converted from JIS.
// Text between words, white space included, is copied. A word may run on over a line end: its
// line end is then among the word's characters, which the Base64 decoder skips.
//
// Carried from line to line: the JIS shift state and pending lead byte of the whole-line
// conversion, and `MimeWordState` (an open word, the Base64 bits of an unfinished group, the
// JIS shift state and pending lead byte of the words' decoded bytes). A line the word decoder
// cannot decode is written as the whole-line conversion left it, and the word state stays as it
// was before that line.
//
// In the ASCII state, with no lead byte pending, a line without an ESC or a shift byte is its own
// JIS conversion: the converter hands the word decoder whole blocks of such lines at once.
#include "transfer/mime_header.h"

#include <bit>
#include <cstring>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/simd.h"

namespace morvane {
namespace {

constexpr int32_t kMarkerLength = 16;
constexpr int32_t kWordArea = 1024;  // decoded bytes of the part of one word on one line
constexpr int32_t kJisToSjis = 127;

// Whether the sixteen bytes at `text` are "=?ISO-2022-JP?B?", its letters in either case: each
// letter with 0x20 set is its small letter only when it was that letter in one case or the other.
bool IsMarker(const Byte* text) {
  static constexpr Byte kSmall[kMarkerLength] = {'=', '?', 'i', 's', 'o', '-', '2', '0',
                                                 '2', '2', '-', 'j', 'p', '?', 'b', '?'};
  static constexpr Byte kLetters[kMarkerLength] = {0, 0, 0x20, 0x20, 0x20, 0, 0,    0,
                                                   0, 0, 0,    0x20, 0x20, 0, 0x20, 0};
  uint64_t low, high, smallLow, smallHigh, lettersLow, lettersHigh;
  std::memcpy(&low, text, 8);
  std::memcpy(&high, text + 8, 8);
  std::memcpy(&smallLow, kSmall, 8);
  std::memcpy(&smallHigh, kSmall + 8, 8);
  std::memcpy(&lettersLow, kLetters, 8);
  std::memcpy(&lettersHigh, kLetters + 8, 8);
  return (((low | lettersLow) ^ smallLow) | ((high | lettersHigh) ^ smallHigh)) == 0;
}

// What EndWord did with a word's characters.
enum class WordEnd {
  Written,      // decoded, converted and written
  Undecodable,  // they give no byte, fill the word area with characters left, or do not convert
  NoRoom,       // converted, but the output has no room for them
};

// Decodes the `count` characters of a word (`readable` bytes from them on may be read) and
// writes them converted from JIS at `produced`, within `capacity`.
WordEnd EndWord(const Byte* characters, int32_t count, int32_t readable, Byte* output,
                int32_t capacity, int32_t& produced, MimeWordState& state) {
  Byte decoded[kWordArea];
  int32_t length = kWordArea;
  if (Base64DecodeBlock(characters, count, readable, decoded, length, state.word) != 1)
    return WordEnd::Undecodable;
  const JisShiftState shift = state.jisShift;
  const JisPendingLead lead = state.jisLead;
  int32_t converted = capacity - produced;
  if (ConvertFromJisLine(decoded, length, output + produced, converted, kJisToSjis, state.jisShift,
                         state.jisLead) == 1) {
    produced += converted;
    return WordEnd::Written;
  }
  // Whether it failed for want of room: the same conversion into an area of its own tells.
  Byte area[2 * kWordArea + 16];  // more than any conversion of kWordArea bytes writes
  int32_t areaLength = sizeof area;
  JisShiftState areaShift = shift;
  JisPendingLead areaLead = lead;
  return ConvertFromJisLine(decoded, length, area, areaLength, kJisToSjis, areaShift, areaLead) == 1
             ? WordEnd::NoRoom
             : WordEnd::Undecodable;
}

#if MORVANE_HAVE_AVX2
// Decodes and writes at `out` a word whose characters begin at `at`, from an empty Base64 state
// and no JIS lead byte pending, where they are whole Base64 groups (or end in "=") closed by "?="
// and their bytes fit the word area and the output with room to spare; returns where the word
// ends, or -1 (having written nothing it keeps and changed no state) where the word is not of that
// kind, for EndWord to take. The characters go 32 a step into the word area; its JIS segments,
// between the shift bytes and the designations of kanji (ESC $ B) and ASCII (ESC ( B), go sixteen
// bytes a step, the kanji by the code-set pair block, each byte written as ConvertFromJisLine in
// mode 127 writes it. From a byte it does not take so (another escape sequence, a kanji segment of
// odd length, whose last half would pend) that line worker converts the rest.
MORVANE_AVX2 int32_t PutWholeWordAvx2(const Byte* text, int32_t at, int32_t length, Byte* output,
                                      int32_t capacity, int32_t& out, MimeWordState& state) {
  constexpr Byte kEsc = 0x1B, kToKanji = 0x07, kToAscii = 0x08;
  if (state.word.bits != 0 || state.jisLead != 0) return -1;
  // 64 bytes past the word's bytes may be read.
  Byte decoded[kWordArea + 64];
  int32_t n = 0;
  int32_t close = at;
  // The switches (ESC and the shift bytes) of the first 64 bytes, marked from the decoded groups
  // as they are, not read back from the word area just stored.
  uint64_t switches = 0;
  for (;;) {
    if (length - close < 32 || n > kWordArea - 32) return -1;
    uint32_t stops;
    const __m256i bytes = Base64StepAvx2(text + close, stops);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(decoded + n), bytes);
    if (n < 64) {
      const uint32_t marks = static_cast<uint32_t>(
          _mm256_movemask_epi8(BytesAnyOfAvx2<kEsc, kToKanji, kToAscii>(bytes)));
      switches |= uint64_t{marks & 0xFFFFFF} << n;
    }
    if (stops == 0) {
      close += 32;
      n += 24;
      continue;
    }
    const int32_t stop = std::countr_zero(stops);
    const int32_t cut = stop & 3;  // characters of the group that the stop cuts
    if (cut != 0 && text[close + stop] != '=') return -1;
    // "=" drops the bits of the cut group that make no whole byte.
    n += stop / 4 * 3 + (cut > 1 ? cut - 1 : 0);
    close += stop;
    break;
  }
  if (n == 0) return -1;
  while (close < length && text[close] == '=') ++close;
  if (length - close < 2 || text[close] != '?' || text[close + 1] != '=') return -1;
  // Sixteen bytes written past the converted ones, and the byte that the room rule keeps free.
  const int32_t room = capacity - out;
  if (room < n + 17) return -1;

  Byte* const start = output + out;
  Byte* o = start;
  JisShiftState s = state.jisShift;
  int32_t p = 0;
  // The switches of the 64 bytes from `base` on, up to `n`.
  int32_t base = 0;
  if (n < 64) switches &= (uint64_t{1} << n) - 1;
  for (;;) {
    while (switches == 0 && n - base > 64) {
      base += 64;
      switches =
          static_cast<uint32_t>(
              _mm256_movemask_epi8(BytesAnyOfAvx2<kEsc, kToKanji, kToAscii>(decoded + base))) |
          uint64_t{static_cast<uint32_t>(
              _mm256_movemask_epi8(BytesAnyOfAvx2<kEsc, kToKanji, kToAscii>(decoded + base + 32)))}
              << 32;
      if (n - base < 64) switches &= (uint64_t{1} << (n - base)) - 1;
    }
    const int32_t t = switches != 0 ? base + std::countr_zero(switches) : n;
    switches &= switches - 1;
    const int32_t segment = t - p;
    if (s == kShiftKanji && (segment & 1) != 0) break;
    // Kanji by pairs; ASCII as it is, half-width katakana with 0x80 added.
    int32_t k = 0;
    if (s == kShiftKanji) {
      do {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(decoded + p + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), pair_lanes::JisToSjis(v));
        k += 16;
      } while (k < segment);
    } else {
      const __m128i high = _mm_set1_epi8(s == kShiftKana ? -128 : 0);
      do {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(decoded + p + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_or_si128(v, high));
        k += 16;
      } while (k < segment);
    }
    o += segment;
    p = t;
    if (t == n) {
      MimeWordState next = state;
      next.inWord = 0;
      next.word = Base64State{};
      next.jisShift = s;
      state = next;
      out += static_cast<int32_t>(o - start);
      return close + 2;
    }
    const Byte b = decoded[t];
    uint16_t designation;
    std::memcpy(&designation, decoded + t + 1, 2);
    if (b != kEsc) {
      s = b == kToKanji ? kShiftKanji : kShiftAscii;
      p = t + 1;
    } else if (n - t > 2 && (designation == ('$' | 'B' << 8) || designation == ('(' | 'B' << 8))) {
      s = designation == ('$' | 'B' << 8) ? kShiftKanji : kShiftAscii;
      p = t + 3;
    } else {
      break;
    }
  }
  MimeWordState next = state;
  next.jisShift = s;
  int32_t converted = room - static_cast<int32_t>(o - start);
  if (ConvertFromJisLine(decoded + p, n - p, o, converted, kJisToSjis, next.jisShift,
                         next.jisLead) != 1)
    return -1;
  next.inWord = 0;
  next.word = Base64State{};
  state = next;
  out += static_cast<int32_t>(o - start) + converted;
  return close + 2;
}
#endif

// The word decoder. With kLines each LF ends a line: a line it cannot decode is copied as it is
// and the state goes on from where it was before that line. Without, the whole text is one line
// and an LF is an ordinary byte: a line it cannot decode returns 0. Either returns 0, with
// nothing produced and the state left alone, when the output has no room (a line is never
// copied for want of room: with more room it may decode).
template <bool kLines>
int DecodeWords(const Byte* text, int32_t length, Byte* output, int32_t& produced,
                MimeWordState& state) {
  const int32_t capacity = produced;
  produced = 0;
  if (text == nullptr || output == nullptr || length <= 0 || capacity <= 0) return 0;
  const Byte* const end = text + length;
  MimeWordState next = state;
  // Where the current line began, in the text and in the output, and the state there.
  MimeWordState lineState = state;
  int32_t lineStart = 0;
  int32_t lineOut = 0;
  int32_t out = 0;
  int32_t wordStart = 0;
  int32_t i = 0;
  auto startLine = [&] {
    lineState = next;
    lineStart = i;
    lineOut = out;
    wordStart = i;
  };
  // A line that cannot be decoded: kLines copies it as it is, from its start through its LF.
  auto keepLine = [&] {
    const void* lf = std::memchr(text + lineStart, '\n', static_cast<size_t>(length - lineStart));
    const int32_t lineEnd =
        lf != nullptr ? static_cast<int32_t>(static_cast<const Byte*>(lf) - text) + 1 : length;
    const int32_t n = lineEnd - lineStart;
    if (n > capacity - lineOut) return false;
    std::memcpy(output + lineOut, text + lineStart, static_cast<size_t>(n));
    next = lineState;
    out = lineOut + n;
    i = lineEnd;
    startLine();
    return true;
  };
  while (i < length) {
    if (next.inWord == 0) {
      // Text between words is copied up to the next possible marker (or line end).
      const Byte* stop;
      if (capacity - out >= length - i) {
        stop = kLines ? CopyUntilAny<'=', '\n'>(text + i, end, output + out)
                      : CopyUntilAny<'='>(text + i, end, output + out);
      } else {
        stop = kLines ? FindAny<'=', '\n'>(text + i, end) : FindAny<'='>(text + i, end);
        if (stop - text - i > capacity - out) return 0;
        std::memcpy(output + out, text + i, static_cast<size_t>(stop - text - i));
      }
      out += static_cast<int32_t>(stop - text) - i;
      i = static_cast<int32_t>(stop - text);
      if (i == length) break;
      if (kLines && text[i] == '\n') {
        if (out >= capacity) return 0;
        output[out++] = '\n';
        ++i;
        startLine();
        continue;
      }
      if (length - i < kMarkerLength || !IsMarker(text + i)) {
        if (out >= capacity) return 0;
        output[out++] = text[i++];
        continue;
      }
      i += kMarkerLength;
#if MORVANE_HAVE_AVX2
      if (HaveAvx2()) {
        const int32_t wordEnd = PutWholeWordAvx2(text, i, length, output, capacity, out, next);
        if (wordEnd > 0) {
          i = wordEnd;
          continue;
        }
      }
#endif
      next.inWord = 1;
      wordStart = i;
    }
    // The word's characters up to the next "?": of its close "?=", of a "=?" where a marker may
    // start it afresh, or of neither; or up to the line end.
    const Byte* const stop =
        kLines ? FindAny<'?', '\n'>(text + i, end) : FindAny<'?'>(text + i, end);
    i = static_cast<int32_t>(stop - text);
    if (i == length) break;
    if (!kLines || text[i] == '?') {
      if (i > wordStart && text[i - 1] == '=' && length - i + 1 >= kMarkerLength &&
          IsMarker(text + i - 1)) {
        // A marker inside an open word starts the word afresh.
        i += kMarkerLength - 1;
        wordStart = i;
      } else if (length - i >= 2 && text[i + 1] == '=') {
        const WordEnd done = EndWord(text + wordStart, i - wordStart, length - wordStart, output,
                                     capacity, out, next);
        if (done != WordEnd::Written) {
          if (done == WordEnd::NoRoom || !kLines || !keepLine()) return 0;
          continue;
        }
        next.inWord = 0;
        i += 2;
      } else {
        ++i;
      }
    } else {
      // The line ends inside the word: what the word has so far, its line end with it, is
      // decoded, and the word goes on in the next line.
      ++i;
      const WordEnd done =
          EndWord(text + wordStart, i - wordStart, length - wordStart, output, capacity, out, next);
      if (done != WordEnd::Written) {
        if (done == WordEnd::NoRoom || !keepLine()) return 0;
        continue;
      }
      startLine();
    }
  }
  // A word still open at the end goes on in the next call; what it has so far is decoded.
  if (next.inWord != 0 && i > wordStart) {
    const WordEnd done =
        EndWord(text + wordStart, i - wordStart, length - wordStart, output, capacity, out, next);
    if (done == WordEnd::NoRoom || (done == WordEnd::Undecodable && (!kLines || !keepLine())))
      return 0;
  }
  state = next;
  produced = out;
  return SetResult(ResultOk);
}

}  // namespace

int MimeWordDecodeLine(const Byte* text, int32_t length, Byte* output, int32_t& produced,
                       MimeWordState& state) {
  return DecodeWords<false>(text, length, output, produced, state);
}

int MimeWordDecodeLines(const Byte* text, int32_t length, Byte* output, int32_t& produced,
                        MimeWordState& state) {
  return DecodeWords<true>(text, length, output, produced, state);
}

int DecodeMimeHeaders(const char* source, const char* destination, int32_t /*unused*/) {
  JisShiftState lineShift = kShiftAscii;
  JisPendingLead lineLead = 0;
  MimeWordState words{};
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    Byte* converted = OutputArea(kCodeSetCapacity, AreaOutput);
    Byte* decoded = OutputArea(kCodeSetCapacity, AreaStage);
    // One line converted from JIS, then its words decoded.
    auto oneLine = [&](const Byte* line, int32_t length) {
      const Byte* text = line;
      int32_t textLength = length;
      if (lineShift != kShiftAscii || lineLead != 0 ||
          FindAny<0x1B, 0x07, 0x08>(line, line + length) != line + length) {
        textLength = kCodeSetCapacity;
        if (ConvertFromJisLine(line, length, converted, textLength, kJisToSjis, lineShift,
                               lineLead) != 1) {
          return;
        }
        text = converted;
      }
      int32_t decodedLength = kCodeSetCapacity;
      if (MimeWordDecodeLine(text, textLength, decoded, decodedLength, words) == 1) {
        pair.out.Write(decoded, static_cast<size_t>(decodedLength));
      } else {
        pair.out.Write(text, static_cast<size_t>(textLength));
      }
    };
    ForEachLine(
        pair,
        [&](const Byte* line, int32_t length) {
          if (length <= 0) return;  // a line that begins with a NUL byte gives nothing
          const Byte* const end = line + length;
          while (line < end) {
            // The lines before the first ESC or shift byte are their own JIS conversion.
            const Byte* plain = line;
            if (lineShift == kShiftAscii && lineLead == 0) {
              const Byte* const jis = FindAnyFar<0x1B, 0x07, 0x08>(line, end);
              plain = jis;
              if (jis != end) {
                while (plain > line && plain[-1] != '\n') --plain;
              }
            }
            if (plain > line) {
              // Decoded straight into the destination's buffer; nothing is kept of a failed call.
              bool done = false;
              WriteThrough(pair.out, decoded, kCodeSetCapacity, [&](Byte* area) {
                int32_t produced = kCodeSetCapacity;
                done = MimeWordDecodeLines(line, static_cast<int32_t>(plain - line), area, produced,
                                           words) == 1;
                return done ? static_cast<size_t>(produced) : size_t{0};
              });
              if (done) {
                line = plain;
                continue;
              }
            }
            const void* lf = std::memchr(line, '\n', static_cast<size_t>(end - line));
            const Byte* const lineEnd = lf != nullptr ? static_cast<const Byte*>(lf) + 1 : end;
            oneLine(line, static_cast<int32_t>(lineEnd - line));
            line = lineEnd;
          }
        },
        LineCalls::ManyLines);
  });
}

}  // namespace morvane
