#include "unicode/codecs.h"

#include <array>
#include <bit>

#include "core/byte_runs.h"
#include "core/simd.h"
#include "unicode/jis_tables.h"

namespace morvane::unicode {
namespace {

constexpr int kEnd = -1;  // the end of the stream, as a byte

constexpr bool InRange(int b, int low, int high) {
  return b >= low && b <= high;
}

// Writes a code point below U+10000 as UTF-8 (decoders write nothing else).
[[gnu::always_inline]] inline Byte* PutUtf8(Byte* out, uint32_t cp) {
  if (cp < 0x80) {
    *out = static_cast<Byte>(cp);
    return out + 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<Byte>(0xC0 | cp >> 6);
    out[1] = static_cast<Byte>(0x80 | (cp & 0x3F));
    return out + 2;
  }
  out[0] = static_cast<Byte>(0xE0 | cp >> 12);
  out[1] = static_cast<Byte>(0x80 | (cp >> 6 & 0x3F));
  out[2] = static_cast<Byte>(0x80 | (cp & 0x3F));
  return out + 3;
}

void Record(CodingErrors& errors, int64_t at, int32_t length, size_t output, char32_t cp = 0) {
  if (errors.count++ == 0) {
    errors.firstOffset = at;
    errors.firstLength = length;
    errors.firstOutput = output;
    errors.firstCharacter = cp;
  }
}

// A decoder error: U+FFFD, recorded.
inline void Replace(Byte*& out, Byte* outStart, CodingErrors& errors, int64_t at, int32_t length) {
  Record(errors, at, length, static_cast<size_t>(out - outStart));
  out = PutUtf8(out, 0xFFFD);
}

// Copies the ASCII bytes from `p` on; returns the end of the run.
[[gnu::always_inline]] inline const Byte* CopyAscii(const Byte* p, const Byte* end, Byte*& out) {
  const Byte* stop = CopyRun(
      p, end, out, [](uint64_t word) { return word & kByteHighs; },
      [](const Byte* at) { return *at >= 0x80; });
  out += stop - p;
  return stop;
}

// CopyAscii for an output with room for eight bytes past the run (as a decoder's or an
// encoder's room leaves at any place before the end of its input), and the same for the bytes
// that ISO-2022-JP writes as they are in its ASCII state (all ASCII but ESC, SO and SI).
[[gnu::always_inline]] inline const Byte* CopyAsciiWide(const Byte* p, const Byte* end,
                                                        Byte*& out) {
  const Byte* stop = CopyRunWide(p, end, out, SevenBitStops<>(), SevenBitStops<>());
  out += stop - p;
  return stop;
}
[[gnu::always_inline]] inline const Byte* CopyJisAsciiWide(const Byte* p, const Byte* end,
                                                           Byte*& out) {
  const SevenBitStops<0x1B, 0x0E, 0x0F> stops;
  const Byte* stop = CopyRunWide(p, end, out, stops, stops);
  out += stop - p;
  return stop;
}

// CopyJisAsciiWide sixteen bytes a step while sixteen are left (storing them whole, as the room
// of a decoder allows), then a word a step.
[[gnu::always_inline]] inline const Byte* CopyJisAsciiRun(const Byte* p, const Byte* end,
                                                          Byte*& out) {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16, out += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    if (const unsigned stops =
            static_cast<unsigned>(_mm_movemask_epi8(v)) | BytesAnyOf16<0x1B, 0x0E, 0x0F>(v)) {
      const int n = __builtin_ctz(stops);
      out += n;
      return p + n;
    }
  }
#endif
  return CopyJisAsciiWide(p, end, out);
}

// Shift_JIS pointers: the lead byte's first pointer, and the trail byte's place in its row;
// kNone for a byte that is not a lead or trail, so that a sum with it is past every pointer.
constexpr uint16_t kNone = 0x4000;
static_assert(jis::kJis0208Size <= kNone);
constexpr std::array<uint16_t, 256> kSjisLeadBase = [] {
  std::array<uint16_t, 256> base{};
  for (int b = 0; b < 256; ++b)
    base[b] = InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC)
                  ? static_cast<uint16_t>((b - (b < 0xA0 ? 0x81 : 0xC1)) * 188)
                  : kNone;
  return base;
}();
constexpr std::array<uint16_t, 256> kSjisTrail = [] {
  std::array<uint16_t, 256> trail{};
  for (int b = 0; b < 256; ++b)
    trail[b] = InRange(b, 0x40, 0x7E)   ? static_cast<uint16_t>(b - 0x40)
               : InRange(b, 0x80, 0xFC) ? static_cast<uint16_t>(b - 0x41)
                                        : kNone;
  return trail;
}();

constexpr bool IsSjisLead(int b) {
  return InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC);
}

// The UTF-8 entry (see jis_tables.h) of a Shift_JIS pair, or 0 when the pair has none. The
// entries of pointers 8836 to 10715 are the user-defined characters U+E000 to U+E757.
[[gnu::always_inline]] inline uint32_t SjisPair(Byte lead, Byte trail) {
  const uint32_t pointer = static_cast<uint32_t>(kSjisLeadBase[lead]) + kSjisTrail[trail];
  return pointer < jis::kJis0208Size ? jis::kJis0208Utf8[pointer] : 0;
}

// Writes a UTF-8 entry: four bytes stored, its count kept (the room of MaxDecodedLength allows
// the one byte past).
[[gnu::always_inline]] inline Byte* PutEntry(Byte* out, uint32_t entry) {
  const uint32_t bytes = std::endian::native == std::endian::little
                             ? entry
                             : __builtin_bswap32(entry) >> 8;  // the same bytes, in order
  __builtin_memcpy(out, &bytes, 4);
  return out + (entry >> 24);
}

