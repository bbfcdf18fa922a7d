// Shift_JIS, EUC-JP and JIS code line workers (modes 121 to 128) and their file converter.
//
// Shift_JIS lead bytes are 0x81-0x9F and 0xE0-0xFC, trail bytes 0x40-0x7E and 0x80-0xFC,
// half-width katakana 0xA1-0xDF; an EUC-JP character is two bytes from 0x81 up, half-width
// katakana 0x8E and the Shift_JIS byte. JIS code switches sets with ESC $ B (kanji), ESC $ @
// (kanji, 1978 edition), ESC ( I (half-width katakana), ESC ( B and ESC ( J (ASCII), or with the
// shift bytes 0x07 (kanji) and 0x08 (ASCII).
//
// Carried from line to line: the shift state (ASCII, kanji or half-width katakana) and a lead
// byte that ended a line, held shifted into the high byte. A line that ends with a lead byte
// pending keeps its kanji or half-width katakana state open, so a character cut between two
// chunks of an over-long line is written as if the line were whole; the converter closes the
// state at the end of the source.
#include "chars/code_set.h"

#include <algorithm>
#include <cstring>

#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

constexpr Byte kEsc = 0x1B;
constexpr Byte kKanjiShift = 0x07;  // shift-byte form: kanji follow
constexpr Byte kAsciiShift = 0x08;  // shift-byte form: back to ASCII

// A pending first half 0x00 of a JIS character (every other first half is held as itself
// shifted into the high byte, which is never 0).
constexpr JisPendingLead kNulLeadPending = 0x10000;

constexpr Byte kToKanji[3] = {kEsc, '$', 'B'};
constexpr Byte kToKana[3] = {kEsc, '(', 'I'};
constexpr Byte kToAscii[3] = {kEsc, '(', 'B'};

// A run of one-byte characters that every writer copies unchanged in the ASCII state.
using SevenBit = SevenBitStops<>;
// The same without the bytes that switch the JIS state.
using JisAscii = SevenBitStops<kEsc, kKanjiShift, kAsciiShift>;

// The room rule of the code-set workers, n bytes only while n + 1 are free, is that of a cursor
// over the area without its last byte.
template <bool kChecked>
OutputCursor<kChecked> CodeOutput(Byte* output, int32_t capacity) {
  return OutputCursor<kChecked>(output, capacity - 1);
}

// Whether the rest of a line, `rest` bytes, surely fits: at four output bytes for each (a
// character after an escape sequence), the closing sequence and the byte kept free. The workers
// then run without room checks.
bool LineFits(int32_t capacity, int32_t rest) {
  return static_cast<int64_t>(capacity) >= 4 * static_cast<int64_t>(rest) + 4;
}

// What a worker carries and reaches, and where its result goes.
struct CodeCarry {
  JisShiftState state;
  JisPendingLead lead;
  int32_t& produced;
  JisShiftState& shift;
  JisPendingLead& pendingLead;

  // Stores what the worker reached and records its result.
  template <bool kChecked>
  int Finish(const OutputCursor<kChecked>& out, int32_t code) {
    produced = out.Used();
    shift = state;
    pendingLead = lead;
    return SetResult(code);
  }
};

bool BadArguments(const Byte* input, int32_t length, const Byte* output, int32_t produced,
                  int32_t mode, int32_t firstMode, int32_t lastMode) {
  return input == nullptr || length <= 0 || output == nullptr || produced < 0 || mode < firstMode ||
         mode > lastMode;
}

int RefuseArguments(int32_t& produced) {
  produced = 0;
  return SetResult(ResultBadArgument);
}

// Writes the sequence that returns mode `mode` to ASCII from `state` and sets `state` to ASCII;
// false, leaving `state`, when the sequence does not fit.
template <bool kChecked>
[[gnu::always_inline]] inline bool ReturnToAscii(OutputCursor<kChecked>& out, int32_t mode,
                                                 JisShiftState& state) {
  if (state == kShiftAscii) return true;
  bool written = true;
  if (mode == 122 || mode == 125) {
    written = out.TryPutBytes(kToAscii, 3);
  } else if (mode == 126 || (mode == 123 && state == kShiftKanji)) {
    written = out.TryPut(kAsciiShift);
  }
  if (written) state = kShiftAscii;
  return written;
}

// Returns to ASCII from `state`, then copies the run of seven-bit bytes from `p` on, as far as the
// room goes; returns where the copy stopped, or null when the return to ASCII does not fit.
template <bool kChecked>
[[gnu::always_inline]] inline const Byte* PutAsciiRun(OutputCursor<kChecked>& out, const Byte* p,
                                                      const Byte* end, int32_t mode,
                                                      JisShiftState& state) {
  if (!ReturnToAscii(out, mode, state)) return nullptr;
  return out.CopyRunInWords(p, end, SevenBit{}, SevenBit{});
}