// Half-width katakana U+FF61 + index, three bytes of UTF-8.
[[gnu::always_inline]] inline Byte* PutKana(Byte* out, int index) {
  const uint32_t cp = 0xFF61u + static_cast<uint32_t>(index);
  out[0] = 0xEF;
  out[1] = static_cast<Byte>(0x80 | (cp >> 6 & 0x3F));
  out[2] = static_cast<Byte>(0x80 | (cp & 0x3F));
  return out + 3;
}

// ---- blocks of 64 bytes ----
//
// The bulk of a text goes through the codecs 64 bytes at a time: a mask (bit i for byte i) marks
// where the characters of the block start, and each start is converted without a branch on its
// kind. A block with anything out of the ordinary (an error, a rare form) is left to the byte
// loops, which then go on from its start.
constexpr ptrdiff_t kBlockBytes = 64;

// Bit i set where p[i] (i < 64) is in [low, high].
[[gnu::always_inline]] inline uint64_t RangeMask(const Byte* p, Byte low, Byte high) {
#if MORVANE_HAVE_AVX2 && defined(__SSE2__)
  const __m128i base = _mm_set1_epi8(static_cast<char>(low));
  const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
  uint64_t mask = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), base);
    const __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(v, span), v);
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(in))) << i;
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i)
    mask |= static_cast<uint64_t>(static_cast<Byte>(p[i] - low) <= high - low) << i;
  return mask;
#endif
}

// Bit i set where p[i] (i < 64) has its high bit set.
[[gnu::always_inline]] inline uint64_t HighMask(const Byte* p) {
#if MORVANE_HAVE_AVX2 && defined(__SSE2__)
  uint64_t mask = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(v))) << i;
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(p[i] >> 7) << i;
  return mask;
#endif
}