// Writes the switch to the kanji set of mode `mode`: ESC $ B in `escapeMode`, 0x07 in
// `shiftMode`, nothing in the others; false when it does not fit.
template <bool kChecked>
[[gnu::always_inline]] inline bool WriteToKanji(OutputCursor<kChecked>& out, int32_t mode,
                                                int32_t escapeMode, int32_t shiftMode) {
  if (mode == escapeMode) return out.TryPutBytes(kToKanji, 3);
  if (mode == shiftMode) return out.TryPut(kKanjiShift);
  return true;
}

// The JIS state a designation at `p` (three bytes readable) selects from `state`, or -1 when
// the bytes are no designation.
JisShiftState Designation(const Byte* p, JisShiftState state) {
  if (p[1] == '$' && p[2] == 'B') return kShiftKanji;
  // The 1978 kanji designation met a second time in a row returns to ASCII.
  if (p[1] == '$' && p[2] == '@') return state == kShiftKanji ? kShiftAscii : kShiftKanji;
  if (p[1] == '(' && (p[2] == 'B' || p[2] == 'J')) return kShiftAscii;
  if (p[1] == '(' && p[2] == 'I') return kShiftKana;
  return -1;
}

// The switches between ASCII and kanji of a JIS form: four bytes stored, `length` of them
// written.
struct JisSwitchBytes {
  Byte toAscii[4];
  Byte toKanji[4];
  int32_t length;
};
constexpr JisSwitchBytes kEscapeSwitches{{kEsc, '(', 'B', 0}, {kEsc, '$', 'B', 0}, 3};
constexpr JisSwitchBytes kShiftSwitches{{kAsciiShift}, {kKanjiShift}, 1};

// Input that the JIS windows need past a window: the segment copies read up to 32 bytes past
// its start, and write up to 32 bytes past its end, which the rest of the line writes over: the
// line loop writes a byte for at least every second byte it reads.
constexpr ptrdiff_t kWindowSlack = 80;

// Converts ASCII and two-byte characters of kind `Source` to JIS from `p` on, 64 bytes a window:
// the masks of a window tell where the kanji runs begin and end, and each run is copied (its
// pairs converted) sixteen bytes at a time behind the switch that begins it, stored whole. A
// window that ends on a lead byte ends before it; the windows stop before a byte they do not take
// and while fewer than 64 + kWindowSlack bytes are left. Without room checks only; `state` is
// ASCII or kanji and follows the characters taken.
template <class Steps>
[[gnu::always_inline]] inline const Byte* PutJisWindows(const Byte* p, const Byte* end, Byte*& out,
                                                        JisShiftState& state,
                                                        const JisSwitchBytes& switches) {
  Byte* o = out;
  uint64_t kanji = state == kShiftKanji ? 1 : 0;  // the kind of the character before p
  while (end - p >= 64 + kWindowSlack) {
    uint64_t leads;
    const uint64_t stops = Steps::Stops(p, leads) | (leads & (uint64_t{1} << 63));
    const uint64_t trails = leads << 1;
    const int w = stops != 0 ? std::countr_zero(stops) : 64;
    const uint64_t taken = w == 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1;
    const uint64_t bytes = (leads | trails) & taken;  // the bytes of two-byte characters
    uint64_t starts = (bytes ^ ((bytes << 1) | kanji)) & taken;
    int at = 0;
    for (;;) {
      const int t = starts != 0 ? std::countr_zero(starts) : w;
      const int n = t - at;
      Steps::Segment(p + at, o, n, kanji);
      o += n;
      if (t == w) break;
      starts &= starts - 1;
      kanji ^= 1;
      std::memcpy(o, kanji != 0 ? switches.toKanji : switches.toAscii, 4);
      o += switches.length;
      at = t;
    }
    p += w;
    if (w < 63) break;
  }
  state = kanji != 0 ? kShiftKanji : kShiftAscii;
  out = o;
  return p;
}

struct SjisWindowSteps32;
struct EucWindowSteps32;

#if defined(__SSE2__)
// The steps of the JIS windows for a source of kind Source (SjisWindow, EucWindow): its Stops, and
// a segment of `n` bytes from `from` written sixteen bytes at a time, 32 bytes at least, its pairs
// converted when `kanji` is 1.
template <class Source>
struct JisWindowSteps16 {
  static uint64_t Stops(const Byte* p, uint64_t& leads) { return Source::Stops(p, leads); }
  static void Segment(const Byte* from, Byte* o, int n, uint64_t kanji) {
    auto step = [&](int k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), kanji != 0 ? Source::Kanji(v) : v);
    };
    step(0);
    step(16);
    for (int k = 32; k < n; k += 16) step(k);
  }
};