// Of the bytes marked in `leads` (byte 0 starts a character, and a marked byte at a start is the
// first of two), those that start a two-byte character: the first, third, fifth ... of each run
// of marked bytes, since the byte after an unmarked one always starts a character. Bit 63 set
// means the character's second byte is the first byte after the block.
constexpr uint64_t PairStarts(uint64_t leads) {
  constexpr uint64_t kEven = 0x5555555555555555ull;
  const uint64_t runStarts = leads & ~(leads << 1);
  // Adding a run's first bit clears the whole run: so are the runs that start at even bits found.
  const uint64_t evenRuns = leads & ~(leads + (runStarts & kEven));
  return (evenRuns & kEven) | (leads & ~evenRuns & ~kEven);
}
static_assert(PairStarts(0b0110) == 0b0010);
static_assert(PairStarts(0b0111) == 0b0101);
static_assert(PairStarts(0b1101'1011) == 0b0100'1001);
static_assert(PairStarts(0xC000000000000000ull) == 0x4000000000000000ull);

// The UTF-8 entry (as in jis_tables.h) of a code point below U+10000.
constexpr uint32_t Utf8Entry(uint32_t cp) {
  if (cp < 0x80) return cp | 1u << 24;
  if (cp < 0x800) return (0xC0 | cp >> 6) | (0x80 | (cp & 0x3F)) << 8 | 2u << 24;
  return (0xE0 | cp >> 12) | (0x80 | (cp >> 6 & 0x3F)) << 8 | (0x80 | (cp & 0x3F)) << 16 | 3u << 24;
}

// The UTF-8 entries of half-width katakana bytes 0xA1-0xDF, 0 for every other byte.
constexpr std::array<uint32_t, 256> kKanaEntry = [] {
  std::array<uint32_t, 256> entry{};
  for (uint32_t b = 0xA1; b <= 0xDF; ++b) entry[b] = Utf8Entry(0xFF61 + b - 0xA1);
  return entry;
}();

// A table of 65536 entries built once (the first time a codec needs it) from the index tables.
template <class T>
struct IndexTable {
  // Fills every entry with fill(index), in place: the table is too big for a copy on a stack.
  template <class Fill>
  explicit IndexTable(Fill fill) {
    for (uint32_t i = 0; i < 65536; ++i) at[i] = static_cast<T>(fill(i));
  }
  T at[65536];
};

// The index of the start tables for the two bytes at `c`: the two bytes as they lie in memory,
// read as one 16-bit number (so that reading it is one load).
[[gnu::always_inline]] inline uint16_t StartIndex(const Byte* c) {
  uint16_t index;
  __builtin_memcpy(&index, c, 2);
  return index;
}

// The two bytes whose StartIndex is `index`: b first.
[[gnu::always_inline]] inline void BytesOfIndex(uint32_t index, uint32_t& b, uint32_t& t) {
  const auto half = static_cast<uint16_t>(index);
  Byte bytes[2];
  __builtin_memcpy(bytes, &half, 2);
  b = bytes[0];
  t = bytes[1];
}

// What a block decoder writes for the character, or the two ASCII bytes, that begin with the
// bytes b, t: entries of UTF-8 indexed by StartIndex of the two (0 for an error, or a form the
// byte loops take), from `entry(b, t)` for a character. Two ASCII bytes in a row are one entry of
// two bytes, so that the blocks take ASCII two bytes at a time.
template <class Entry>
[[gnu::always_inline]] inline auto StartEntries(Entry entry) {
  return [entry](uint32_t index) {
    uint32_t b, t;
    BytesOfIndex(index, b, t);
    return b < 0x80 && t < 0x80 ? b | t << 8 | 2u << 24 : entry(b, t);
  };
}

// Of the bytes from 0x80 up, 0x80 and 0xFD-0xFF have no entry (the blocks take them for lead
// bytes); the half-width katakana have theirs.
const uint32_t* SjisStarts() {
  static const IndexTable<uint32_t> table(StartEntries([](uint32_t b, uint32_t t) {
    if (IsSjisLead(static_cast<int>(b)))
      return SjisPair(static_cast<Byte>(b), static_cast<Byte>(t));
    return b < 0x80 ? Utf8Entry(b) : kKanaEntry[b];
  }));
  return table.at;
}

const uint32_t* EucStarts() {
  static const IndexTable<uint32_t> table(StartEntries([](uint32_t b, uint32_t t) -> uint32_t {
    if (b < 0x80) return Utf8Entry(b);
    if (b == 0x8E) return kKanaEntry[t];
    if (InRange(static_cast<int>(b), 0xA1, 0xFE) && InRange(static_cast<int>(t), 0xA1, 0xFE))
      return jis::kJis0208Utf8[(b - 0xA1) * 94 + t - 0xA1];
    return 0;
  }));
  return table.at;
}

// The UTF-8 entries of ISO-2022-JP's JIS X 0208 pairs, indexed by StartIndex as the start
// tables are; 0 for none.
const uint32_t* JisPairs() {
  static const IndexTable<uint32_t> table([](uint32_t index) -> uint32_t {
    uint32_t b, t;
    BytesOfIndex(index, b, t);
    if (!InRange(static_cast<int>(b), 0x21, 0x7E) || !InRange(static_cast<int>(t), 0x21, 0x7E))
      return 0;
    return jis::kJis0208Utf8[(b - 0x21) * 94 + t - 0x21];
  });
  return table.at;
}

// Bit i set where p[i] (i < 64) is ASCII and so is the byte after it (p[64] included).
[[gnu::always_inline]] inline uint64_t AsciiPairs(const Byte* p, uint64_t high) {
  const uint64_t ascii = ~high;
  return ascii & (ascii >> 1 | static_cast<uint64_t>(p[64] < 0x80) << 63);
}

// Converts 64-byte blocks from `p` (a character's start) on while each holds only characters
// that `starts` has entries for, and more than a block is left. `twoByte(p)` marks the bytes of
// a block that begin an entry of two source bytes where they begin one (lead bytes, and ASCII
// bytes before ASCII). Returns the end of the blocks converted.
template <class TwoByte>
[[gnu::always_inline]] inline const Byte* DecodeBlocks(const Byte* p, const Byte* end, Byte*& o,
                                                       const uint32_t* starts, TwoByte twoByte) {
  Byte* w = o;
  while (end - p > kBlockBytes) {
    const uint64_t pairs = PairStarts(twoByte(p));
    Byte* v = w;
    uint32_t missing = 0;  // the high bit is set after an entry 0
    for (uint64_t at = ~(pairs << 1); at != 0; at &= at - 1) {
      const uint32_t e = starts[StartIndex(p + static_cast<unsigned>(std::countr_zero(at)))];
      missing |= e - 1;
      v = PutEntry(v, e);
    }
    if (missing >> 31 != 0) break;
    w = v;
    p += kBlockBytes + (pairs >> 63);
  }
  o = w;
  return p;
}

#if MORVANE_HAVE_AVX2
// True when the processor has AVX2 and the bit instructions (BMI1, BMI2) that come with it.
bool HaveAvx2Bmi() {
  static const bool have =
      HaveAvx2() && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return have;
}

// DecodeBlocks built for those processors: the same loop, with the lowest set bit of a mask
// found and cleared in one instruction each, and the masks made by VEX instructions.
template <class TwoByte>
[[gnu::target("avx2,bmi,bmi2")]] const Byte* DecodeBlocksAvx2(const Byte* p, const Byte* end,
                                                              Byte*& o, const uint32_t* starts,
                                                              TwoByte twoByte) {
  return DecodeBlocks(p, end, o, starts, twoByte);
}
#endif

// DecodeBlocks, built for the processor that runs it.
template <class TwoByte>
[[gnu::always_inline]] inline const Byte* DecodeBlocksHere(const Byte* p, const Byte* end, Byte*& o,
                                                           const uint32_t* starts,
                                                           TwoByte twoByte) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2Bmi()) return DecodeBlocksAvx2(p, end, o, starts, twoByte);
#endif
  return DecodeBlocks(p, end, o, starts, twoByte);
}

// The loop of every decoder: `fast(p, end, o)` converts what it can at p in bulk (ASCII runs,
// whole characters without errors) and returns the bytes it used, 0 for none; every other byte
// goes through `step(byte, at, o)`, the standard's decoder for one byte, which returns 0 when it
// put the byte back to be read again.
template <class Fast, class Step>
[[gnu::always_inline]] inline size_t DecodeLoop(const Byte* in, size_t n, Byte* out,
                                                int64_t& offset, Fast fast, Step step) {
  const Byte* p = in;
  const Byte* const end = in + n;
  Byte* o = out;
  while (p < end) {
    if (const size_t used = fast(p, end, o)) {
      p += used;
      continue;
    }
    p += step(*p, offset + (p - in), o);
  }
  offset += static_cast<int64_t>(n);
  return static_cast<size_t>(o - out);
}

}  // namespace

// ---- Shift_JIS decoder ----

int ShiftJisDecoder::Step(int byte, int64_t at, Byte*& out, Byte* outStart, CodingErrors& errors) {
  if (lead_ != 0) {
    const Byte lead = lead_;
    lead_ = 0;
    if (byte == kEnd) {
      Replace(out, outStart, errors, leadOffset_, 1);
      return 1;
    }
    if (const uint32_t entry = SjisPair(lead, static_cast<Byte>(byte))) {
      out = PutEntry(out, entry);
      return 1;
    }
    // An ASCII byte after a lead is read again on its own.
    const bool ascii = byte < 0x80;
    Replace(out, outStart, errors, leadOffset_, ascii ? 1 : 2);
    return ascii ? 0 : 1;
  }
  if (byte == kEnd) return 1;
  if (byte < 0x80 || byte == 0x80) {
    out = PutUtf8(out, static_cast<uint32_t>(byte));
  } else if (InRange(byte, 0xA1, 0xDF)) {
    out = PutKana(out, byte - 0xA1);
  } else if (IsSjisLead(byte)) {
    lead_ = static_cast<Byte>(byte);
    leadOffset_ = at;
  } else {
    Replace(out, outStart, errors, at, 1);
  }
  return 1;
}

size_t ShiftJisDecoder::Decode(const Byte* in, size_t n, Byte* out, CodingErrors& errors) {
  return DecodeLoop(
      in, n, out, offset_,
      [this](const Byte* p, const Byte* end, Byte*& o) -> size_t {
        if (lead_ != 0) return 0;
        const Byte* const start = p;
        Byte* w = o;
        for (;;) {
          p = DecodeBlocksHere(p, end, w, SjisStarts(), [](const Byte* b) {
            // Every byte from 0x80 up but the half-width katakana (and 0xA0) counts as a lead
            // byte here: the start table has no entry for 0x80 and 0xFD-0xFF, which as leads
            // leave their blocks to the byte loops.
            const uint64_t high = HighMask(b);
            return (high & ~RangeMask(b, 0xA0, 0xDF)) | AsciiPairs(b, high);
          });
          // A block that the blocks left, or the end of the input, byte by byte.
          const Byte* const limit = end - p > kBlockBytes ? p + kBlockBytes : end;
          while (p < limit) {
            const Byte b = *p;
            if (b < 0x80) {
              p = CopyAscii(p, end, w);
            } else if (InRange(b, 0xA1, 0xDF)) {
              w = PutKana(w, b - 0xA1);
              ++p;
            } else {
              if (end - p < 2) break;
              const uint32_t entry = SjisPair(b, p[1]);
              if (entry == 0) break;
              w = PutEntry(w, entry);
              p += 2;
            }
          }
          if (p < limit || p >= end) break;
        }
        o = w;
        return static_cast<size_t>(p - start);
      },
      [&](int byte, int64_t at, Byte*& o) { return Step(byte, at, o, out, errors); });
}

size_t ShiftJisDecoder::Finish(Byte* out, CodingErrors& errors) {
  Byte* o = out;
  Step(kEnd, offset_, o, out, errors);
  return static_cast<size_t>(o - out);
}

// ---- EUC-JP decoder ----

int EucJpDecoder::Step(int byte, int64_t at, Byte*& out, Byte* outStart, CodingErrors& errors) {
  if (lead_ != 0 && byte == kEnd) {
    lead_ = 0;
    jis0212_ = false;
    Replace(out, outStart, errors, leadOffset_, static_cast<int32_t>(at - leadOffset_));
    return 1;
  }
  if (byte == kEnd) return 1;
  if (lead_ == 0x8E && InRange(byte, 0xA1, 0xDF)) {
    lead_ = 0;
    out = PutKana(out, byte - 0xA1);
    return 1;
  }
  if (lead_ == 0x8F && InRange(byte, 0xA1, 0xFE)) {
    jis0212_ = true;
    lead_ = static_cast<Byte>(byte);
    return 1;
  }
  if (lead_ != 0) {
    const Byte lead = lead_;
    lead_ = 0;
    uint32_t cp = 0;
    if (InRange(lead, 0xA1, 0xFE) && InRange(byte, 0xA1, 0xFE)) {
      const int pointer = (lead - 0xA1) * 94 + byte - 0xA1;
      cp = jis0212_ ? jis::kJis0212Decode[pointer] : jis::kJis0208Decode[pointer];
    }
    jis0212_ = false;
    if (cp != 0) {
      out = PutUtf8(out, cp);
      return 1;
    }
    const bool ascii = byte < 0x80;
    Replace(out, outStart, errors, leadOffset_,
            static_cast<int32_t>(at - leadOffset_) + (ascii ? 0 : 1));
    return ascii ? 0 : 1;
  }
  if (byte < 0x80) {
    *out++ = static_cast<Byte>(byte);
  } else if (byte == 0x8E || byte == 0x8F || InRange(byte, 0xA1, 0xFE)) {
    lead_ = static_cast<Byte>(byte);
    leadOffset_ = at;
  } else {
    Replace(out, outStart, errors, at, 1);
  }
  return 1;
}

size_t EucJpDecoder::Decode(const Byte* in, size_t n, Byte* out, CodingErrors& errors) {
  return DecodeLoop(
      in, n, out, offset_,
      [this](const Byte* p, const Byte* end, Byte*& o) -> size_t {
        if (lead_ != 0) return 0;
        const Byte* const start = p;
        Byte* w = o;
        for (;;) {
          p = DecodeBlocksHere(p, end, w, EucStarts(), [](const Byte* b) {
            const uint64_t high = HighMask(b);
            return high | AsciiPairs(b, high);
          });
          // A block that the blocks left, or the end of the input, byte by byte.
          const Byte* const limit = end - p > kBlockBytes ? p + kBlockBytes : end;
          while (p < limit) {
            const Byte b = *p;
            if (b < 0x80) {
              p = CopyAscii(p, end, w);
              continue;
            }
            if (end - p < 2) break;
            const Byte t = p[1];
            if (InRange(b, 0xA1, 0xFE) && InRange(t, 0xA1, 0xFE)) {
              const uint32_t entry = jis::kJis0208Utf8[(b - 0xA1) * 94 + t - 0xA1];
              if (entry == 0) break;
              w = PutEntry(w, entry);
            } else if (b == 0x8E && InRange(t, 0xA1, 0xDF)) {
              w = PutKana(w, t - 0xA1);
            } else {
              break;
            }
            p += 2;
          }
          if (p < limit || p >= end) break;
        }
        o = w;
        return static_cast<size_t>(p - start);
      },
      [&](int byte, int64_t at, Byte*& o) { return Step(byte, at, o, out, errors); });
}