#if MORVANE_HAVE_AVX2
// The same with AVX2, 32 bytes a step, for Shift_JIS and EUC-JP sources.
struct AvxBytes {
  MORVANE_AVX2 static __m256i Load(const Byte* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  // The bytes of `v` from `low` to `high`.
  MORVANE_AVX2 static __m256i Within(__m256i v, Byte low, Byte high) {
    const __m256i above = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(low)));
    const __m256i span = _mm256_set1_epi8(static_cast<char>(high - low));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(above, span), above);
  }
  MORVANE_AVX2 static uint64_t Bits(__m256i low, __m256i high) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
  }
};

struct SjisWindowSteps32 : AvxBytes {
  // Lead bytes with 0x20 flipped lie in 0xA1-0xDC; trail bytes in 0x40-0xFC but 0x7F.
  MORVANE_AVX2 static __m256i Lead(__m256i v) {
    return Within(_mm256_xor_si256(v, _mm256_set1_epi8(0x20)), 0xA1, 0xDC);
  }
  MORVANE_AVX2 static __m256i Trail(__m256i v) {
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)), Within(v, 0x40, 0xFC));
  }
  MORVANE_AVX2 static uint64_t Stops(const Byte* p, uint64_t& leads) {
    const __m256i low = Load(p), high = Load(p + 32);
    leads = RunLeads(Bits(low, high));
    const uint64_t lead = Bits(Lead(low), Lead(high)), trail = Bits(Trail(low), Trail(high));
    return (leads & ~lead) | (((leads << 1) & ~trail) >> 1);
  }
  // SjisPairs<false>::Codes of pairs that are Shift_JIS characters, 32 bytes at a time.
  MORVANE_AVX2 static __m256i Pair(int first, int second) {
    return _mm256_set1_epi16(static_cast<int16_t>((first & 0xFF) | (second & 0xFF) << 8));
  }
  MORVANE_AVX2 static __m256i Kanji(__m256i v) {
    __m256i codes = _mm256_add_epi8(v, _mm256_and_si256(v, Pair(0x40, 0)));
    codes = _mm256_add_epi8(codes, _mm256_and_si256(codes, Pair(0xFF, 0)));
    codes = _mm256_add_epi8(codes, Pair(0x1F, 0x100 - 0x1F));
    const __m256i high =
        _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_setzero_si256(), v), Pair(0, 0xFF));
    const __m256i upper = _mm256_and_si256(
        _mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0x9E - 0x100))), high);
    codes = _mm256_add_epi8(codes, high);
    codes = _mm256_sub_epi8(codes, _mm256_and_si256(upper, Pair(0, 0x5E)));
    return _mm256_sub_epi8(codes, _mm256_srli_epi16(upper, 8));
  }
  MORVANE_AVX2 static void Segment(const Byte* from, Byte* o, int n, uint64_t kanji) {
    for (int k = 0;; k += 32) {
      const __m256i v = Load(from + k);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + k), kanji != 0 ? Kanji(v) : v);
      if (k + 32 >= n) break;
    }
  }
};

struct EucWindowSteps32 : AvxBytes {
  MORVANE_AVX2 static uint64_t Stops(const Byte* p, uint64_t& leads) {
    const __m256i low = Load(p), high = Load(p + 32);
    const uint64_t highs = Bits(low, high);
    const uint64_t valid = Bits(Within(low, 0xA1, 0xFE), Within(high, 0xA1, 0xFE));
    leads = RunLeads(highs);
    return (highs & ~valid) | (((leads << 1) & ~valid) >> 1);
  }
  MORVANE_AVX2 static void Segment(const Byte* from, Byte* o, int n, uint64_t kanji) {
    for (int k = 0;; k += 32) {
      const __m256i v = Load(from + k);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + k),
                          kanji != 0 ? _mm256_and_si256(v, _mm256_set1_epi8(0x7F)) : v);
      if (k + 32 >= n) break;
    }
  }
};

template <class Steps>
MORVANE_AVX2 [[gnu::flatten]] const Byte* PutJisWindowsAvx2(const Byte* p, const Byte* end,
                                                            Byte*& out, JisShiftState& state,
                                                            const JisSwitchBytes& switches) {
  return PutJisWindows<Steps>(p, end, out, state, switches);
}
#endif
#endif

// The JIS windows for a source of kind Source with the widest steps the processor has.
template <class Source, class Steps32>
const Byte* PutJisWindowsBulk(const Byte* p, const Byte* end, Byte*& out, JisShiftState& state,
                              const JisSwitchBytes& switches) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) return PutJisWindowsAvx2<Steps32>(p, end, out, state, switches);
#endif
#if defined(__SSE2__)
  return PutJisWindows<JisWindowSteps16<Source>>(p, end, out, state, switches);
#else
  static_cast<void>(end), static_cast<void>(out), static_cast<void>(state),
      static_cast<void>(switches);
  return p;
#endif
}

// How far the JIS-source windows read and write past where they are. A window reads the 64 bytes
// of its marks, the four bytes at a switch (a designation may begin in its last two bytes), and
// steps of 16 or 32 bytes of a segment from where it begins, 32 bytes at least (so up to 66 + 32
// bytes in all); it writes up to kJisOverwrite bytes past the output it keeps, the steps of its
// last segment.
constexpr ptrdiff_t kJisWindowRead = 112;
constexpr ptrdiff_t kJisWindowTake = 66;
constexpr int32_t kJisOverwrite = 32;

// The last byte from which the JIS input [begin, end) surely writes more than `bytes` bytes, or
// `begin` when it may write fewer. A byte writes one (in a character of one or two bytes, or
// two) unless it switches the state (a shift byte or a byte of a designation, which begins with
// ESC) or is a first half left pending at the end: so counted are the bytes other than ESC and the
// shift bytes that follow no ESC by one or two bytes, less one.
const Byte* JisSurelyWrites(const Byte* begin, const Byte* end, int32_t bytes) {
  int32_t count = 0;
  for (const Byte* q = end; q > begin;) {
    --q;
    const Byte b = *q;
    if (b == kEsc || b == kKanjiShift || b == kAsciiShift) continue;
    if (q - begin >= 1 && q[-1] == kEsc) continue;
    if (q - begin >= 2 && q[-2] == kEsc) continue;
    if (++count > bytes + 1) return q;
  }
  return begin;
}

#if defined(__SSE2__)
// The vector steps of the JIS-source windows, of sixteen bytes (SSE2) or 32 (AVX2). Marks gives
// the bytes ESC, 0x07 and 0x08 among the 64 at `p` and, to EUC-JP, the bytes 0xA1-0xDF in
// `kana`; Segment writes the `n` bytes at `from` (at least one step of them) as ASCII, unchanged,
// or as kanji (`kanji` 1), converted to Shift_JIS or EUC-JP, the code chosen without a branch, as
// the states of a text alternate.
struct JisSegments16 {
  template <bool kToEuc>
  static uint64_t Marks(const Byte* p, uint64_t& kana) {
    using Switches = ByteIsAny<kEsc, kKanjiShift, kAsciiShift>;
    if constexpr (kToEuc) {
      const auto [switches, high] = MarkBytesIf(p, p, p + 64, Switches{}, ByteIn{0xA1, 0xDF});
      kana = high;
      return switches;
    } else {
      kana = 0;
      return MarkBytesIf(p, p, p + 64, Switches{})[0];
    }
  }
  template <bool kToEuc>
  static void Segment(const Byte* from, Byte* o, int n, uint32_t kanji) {
    const __m128i inKanji = _mm_set1_epi8(static_cast<char>(-static_cast<int>(kanji)));
    auto step = [&](int k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
      const __m128i code =
          kToEuc ? _mm_set1_epi8(-128) : _mm_xor_si128(pair_lanes::JisToSjis(v), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k),
                       _mm_xor_si128(v, _mm_and_si128(inKanji, code)));
    };
    step(0);
    step(16);
    for (int k = 32; k < n; k += 16) step(k);
  }
};

#if MORVANE_HAVE_AVX2
struct JisSegments32 : AvxBytes {
  MORVANE_AVX2 static __m256i Switches(__m256i v) {
    const __m256i shift = _mm256_sub_epi8(v, _mm256_set1_epi8(kKanjiShift));  // 0 or 1
    const __m256i shifts = _mm256_cmpeq_epi8(_mm256_min_epu8(shift, _mm256_set1_epi8(1)), shift);
    return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(kEsc)), shifts);
  }
  template <bool kToEuc>
  MORVANE_AVX2 static uint64_t Marks(const Byte* p, uint64_t& kana) {
    const __m256i low = Load(p), high = Load(p + 32);
    kana = kToEuc ? Bits(Within(low, 0xA1, 0xDF), Within(high, 0xA1, 0xDF)) : 0;
    return Bits(Switches(low), Switches(high));
  }
  // JisToSjis of any two bytes, as pair_lanes::JisToSjis.
  MORVANE_AVX2 static __m256i JisToSjis(__m256i v) {
    auto lanes = reinterpret_cast<pair_lanes::Lanes16>(v);
    pair_lanes::JisToSjisLanes<pair_lanes::Lanes16, pair_lanes::UnsignedLanes16>(lanes);
    return reinterpret_cast<__m256i>(lanes);
  }
  template <bool kToEuc>
  MORVANE_AVX2 static void Segment(const Byte* from, Byte* o, int n, uint32_t kanji) {
    const __m256i inKanji = _mm256_set1_epi8(static_cast<char>(-static_cast<int>(kanji)));
    for (int k = 0;; k += 32) {
      const __m256i v = Load(from + k);
      const __m256i code = kToEuc ? _mm256_set1_epi8(-128) : _mm256_xor_si256(JisToSjis(v), v);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + k),
                          _mm256_xor_si256(v, _mm256_and_si256(inKanji, code)));
      if (k + 32 >= n) break;
    }
  }
};
#endif