size_t EucJpDecoder::Finish(Byte* out, CodingErrors& errors) {
  Byte* o = out;
  Step(kEnd, offset_, o, out, errors);
  return static_cast<size_t>(o - out);
}

// ---- ISO-2022-JP decoder ----

int Iso2022JpDecoder::Step(int byte, int64_t at, Byte*& out, Byte* outStart, CodingErrors& errors) {
  auto emit = [&](uint32_t cp) {
    outputFlag_ = false;
    out = PutUtf8(out, cp);
    return 1;
  };
  auto fail = [&](int64_t from, int32_t length) { Replace(out, outStart, errors, from, length); };
  switch (state_) {
    case State::Ascii:
    case State::Roman:
      if (byte == 0x1B) {
        state_ = State::EscapeStart;
        escapeOffset_ = at;
        return 1;
      }
      if (byte == kEnd) return 1;
      if (byte < 0x80 && byte != 0x0E && byte != 0x0F) {
        if (state_ == State::Roman && byte == 0x5C) return emit(0xA5);
        if (state_ == State::Roman && byte == 0x7E) return emit(0x203E);
        return emit(static_cast<uint32_t>(byte));
      }
      outputFlag_ = false;
      fail(at, 1);
      return 1;
    case State::Katakana:
      if (byte == 0x1B) {
        state_ = State::EscapeStart;
        escapeOffset_ = at;
        return 1;
      }
      if (byte == kEnd) return 1;
      if (InRange(byte, 0x21, 0x5F)) return emit(0xFF61u + static_cast<uint32_t>(byte - 0x21));
      outputFlag_ = false;
      fail(at, 1);
      return 1;
    case State::LeadByte:
      if (byte == 0x1B) {
        state_ = State::EscapeStart;
        escapeOffset_ = at;
        return 1;
      }
      if (byte == kEnd) return 1;
      if (InRange(byte, 0x21, 0x7E)) {
        outputFlag_ = false;
        lead_ = static_cast<Byte>(byte);
        leadOffset_ = at;
        state_ = State::TrailByte;
        return 1;
      }
      outputFlag_ = false;
      fail(at, 1);
      return 1;
    case State::TrailByte:
      if (byte == 0x1B) {
        state_ = State::EscapeStart;
        escapeOffset_ = at;
        fail(leadOffset_, 1);
        return 1;
      }
      state_ = State::LeadByte;
      if (InRange(byte, 0x21, 0x7E)) {
        const uint32_t cp = jis::kJis0208Decode[(lead_ - 0x21) * 94 + byte - 0x21];
        if (cp == 0) {
          fail(leadOffset_, 2);
          return 1;
        }
        out = PutUtf8(out, cp);
        return 1;
      }
      if (byte == kEnd) {
        fail(leadOffset_, 1);
        return 0;
      }
      fail(leadOffset_, 2);
      return 1;
    case State::EscapeStart:
      if (byte == 0x24 || byte == 0x28) {
        lead_ = static_cast<Byte>(byte);
        state_ = State::Escape;
        return 1;
      }
      outputFlag_ = false;
      state_ = outputState_;
      fail(escapeOffset_, 1);
      return 0;
    case State::Escape: {
      const Byte lead = lead_;
      lead_ = 0;
      bool known = true;
      State next = State::Ascii;
      if (lead == 0x28 && byte == 0x42) {
        next = State::Ascii;
      } else if (lead == 0x28 && byte == 0x4A) {
        next = State::Roman;
      } else if (lead == 0x28 && byte == 0x49) {
        next = State::Katakana;
      } else if (lead == 0x24 && (byte == 0x40 || byte == 0x42)) {
        next = State::LeadByte;
      } else {
        known = false;
      }
      if (known) {
        state_ = outputState_ = next;
        const bool output = outputFlag_;
        outputFlag_ = true;
        if (output) fail(escapeOffset_, 3);
        return 1;
      }
      // Not an escape this decoder knows: the ESC is the error, and the two bytes after it are
      // read again in the state before it.
      outputFlag_ = false;
      state_ = outputState_;
      fail(escapeOffset_, 1);
      Step(lead, at - 1, out, outStart, errors);
      return 0;
    }
  }
  return 1;
}