// The designations that the JIS-source windows take, as the first four bytes at an ESC read as a
// little-endian word, without the fourth.
constexpr uint32_t kDesignation = 0xFFFFFF;
constexpr uint32_t kKanjiDesignation = kEsc | '$' << 8 | 'B' << 16;
constexpr uint32_t kKanji1978Designation = kEsc | '$' << 8 | '@' << 16;
constexpr uint32_t kAsciiDesignation = kEsc | '(' << 8 | 'B' << 16;
constexpr uint32_t kRomanDesignation = kEsc | '(' << 8 | 'J' << 16;

// Converts JIS code from `p` on (`state` ASCII or kanji, no first half pending), 64 bytes a
// window, while the window starts at or before `last`: the marks of a window tell where it may
// switch the state (its ESC and shift bytes), and each segment between the switches is written by
// Segments::Segment. The windows take the designations of kanji and ASCII (ESC $ B, ESC $ @,
// ESC ( B, ESC ( J) and the shift bytes, and stop before any other ESC, before a byte 0xA1-0xDF
// to EUC-JP (which it writes as two), and before the last byte of a kanji segment of odd length
// that a switch ends, whose first half would pend; a kanji segment of odd length that the window
// ends goes on in the next. Without room checks only; what a window writes past the output it
// keeps (up to kJisOverwrite bytes) must be written over by the caller.
template <bool kToEuc, class Segments>
[[gnu::always_inline]] inline const Byte* PutJisSourceWindows(const Byte* p, const Byte* last,
                                                              Byte*& out, JisShiftState& state) {
  Byte* o = out;
  uint32_t kanji = state == kShiftKanji ? 1 : 0;
  while (p <= last) {
    uint64_t kana;
    uint64_t switches = Segments::template Marks<kToEuc>(p, kana);
    int w = kana != 0 ? std::countr_zero(kana) : 64;  // where the window ends
    if (w < 64) switches &= (uint64_t{1} << w) - 1;
    int at = 0;  // where the segment begins
    for (; switches != 0; switches &= switches - 1) {
      const int t = std::countr_zero(switches);
      const int n = t - at;
      if ((kanji & static_cast<uint32_t>(n) & 1) != 0) {
        w = t;  // the last segment, less its last byte
        break;
      }
      uint32_t word;
      std::memcpy(&word, p + t, 4);
      const uint32_t key = word & kDesignation;
      uint32_t next;
      if ((word & 0xFF) != kEsc) {
        next = (word & 0xFF) == kKanjiShift ? 1 : 0;
      } else {
        const uint32_t toKanji = key == kKanjiDesignation ? 1 : 0;
        const uint32_t toggle = key == kKanji1978Designation ? 1 : 0;
        const uint32_t toAscii = key == kAsciiDesignation || key == kRomanDesignation ? 1 : 0;
        if ((toKanji | toggle | toAscii) == 0) {
          w = t;
          break;
        }
        // The 1978 kanji designation met a second time in a row returns to ASCII.
        next = toKanji | (toggle & (kanji ^ 1));
      }
      Segments::template Segment<kToEuc>(p + at, o, n, kanji);
      o += n;
      kanji = next;
      at = t + ((word & 0xFF) == kEsc ? 3 : 1);
    }
    // The last segment, which the window or a stop ends; a designation in the last two bytes
    // ends past the window.
    int n = w > at ? w - at : 0;
    n -= static_cast<int>(kanji & static_cast<uint32_t>(n) & 1);
    Segments::template Segment<kToEuc>(p + at, o, n, kanji);
    o += n;
    p += at + n;
    if (w < 64 || switches != 0) break;
  }
  state = kanji != 0 ? kShiftKanji : kShiftAscii;
  out = o;
  return p;
}

#if MORVANE_HAVE_AVX2
template <bool kToEuc>
MORVANE_AVX2 [[gnu::flatten]] const Byte* PutJisSourceWindowsAvx2(const Byte* p, const Byte* last,
                                                                  Byte*& out,
                                                                  JisShiftState& state) {
  return PutJisSourceWindows<kToEuc, JisSegments32>(p, last, out, state);
}
#endif
#endif

// The JIS-source windows with the widest steps the processor has.
template <bool kToEuc>
const Byte* PutJisSourceBulk(const Byte* p, const Byte* last, Byte*& out, JisShiftState& state) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) return PutJisSourceWindowsAvx2<kToEuc>(p, last, out, state);
#endif
#if defined(__SSE2__)
  return PutJisSourceWindows<kToEuc, JisSegments16>(p, last, out, state);