size_t Iso2022JpDecoder::Decode(const Byte* in, size_t n, Byte* out, CodingErrors& errors) {
  return DecodeLoop(
      in, n, out, offset_,
      [this](const Byte* p, const Byte* end, Byte*& o) -> size_t {
        const Byte* const start = p;
        Byte* w = o;
        const uint32_t* const pairs = JisPairs();
        State state = state_;
        bool flag = outputFlag_;
        for (;;) {
          const Byte* const from = p;
          if (state == State::Ascii) {
            // Plain ASCII up to an ESC, SO, SI or a byte with the high bit set.
            p = CopyJisAsciiRun(p, end, w);
          } else if (state == State::LeadByte) {
            // Whole JIS X 0208 characters without an error, two at a time while there are two.
            for (; end - p >= 4; p += 4) {
              const uint32_t first = pairs[StartIndex(p)];
              const uint32_t second = pairs[StartIndex(p + 2)];
              if (first == 0 || second == 0) break;
              w = PutEntry(PutEntry(w, first), second);
            }
            for (uint32_t entry; end - p >= 2 && (entry = pairs[StartIndex(p)]) != 0; p += 2)
              w = PutEntry(w, entry);
          }
          if (p != from) flag = false;
          // A whole escape sequence that the state machine would take without an error.
          if (end - p < 3 || p[0] != 0x1B || flag ||
              (state != State::Ascii && state != State::Roman && state != State::Katakana &&
               state != State::LeadByte))
            break;
          const uint32_t sequence = static_cast<uint32_t>(p[1]) << 8 | p[2];
          if (sequence == 0x2842) {
            state = State::Ascii;
          } else if (sequence == 0x2442 || sequence == 0x2440) {
            state = State::LeadByte;
          } else if (sequence == 0x284A) {
            state = State::Roman;
          } else if (sequence == 0x2849) {
            state = State::Katakana;
          } else {
            break;
          }
          outputState_ = state;
          flag = true;
          lead_ = 0;
          p += 3;
        }
        state_ = state;
        outputFlag_ = flag;
        o = w;
        return static_cast<size_t>(p - start);
      },
      [&](int byte, int64_t at, Byte*& o) { return Step(byte, at, o, out, errors); });
}

size_t Iso2022JpDecoder::Finish(Byte* out, CodingErrors& errors) {
  Byte* o = out;
  // Each step either finishes or moves to a state nearer the end; three are the most.
  for (int i = 0; i < 4 && Step(kEnd, offset_, o, out, errors) == 0; ++i) {
  }
  return static_cast<size_t>(o - out);
}

// ---- any decoder ----

size_t Decoder::Decode(const Byte* in, size_t n, Byte* out, CodingErrors& errors) {
  switch (encoding_) {
    case Encoding::ShiftJis:
      return sjis_.Decode(in, n, out, errors);
    case Encoding::EucJp:
      return euc_.Decode(in, n, out, errors);
    case Encoding::Iso2022Jp:
      return jis_.Decode(in, n, out, errors);
  }
  return 0;
}

size_t Decoder::Finish(Byte* out, CodingErrors& errors) {
  switch (encoding_) {
    case Encoding::ShiftJis:
      return sjis_.Finish(out, errors);
    case Encoding::EucJp:
      return euc_.Finish(out, errors);
    case Encoding::Iso2022Jp:
      return jis_.Finish(out, errors);
  }
  return 0;
}

int64_t CountDecodeErrors(Encoding encoding, const Byte* data, size_t n, bool complete) {
  constexpr size_t kChunk = 1024;
  Byte scratch[MaxDecodedLength(kChunk)];
  Decoder decoder(encoding);
  CodingErrors errors;
  for (size_t at = 0; at < n; at += kChunk)
    decoder.Decode(data + at, n - at < kChunk ? n - at : kChunk, scratch, errors);
  if (complete) decoder.Finish(scratch, errors);
  return errors.count;
}

// ---- encoders ----

namespace {

// Reads one UTF-8 sequence at p as the standard's UTF-8 decoder does. Returns its length with
// `cp` set (U+FFFD for an invalid sequence, whose length is then that of its maximal valid
// prefix, at least 1), or the negative count of bytes when a valid prefix runs to `end`.
[[gnu::always_inline]] inline int ReadUtf8(const Byte* p, const Byte* end, char32_t& cp) {
  const Byte b = *p;
  int need;
  Byte lower = 0x80, upper = 0xBF;
  if (InRange(b, 0xC2, 0xDF)) {
    need = 1;
    cp = b & 0x1F;
  } else if (InRange(b, 0xE0, 0xEF)) {
    need = 2;
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;
    cp = b & 0x0F;
  } else if (InRange(b, 0xF0, 0xF4)) {
    need = 3;
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;
    cp = b & 0x07;
  } else {
    cp = 0xFFFD;
    return 1;
  }
  for (int i = 1; i <= need; ++i) {
    if (p + i == end) return -i;
    const Byte c = p[i];
    if (c < lower || c > upper) {
      cp = 0xFFFD;
      return i;
    }
    lower = 0x80;
    upper = 0xBF;
    cp = cp << 6 | (c & 0x3F);
  }
  return need + 1;
}

// The encoder tables' entry for a code point: two bytes (lead << 8 | trail) or 0.
[[gnu::always_inline]] inline uint32_t TableEntry(const uint16_t* table, char32_t cp) {
  if (cp > 0xFFFF) return 0;
  return table[jis::kEncodePage[cp >> 8] * 256 + (cp & 0xFF)];
}

inline Byte* PutTwo(Byte* out, uint32_t bytes) {
  out[0] = static_cast<Byte>(bytes >> 8);
  out[1] = static_cast<Byte>(bytes);
  return out + 2;
}

inline Byte* PutEscape(Byte* out, Byte a, Byte b) {
  out[0] = 0x1B;
  out[1] = a;
  out[2] = b;
  return out + 3;
}

// "&#" decimal ";" for an HTML reference.
Byte* PutReference(Byte* out, char32_t cp) {
  Byte digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<Byte>('0' + cp % 10);
    cp /= 10;
  } while (cp != 0);
  *out++ = '&';
  *out++ = '#';
  while (n > 0) *out++ = digits[--n];
  *out++ = ';';
  return out;
}

}  // namespace