#else
  static_cast<void>(last), static_cast<void>(out), static_cast<void>(state);
  return p;
#endif
}

// The line loops. Each takes runs of ASCII and of two-byte characters whole and every other byte
// one at a time; `c` holds the state and the pending lead byte in locals, since a byte store
// could otherwise change them as far as the compiler knows.

template <bool kChecked>
int SjisLoop(const Byte* p, const Byte* const end, OutputCursor<kChecked> out, int32_t mode,
             CodeCarry c) {
  auto full = [&] { return c.Finish(out, ResultCodeOutputFull); };
  // To EUC-JP the runs take ASCII as well, which no state change marks in the output; the state
  // is then that of the last character taken.
  auto mixedRun = [&](const Byte* from) {
    const Byte* const stop = PutPairs(out, from, end, SjisPairs<true, kAnyPlain>{});
    if (stop != from) c.state = stop[-2] < 0x80 ? kShiftAscii : kShiftKanji;
    return stop;
  };
  while (p < end) {
    if (!kChecked && mode != 121 && c.lead == 0 && c.state != kShiftKana) {
      Byte* o = out.At();
      p = PutJisWindowsBulk<SjisWindow, SjisWindowSteps32>(
          p, end, o, c.state, mode == 123 ? kShiftSwitches : kEscapeSwitches);
      out.MoveTo(o);
    }
    const Byte b = *p;
    if (c.lead == 0 && b < 0x80) {
      // A run of one-byte characters written unchanged; those that do not fit are skipped.
      p = PutAsciiRun(out, p, end, mode, c.state);
      if (p == nullptr) return full();
      if (kChecked) p = FindRunEnd(p, end, SevenBit{}, SevenBit{});
      continue;
    }
    if (c.lead == 0 && end - p >= 2 && SjisPairToJis(b, p[1]) < kNotSjisPair) {
      if (c.state != kShiftKanji) {
        if (!WriteToKanji(out, mode, 122, 123)) return full();
        c.state = kShiftKanji;
      }
      const Byte* const stop =
          mode == 121 ? mixedRun(p) : PutPairs(out, p, end, SjisPairs<false>{});
      if (stop != p) {
        p = stop;
        continue;
      }
      // No room for the pair: its lead byte is taken below, and the trail byte stops the line.
    }
    ++p;
    if (c.lead != 0 && IsSjisTrail(b)) {
      int32_t code = SjisToJis(c.lead | b);
      if (mode == 121) code = JisToEuc(code);
      if (!out.TryPutCode(code)) return full();
      c.lead = 0;
      continue;
    }
    if (c.lead == 0 && IsSjisLead(b)) {
      if (c.state != kShiftKanji) {
        if (!WriteToKanji(out, mode, 122, 123)) return full();
        c.state = kShiftKanji;
      }
      c.lead = b << 8;
      continue;
    }
    // A one-byte character (a pending lead byte stays pending).
    if (mode == 121) {
      if (IsHalfWidthKana(b)) {
        // A katakana skipped for want of room ends the output: a later one-byte character
        // would otherwise fit where it did not, and leave a gap in the line.
        if (!out.TryPutCode((kEucKanaPrefix << 8) | b)) out.Close();
      } else {
        out.TryPut(b);
      }
      c.state = kShiftAscii;
    } else if (mode == 122 && IsHalfWidthKana(b)) {
      if (c.state != kShiftKana) {
        if (!out.TryPutBytes(kToKana, 3)) return full();
        c.state = kShiftKana;
      }
      out.TryPut(b & 0x7F);
    } else {
      if (!ReturnToAscii(out, mode, c.state)) return full();
      out.TryPut(b & 0x7F);
    }
  }
  if (c.lead == 0 && !ReturnToAscii(out, mode, c.state)) return full();
  return c.Finish(out, ResultOk);
}

template <bool kChecked>
int EucLoop(const Byte* p, const Byte* const end, OutputCursor<kChecked> out, int32_t mode,
            CodeCarry c) {
  auto full = [&] { return c.Finish(out, ResultCodeOutputFull); };
  // To Shift_JIS the runs take ASCII as well, as in SjisLoop.
  auto mixedRun = [&](const Byte* from) {
    // Mixed blocks stop on a character, whose last byte is from 0x80 up only in a kanji.
    const Byte* stop = PutMixedRun<EucToSjisMixed<false>>(out, from, end);
    if (stop != from) c.state = stop[-1] < 0x80 ? kShiftAscii : kShiftKanji;
    const Byte* const mixed = stop;
    stop = PutPairs(out, stop, end, EucToSjisPairs<kAnyPlain>{});
    if (stop != mixed) c.state = stop[-2] < 0x80 ? kShiftAscii : kShiftKanji;
    return stop;
  };
  while (p < end) {
    if (!kChecked && mode != 124 && c.lead == 0 && c.state != kShiftKana) {
      Byte* o = out.At();
      p = PutJisWindowsBulk<EucWindow, EucWindowSteps32>(
          p, end, o, c.state, mode == 126 ? kShiftSwitches : kEscapeSwitches);
      out.MoveTo(o);
    }
    const Byte b = *p;
    if (c.lead == 0 && b < 0x80) {
      p = PutAsciiRun(out, p, end, mode, c.state);
      if (p == nullptr || (kChecked && p < end && *p < 0x80)) return full();
      continue;
    }
    if (c.lead == 0 && end - p >= 2 && EucPairToSjis(b, p[1]) < kNotSjisPair) {
      if (c.state != kShiftKanji) {
        if (!WriteToKanji(out, mode, 125, 126)) return full();
        c.state = kShiftKanji;
      }
      // To JIS: the same pairs, with 0x80 taken from both bytes.
      const Byte* const stop = mode == 124 ? mixedRun(p) : PutPairs(out, p, end, EucToJisPairs{});
      if (stop != p) {
        p = stop;
        continue;
      }
    }
    ++p;
    if (c.lead != 0) {
      // The trail byte is taken on all its bits; after 0x8E, or before a trail byte below 0x80,
      // the value is a single byte.
      const int32_t v = EucToJis(c.lead | b);
      if (v > 0xFF) {
        if (!out.TryPutCode(mode == 124 ? JisToSjis(v) : v)) return full();
      } else if (!out.TryPut(mode == 125 ? v & 0x7F : v & 0xFF)) {
        return full();
      }
      c.lead = 0;
      // An LF taken as a second half ends its line all the same: the state returns to ASCII as
      // at the end of a line, so that a block of lines gives what the lines one at a time give.
      if (b == '\n' && !ReturnToAscii(out, mode, c.state)) return full();
      continue;
    }
    if (b > 0x80) {
      const JisShiftState wanted = b == kEucKanaPrefix ? kShiftKana : kShiftKanji;
      if (c.state != wanted) {
        if (mode == 125) {
          if (!out.TryPutBytes(wanted == kShiftKanji ? kToKanji : kToKana, 3)) return full();
        } else if (mode == 126 && (wanted == kShiftKanji || c.state == kShiftKanji)) {
          // Half-width katakana follow as 8-bit bytes, outside the kanji set.
          if (!out.TryPut(wanted == kShiftKanji ? kKanjiShift : kAsciiShift)) return full();
        }
        c.state = wanted;
      }
      c.lead = b << 8;
      continue;
    }
    if (!ReturnToAscii(out, mode, c.state)) return full();
    if (!out.TryPut(b)) return full();
  }
  if (c.lead == 0 && !ReturnToAscii(out, mode, c.state)) return full();
  return c.Finish(out, ResultOk);
}

template <bool kChecked>
int JisLoop(const Byte* p, const Byte* const end, OutputCursor<kChecked> out, int32_t mode,
            CodeCarry c) {
  auto full = [&] { return c.Finish(out, ResultCodeOutputFull); };
  // Without room checks the windows take the bulk of the line: they start while they can read
  // their bytes and the rest of the line surely writes over what they write past their output.
  const Byte* windowsEnd = p;
  if (!kChecked && end - p >= kJisWindowRead + 64) {
    const ptrdiff_t starts = std::min(JisSurelyWrites(p, end, kJisOverwrite) - p - kJisWindowTake,
                                      end - p - kJisWindowRead);
    if (starts > 0) windowsEnd = p + starts;
  }
  while (p < end) {
    if (!kChecked && c.lead == 0 && c.state != kShiftKana && p < windowsEnd) {
      Byte* o = out.At();
      p = mode == 127 ? PutJisSourceBulk<false>(p, windowsEnd - 1, o, c.state)
                      : PutJisSourceBulk<true>(p, windowsEnd - 1, o, c.state);
      out.MoveTo(o);
    }
    // Tested as two values, not as the two adjacent fields that the compiler would otherwise read
    // as one wider word, just after storing them one at a time.
    const JisShiftState state = c.state;
    const JisPendingLead lead = c.lead;
    if (state == kShiftKanji && lead == 0) {
      // Pairs of bytes that switch nothing; the byte after them is taken below.
      p = mode == 127 ? PutPairs(out, p, end, JisPairs<false>{})
                      : PutPairs(out, p, end, JisPairs<true>{});
      if (p == end) break;
    }
    const Byte b = *p;
    if (c.state == kShiftAscii && !JisAscii{}(p)) {
      p = out.CopyRunInWords(p, end, JisAscii{}, JisAscii{});
      if (kChecked && p < end && !JisAscii{}(p)) return full();
      continue;
    }
    if (b == kEsc && end - p > 2) {
      // A designation is read only when it lies whole within the line.
      const JisShiftState next = Designation(p, c.state);
      if (next >= 0) {
        c.state = next;
        p += 3;
        continue;
      }
    }
    ++p;
    if (b == kKanjiShift || b == kAsciiShift) {
      c.state = b == kKanjiShift ? kShiftKanji : kShiftAscii;
      continue;
    }
    if (c.state == kShiftKanji) {
      // Every other byte, a line end included, is half of a two-byte character. A first half of
      // 0x00 is held as kNulLeadPending, so that the halves stay paired.
      if (c.lead == 0) {
        c.lead = b != 0 ? b << 8 : kNulLeadPending;
        continue;
      }
      const int32_t code = (c.lead & 0xFF00) | b;
      if (!out.TryPutCode(mode == 127 ? JisToSjis(code) : JisToEuc(code))) return full();
      c.lead = 0;
    } else if (c.state == kShiftKana) {
      if (mode == 127 ? !out.TryPut(b | 0x80) : !out.TryPutCode((kEucKanaPrefix << 8) | b | 0x80))
        return full();
    } else if (mode == 128 && IsHalfWidthKana(b)) {
      if (!out.TryPutCode((kEucKanaPrefix << 8) | b)) return full();
    } else if (!out.TryPut(b)) {
      return full();
    }
  }
  return c.Finish(out, ResultOk);
}