bool Encoder::Put(char32_t cp, Byte*& out, int64_t at, int32_t length, Byte* outStart,
                  CodingErrors& errors) {
  // The code point that an error reports, and the one its reference names.
  char32_t named = cp;
  switch (encoding_) {
    case Encoding::ShiftJis:
    case Encoding::EucJp: {
      const bool sjis = encoding_ == Encoding::ShiftJis;
      if (cp < 0x80 || (sjis && cp == 0x80)) {
        *out++ = static_cast<Byte>(cp);
        return true;
      }
      if (cp == 0xA5 || cp == 0x203E) {
        *out++ = cp == 0xA5 ? 0x5C : 0x7E;
        return true;
      }
      if (InRange(static_cast<int>(cp), 0xFF61, 0xFF9F)) {
        if (!sjis) *out++ = 0x8E;
        *out++ = static_cast<Byte>(cp - 0xFF61 + 0xA1);
        return true;
      }
      const uint16_t* table = sjis ? jis::kSjisEncode : jis::kEucEncode;
      if (const uint32_t bytes = TableEntry(table, cp == 0x2212 ? 0xFF0D : cp)) {
        out = PutTwo(out, bytes);
        return true;
      }
      break;
    }
    case Encoding::Iso2022Jp: {
      for (;;) {
        const bool asciiLike = state_ == JisState::Ascii || state_ == JisState::Roman;
        if (asciiLike && (cp == 0x0E || cp == 0x0F || cp == 0x1B)) {
          named = 0xFFFD;
          break;
        }
        if (state_ == JisState::Ascii && cp < 0x80) {
          *out++ = static_cast<Byte>(cp);
          return true;
        }
        if (state_ == JisState::Roman &&
            ((cp < 0x80 && cp != 0x5C && cp != 0x7E) || cp == 0xA5 || cp == 0x203E)) {
          *out++ = cp == 0xA5 ? 0x5C : cp == 0x203E ? 0x7E : static_cast<Byte>(cp);
          return true;
        }
        if (cp < 0x80) {
          out = PutEscape(out, 0x28, 0x42);
          state_ = JisState::Ascii;
          continue;
        }
        if (cp == 0xA5 || cp == 0x203E) {
          out = PutEscape(out, 0x28, 0x4A);
          state_ = JisState::Roman;
          continue;
        }
        char32_t mapped = cp == 0x2212 ? 0xFF0D : cp;
        if (InRange(static_cast<int>(mapped), 0xFF61, 0xFF9F))
          mapped = jis::kKatakanaFullWidth[mapped - 0xFF61];
        const uint32_t bytes = TableEntry(jis::kEucEncode, mapped);
        if (bytes == 0) {
          // Errors are written in ASCII: a reference goes after a return to ASCII.
          if (state_ == JisState::Jis0208 && refs_) {
            out = PutEscape(out, 0x28, 0x42);
            state_ = JisState::Ascii;
          }
          break;
        }
        if (state_ != JisState::Jis0208) {
          out = PutEscape(out, 0x24, 0x42);
          state_ = JisState::Jis0208;
        }
        out = PutTwo(out, bytes & 0x7F7F);
        return true;
      }
      break;
    }
  }
  Record(errors, at, length, static_cast<size_t>(out - outStart), cp);
  if (!refs_) {
    stopped_ = true;
    return false;
  }
  out = PutReference(out, named);
  return true;
}

namespace {

// The codes of the code points U+0800 to U+FFFF (three bytes of UTF-8), indexed directly, as
// two bytes in the order written: Shift_JIS and EUC-JP as the encoder tables have them, and
// ISO-2022-JP's (EUC-JP's without the high bits) without the code points that its encoder maps
// to others or to another state first. 0 for none and for the code points below U+0800 (which
// three bytes write only as an overlong form). From `code(cp)`: lead << 8 | trail, 0 for none.
template <class Code>
[[gnu::always_inline]] inline auto CodeEntries(Code code) {
  return [code](uint32_t cp) -> uint16_t {
    if (cp < 0x800) return 0;
    const uint32_t bytes = code(cp);
    const Byte order[2] = {static_cast<Byte>(bytes >> 8), static_cast<Byte>(bytes)};
    uint16_t entry;
    __builtin_memcpy(&entry, order, 2);
    return entry;
  };
}

const uint16_t* CodesOf(Encoding encoding) {
  switch (encoding) {
    case Encoding::ShiftJis: {
      static const IndexTable<uint16_t> sjis(
          CodeEntries([](char32_t cp) { return TableEntry(jis::kSjisEncode, cp); }));
      return sjis.at;
    }
    case Encoding::EucJp: {
      static const IndexTable<uint16_t> euc(
          CodeEntries([](char32_t cp) { return TableEntry(jis::kEucEncode, cp); }));
      return euc.at;
    }
    case Encoding::Iso2022Jp:
      break;
  }
  static const IndexTable<uint16_t> iso2022(CodeEntries([](char32_t cp) -> uint32_t {
    if (cp == 0x203E || cp == 0x2212 || InRange(static_cast<int>(cp), 0xFF61, 0xFF9F)) return 0;
    return TableEntry(jis::kEucEncode, cp) & 0x7F7F;
  }));
  return iso2022.at;
}

// The four bytes from `p` on (those up to `end`, then zeros) as a little-endian word.
[[gnu::always_inline]] inline uint32_t Word4(const Byte* p, const Byte* end) {
  uint32_t raw = 0;
  if (end - p >= 4) {
    __builtin_memcpy(&raw, p, 4);
    if constexpr (std::endian::native != std::endian::little) raw = __builtin_bswap32(raw);
  } else {
    for (int i = 0; p + i < end; ++i) raw |= static_cast<uint32_t>(p[i]) << 8 * i;
  }
  return raw;
}

// The code (as in CodeTable) of the three-byte UTF-8 sequence that `raw` starts with; 0 when it
// starts with none or the sequence has no code.
[[gnu::always_inline]] inline uint16_t ThreeByteCode(uint32_t raw, const uint16_t* codes) {
  if ((raw & 0xC0C0F0) != 0x8080E0) return 0;
  return codes[(raw & 0x0F) << 12 | (raw >> 2 & 0xFC0) | (raw >> 16 & 0x3F)];
}

// Encodes from `p` on, up to `limit` (reading up to `end`), while the text is ASCII or
// three-byte UTF-8 sequences that `codes` has codes for (none when it is null): the run that
// needs no state change and no error. Returns the end of the run; `ascii` says whether ASCII
// belongs to it, `jisAscii` that ESC, SO and SI do not.
[[gnu::always_inline]] inline const Byte* EncodeFast(const Byte* p, const Byte* limit,
                                                     const Byte* end, Byte*& o,
                                                     const uint16_t* codes, bool ascii,
                                                     bool jisAscii) {
  Byte* w = o;
  while (p < limit) {
    if (*p < 0x80) {
      if (!ascii) break;
      const Byte* stop = jisAscii ? CopyJisAsciiWide(p, end, w) : CopyAsciiWide(p, end, w);
      if (stop == p) break;
      p = stop;
      continue;
    }
    const uint16_t code = codes == nullptr ? 0 : ThreeByteCode(Word4(p, end), codes);
    if (code == 0) break;
    __builtin_memcpy(w, &code, 2);
    w += 2;
    p += 3;
  }
  o = w;
  return p;
}

}  // namespace