// Checks the arguments of a line worker and runs its loop, without room checks when the whole
// line surely fits.
template <int (*kUnchecked)(const Byte*, const Byte*, OutputCursor<false>, int32_t, CodeCarry),
          int (*kChecked)(const Byte*, const Byte*, OutputCursor<true>, int32_t, CodeCarry)>
int RunLine(const Byte* input, int32_t length, Byte* output, int32_t& produced, int32_t mode,
            JisShiftState& shift, JisPendingLead& pendingLead, int32_t firstMode,
            int32_t lastMode) {
  if (BadArguments(input, length, output, produced, mode, firstMode, lastMode))
    return RefuseArguments(produced);
  const CodeCarry carry{shift, pendingLead, produced, shift, pendingLead};
  if (LineFits(produced, length))
    return kUnchecked(input, input + length, CodeOutput<false>(output, produced), mode, carry);
  return kChecked(input, input + length, CodeOutput<true>(output, produced), mode, carry);
}

}  // namespace

int ConvertFromSjisLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                        int32_t mode, JisShiftState& shift, JisPendingLead& pendingLead) {
  return RunLine<SjisLoop<false>, SjisLoop<true>>(input, length, output, produced, mode, shift,
                                                  pendingLead, 121, 123);
}

int ConvertFromEucLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                       int32_t mode, JisShiftState& shift, JisPendingLead& pendingLead) {
  return RunLine<EucLoop<false>, EucLoop<true>>(input, length, output, produced, mode, shift,
                                                pendingLead, 124, 126);
}

int ConvertFromJisLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                       int32_t mode, JisShiftState& shift, JisPendingLead& pendingLead) {
  return RunLine<JisLoop<false>, JisLoop<true>>(input, length, output, produced, mode, shift,
                                                pendingLead, 127, 128);
}

int CloseShiftState(Byte* output, int32_t& produced, int32_t mode, JisShiftState& shift,
                    JisPendingLead& pendingLead) {
  if (output == nullptr || produced < 0 || mode < 121 || mode > 128)
    return RefuseArguments(produced);
  auto out = CodeOutput<true>(output, produced);
  CodeCarry carry{shift, pendingLead, produced, shift, pendingLead};
  if (!ReturnToAscii(out, mode, carry.state)) return carry.Finish(out, ResultCodeOutputFull);
  carry.lead = 0;
  return carry.Finish(out, ResultOk);
}

int ConvertCodeSet(const char* source, const char* destination, int32_t mode) {
  auto* worker = mode <= 123   ? ConvertFromSjisLine
                 : mode <= 126 ? ConvertFromEucLine
                               : ConvertFromJisLine;
  JisShiftState shift = kShiftAscii;
  JisPendingLead pendingLead = 0;
  // An LF returns the escape and shift-byte forms to ASCII (from EUC-JP also where it is the
  // second half of a character), so several lines can go in one call.
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    TransformLines(
        pair, kCodeSetCapacity,
        [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
          worker(line, length, output, produced, mode, shift, pendingLead);
        },
        LineCalls::ManyLines);
    Byte tail[4];
    int32_t produced = sizeof tail;
    CloseShiftState(tail, produced, mode, shift, pendingLead);
    pair.out.Write(tail, static_cast<size_t>(produced));
  });
}

}  // namespace morvane