Byte* Encoder::EncodeRun(const Byte* in, size_t n, Byte* o, Byte* out, CodingErrors& errors) {
  const Byte* p = in;
  const Byte* const end = in + n;
  const uint16_t* const codes = CodesOf(encoding_);
  while (p < end) {
    if (encoding_ != Encoding::Iso2022Jp) {
      p = EncodeFast(p, end, end, o, codes, true, false);
    } else if (state_ != JisState::Roman) {
      // ASCII and JIS X 0208 in turn, each run opened by its escape, up to what Put must take.
      bool kanji = state_ == JisState::Jis0208;
      for (;;) {
        if (kanji) {
          p = EncodeFast(p, end, end, o, codes, false, false);
          if (p == end || *p >= 0x80 || *p == 0x1B || *p == 0x0E || *p == 0x0F) break;
          o = PutEscape(o, 0x28, 0x42);
          kanji = false;
        }
        p = EncodeFast(p, end, end, o, nullptr, true, true);
        if (p == end) break;
        const uint16_t code = ThreeByteCode(Word4(p, end), codes);
        if (code == 0) break;
        o = PutEscape(o, 0x24, 0x42);
        __builtin_memcpy(o, &code, 2);
        o += 2;
        p += 3;
        kanji = true;
      }
      state_ = kanji ? JisState::Jis0208 : JisState::Ascii;
    }
    if (p == end) break;
    // One character the run could not take: a state change, a special case or an error.
    char32_t cp;
    int length = *p < 0x80 ? (cp = *p, 1) : ReadUtf8(p, end, cp);
    if (length < 0) {
      // A sequence cut by the end of the block waits for the next.
      pendingCount_ = -length;
      __builtin_memcpy(pending_, p, static_cast<size_t>(pendingCount_));
      p = end;
      break;
    }
    if (!Put(cp, o, offset_ + (p - in), length, out, errors)) break;
    p += length;
  }
  offset_ += p - in;
  return o;
}

size_t Encoder::Encode(const Byte* in, size_t n, Byte* out, CodingErrors& errors) {
  if (stopped_) return 0;
  Byte* o = out;
  if (pendingCount_ != 0 && n != 0) {
    // Complete the cut sequence with the first bytes of this block.
    Byte joined[4];
    const int had = pendingCount_;
    const int take = static_cast<int>(n < static_cast<size_t>(4 - had) ? n : 4 - had);
    __builtin_memcpy(joined, pending_, static_cast<size_t>(had));
    __builtin_memcpy(joined + had, in, static_cast<size_t>(take));
    char32_t cp;
    const int length = ReadUtf8(joined, joined + had + take, cp);
    if (length < 0) {
      // Still cut (a block of one or two bytes): keep waiting.
      __builtin_memcpy(pending_, joined, static_cast<size_t>(-length));
      pendingCount_ = -length;
      offset_ += take;
      return 0;
    }
    pendingCount_ = 0;
    const int64_t at = offset_ - had;
    if (!Put(cp, o, at, length, out, errors)) return 0;
    const size_t used = static_cast<size_t>(length - had);
    offset_ += static_cast<int64_t>(used);
    in += used;
    n -= used;
  }
  return static_cast<size_t>(EncodeRun(in, n, o, out, errors) - out);
}

size_t Encoder::Finish(Byte* out, CodingErrors& errors) {
  if (stopped_) return 0;
  Byte* o = out;
  if (pendingCount_ != 0) {
    const int had = pendingCount_;
    pendingCount_ = 0;
    if (!Put(0xFFFD, o, offset_ - had, had, out, errors)) return 0;
  }
  if (encoding_ == Encoding::Iso2022Jp && state_ != JisState::Ascii) {
    o = PutEscape(o, 0x28, 0x42);
    state_ = JisState::Ascii;
  }
  return static_cast<size_t>(o - out);
}

}  // namespace morvane::unicode
