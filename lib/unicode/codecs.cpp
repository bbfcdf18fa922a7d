#include "unicode/codecs.h"

#include <algorithm>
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

// Copies the bytes that ISO-2022-JP writes as they are in its ASCII state (all ASCII but ESC, SO
// and SI) from `p` on, into an output with room for sixteen bytes past the run (as a decoder's
// room leaves at any place before the end of its input): sixteen bytes a step while sixteen are
// left, stored whole, then a word a step. Returns the end of the run.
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
  const SevenBitStops<0x1B, 0x0E, 0x0F> stops;
  const Byte* stop = CopyRunWide(p, end, out, stops, stops);
  out += stop - p;
  return stop;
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

// The index of ISO-2022-JP's pair table for the two bytes at `c`: the two bytes as they lie in
// memory, read as one 16-bit number (so that reading it is one load).
[[gnu::always_inline]] inline uint16_t StartIndex(const Byte* c) {
  uint16_t index;
  __builtin_memcpy(&index, c, 2);
  return index;
}

// The index of the block tables for the two bytes at `c`: the first byte high, so that the
// entries of one first byte lie together (a text of a few rows of characters touches few cache
// lines).
[[gnu::always_inline]] inline uint16_t PairIndex(const Byte* c) {
  return static_cast<uint16_t>(c[0] << 8 | c[1]);
}

// A table of 65536 entries indexed by `index` of two bytes (StartIndex or PairIndex), built once
// (the first time a decoder needs it) from `entry(b, t)` for the two bytes b, t, in place and a
// first byte at a time (so that what depends on b alone is decided once for its 256 entries).
template <class Entry, class Index>
struct PairTable {
  PairTable(Entry entry, Index index) {
    for (uint32_t b = 0; b < 256; ++b) {
      for (uint32_t t = 0; t < 256; ++t) {
        const Byte bytes[2] = {static_cast<Byte>(b), static_cast<Byte>(t)};
        at[index(bytes)] = entry(b, t);
      }
    }
  }
  uint32_t at[65536];
};

// What a block decoder writes for the character, or the two ASCII bytes, that begin with the
// bytes b, t: entries of UTF-8 indexed by PairIndex of the two (0 for an error, or a form the
// byte loops take), from `entry(b, t)` for a character. Two ASCII bytes in a row are one entry of
// two bytes, so that the blocks take ASCII two bytes at a time.
template <class Entry>
[[gnu::always_inline]] inline auto StartEntries(Entry entry) {
  return [entry](uint32_t b, uint32_t t) {
    return b < 0x80 && t < 0x80 ? b | t << 8 | 2u << 24 : entry(b, t);
  };
}

// Of the bytes from 0x80 up, 0x80 and 0xFD-0xFF have no entry (the blocks take them for lead
// bytes); the half-width katakana have theirs.
const uint32_t* SjisStarts() {
  static const PairTable table(StartEntries([](uint32_t b, uint32_t t) {
                                 if (IsSjisLead(static_cast<int>(b)))
                                   return SjisPair(static_cast<Byte>(b), static_cast<Byte>(t));
                                 return b < 0x80 ? Utf8Entry(b) : kKanaEntry[b];
                               }),
                               PairIndex);
  return table.at;
}

const uint32_t* EucStarts() {
  static const PairTable table(
      StartEntries([](uint32_t b, uint32_t t) -> uint32_t {
        if (b < 0x80) return Utf8Entry(b);
        if (b == 0x8E) return kKanaEntry[t];
        if (InRange(static_cast<int>(b), 0xA1, 0xFE) && InRange(static_cast<int>(t), 0xA1, 0xFE))
          return jis::kJis0208Utf8[(b - 0xA1) * 94 + t - 0xA1];
        return 0;
      }),
      PairIndex);
  return table.at;
}

// The UTF-8 entries of ISO-2022-JP's JIS X 0208 pairs, indexed by StartIndex; 0 for none.
const uint32_t* JisPairs() {
  static const PairTable table(
      [](uint32_t b, uint32_t t) -> uint32_t {
        if (!InRange(static_cast<int>(b), 0x21, 0x7E) || !InRange(static_cast<int>(t), 0x21, 0x7E))
          return 0;
        return jis::kJis0208Utf8[(b - 0x21) * 94 + t - 0x21];
      },
      StartIndex);
  return table.at;
}

// Bit i set where p[i] (i < 64) is ASCII and so is the byte after it (p[64] included).
[[gnu::always_inline]] inline uint64_t AsciiPairs(const Byte* p, uint64_t high) {
  const uint64_t ascii = ~high;
  return ascii & (ascii >> 1 | static_cast<uint64_t>(p[64] < 0x80) << 63);
}

#if MORVANE_HAVE_AVX2
// For each mask of the character starts among eight bytes: the shuffle of sixteen bytes (the
// eight and the eight after them) that puts the PairIndex of each start, in order, in 16-bit
// lanes (the first byte in the high half), and zeros after them.
struct alignas(16) StartShuffle {
  Byte at[16];
};
constexpr std::array<StartShuffle, 256> kStartShuffles = [] {
  std::array<StartShuffle, 256> shuffles{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned lane = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((mask >> i & 1) == 0) continue;
      shuffles[mask].at[2 * lane] = static_cast<Byte>(i + 1);
      shuffles[mask].at[2 * lane + 1] = static_cast<Byte>(i);
      ++lane;
    }
    for (; lane < 8; ++lane) shuffles[mask].at[2 * lane] = shuffles[mask].at[2 * lane + 1] = 0x80;
  }
  return shuffles;
}();

// Writes the PairIndex of each start that `starts` marks in the 64-byte block at `block` to `to`,
// in order, eight bytes a step: one shuffle each, stored whole (it reads up to eight bytes past
// the block, and `to` has room for eight indexes past the last). Returns the end of them.
// Inlined where DecodeBlocks is built for AVX2 (it cannot be forced to be, since DecodeBlocks on
// its own is built for every processor).
[[gnu::target("avx2,bmi,bmi2")]] inline uint16_t* PutStartIndexesAvx2(const Byte* block,
                                                                      uint64_t starts,
                                                                      uint16_t* to) {
  for (int i = 0; i < kBlockBytes; i += 8) {
    const unsigned mask = static_cast<unsigned>(starts >> i) & 0xFF;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(&kStartShuffles[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(bytes, shuffle));
    to += std::popcount(mask);
  }
  return to;
}
#endif

// Converts 64-byte blocks from `p` (a character's start) on while each holds only characters
// that `starts` has entries for, and a block and eight bytes are left. `twoByte(p)` marks the
// bytes of a block that begin an entry of two source bytes where they begin one (lead bytes, and
// ASCII bytes before ASCII). Returns the end of the blocks converted.
//
// With shuffles (kShuffled) the blocks are taken four at a time: the indexes of all the starts
// of the four are put in order first, then their entries are written in one run, so that no
// chain of steps over the bits of a mask waits on the table. Without, a block at a time, each
// entry written as its start is found.
template <bool kShuffled, class TwoByte>
[[gnu::always_inline]] inline const Byte* DecodeBlocks(const Byte* p, const Byte* end, Byte*& o,
                                                       const uint32_t* starts, TwoByte twoByte) {
  static_assert(!kShuffled || MORVANE_HAVE_AVX2);
  constexpr ptrdiff_t kGroupBlocks = kShuffled ? 4 : 1;
  Byte* w = o;
  // The PairIndex of every start of a group (eight more for the last stores of
  // PutStartIndexesAvx2), and where those of each block begin.
  uint16_t indexes[kGroupBlocks * kBlockBytes + 8];
  uint16_t* blockIndexes[kGroupBlocks];
  uint64_t carries[kGroupBlocks];  // 1 where a block begins with the second byte of a pair
  // Writes the entry of `index` at `v`; returns the end of it, `missing` with the high bit set
  // after an entry 0.
  auto put = [starts](uint16_t index, Byte* v, uint32_t& missing) {
    const uint32_t e = starts[index];
    missing |= e - 1;
    return PutEntry(v, e);
  };
  auto putAll = [put](const uint16_t* from, const uint16_t* to, Byte* v, uint32_t& missing) {
#pragma GCC unroll 4
    for (; from != to; ++from) v = put(*from, v, missing);
    return v;
  };
  while (end - p >= kBlockBytes + 8) {
    const ptrdiff_t blocks = std::min(kGroupBlocks, (end - p - 8) / kBlockBytes);
    uint16_t* to = indexes;
    uint64_t carry = 0;
    Byte* v = w;
    uint32_t missing = 0;
    for (ptrdiff_t b = 0; b < blocks; ++b) {
      const Byte* const block = p + b * kBlockBytes;
      // A block that begins with the second byte of a pair begins a character at byte 1.
      const uint64_t pairs = PairStarts(twoByte(block) & ~carry);
      const uint64_t at = ~(pairs << 1 | carry);
      carries[b] = carry;
      blockIndexes[b] = to;
      carry = pairs >> 63;
#if MORVANE_HAVE_AVX2
      if constexpr (kShuffled) {
        to = PutStartIndexesAvx2(block, at, to);
        continue;
      }
#endif
      for (uint64_t left = at; left != 0; left &= left - 1)
        v = put(PairIndex(block + static_cast<unsigned>(std::countr_zero(left))), v, missing);
    }
    if constexpr (kShuffled) v = putAll(indexes, to, w, missing);
    if (missing >> 31 == 0) {
      w = v;
      p += blocks * kBlockBytes + static_cast<ptrdiff_t>(carry);
      continue;
    }
    if constexpr (kShuffled) {
      // The blocks before the first with an entry 0 are kept (written again, the same bytes).
      const uint16_t* bad = indexes;
      while (starts[*bad] != 0) ++bad;
      ptrdiff_t b = blocks - 1;
      while (blockIndexes[b] > bad) --b;
      uint32_t none = 0;
      w = putAll(indexes, blockIndexes[b], w, none);
      p += b * kBlockBytes + static_cast<ptrdiff_t>(carries[b]);
    }
    break;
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

// DecodeBlocks built for those processors: the same loop, with the starts of eight bytes put in
// order by one shuffle, and the masks made by VEX instructions.
template <class TwoByte>
[[gnu::target("avx2,bmi,bmi2")]] const Byte* DecodeBlocksAvx2(const Byte* p, const Byte* end,
                                                              Byte*& o, const uint32_t* starts,
                                                              TwoByte twoByte) {
  return DecodeBlocks<true>(p, end, o, starts, twoByte);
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
  return DecodeBlocks<false>(p, end, o, starts, twoByte);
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

// A code as the encoders write it: its bytes in the order written (the first in the low byte)
// and their count in the top byte; 0 for none.
constexpr uint32_t OneByte(uint32_t b) {
  return b | 1u << 24;
}
constexpr uint32_t TwoBytes(uint32_t leadTrail) {
  return leadTrail >> 8 | (leadTrail & 0xFF) << 8 | 2u << 24;
}

// Writes a code (see OneByte): four bytes stored, its count kept (the encoders' room allows the
// bytes past it).
[[gnu::always_inline]] inline Byte* PutCode(Byte* out, uint32_t code) {
  const uint32_t bytes =
      std::endian::native == std::endian::little ? code : __builtin_bswap32(code);
  __builtin_memcpy(out, &bytes, 4);
  return out + (code >> 24);
}

// The Shift_JIS or EUC-JP code of a code point, as the standard's encoders find it.
[[gnu::always_inline]] inline uint32_t SjisEucCode(char32_t cp, bool sjis) {
  if (cp < 0x80 || (sjis && cp == 0x80)) return OneByte(cp);
  if (cp == 0xA5) return OneByte(0x5C);
  if (cp == 0x203E) return OneByte(0x7E);
  if (InRange(static_cast<int>(cp), 0xFF61, 0xFF9F)) {
    const uint32_t kana = cp - 0xFF61 + 0xA1;
    return sjis ? OneByte(kana) : TwoBytes(0x8E00 | kana);
  }
  const uint32_t bytes =
      TableEntry(sjis ? jis::kSjisEncode : jis::kEucEncode, cp == 0x2212 ? 0xFF0D : cp);
  return bytes == 0 ? 0 : TwoBytes(bytes);
}

// The JIS X 0208 code (two seven-bit bytes, as TwoBytes) that ISO-2022-JP writes for a code
// point from U+0080 on other than U+00A5 and U+203E (which it writes in JIS X 0201 Roman).
uint32_t JisKanjiCode(char32_t cp) {
  char32_t mapped = cp == 0x2212 ? 0xFF0D : cp;
  if (InRange(static_cast<int>(mapped), 0xFF61, 0xFF9F))
    mapped = jis::kKatakanaFullWidth[mapped - 0xFF61];
  const uint32_t bytes = TableEntry(jis::kEucEncode, mapped);
  return bytes == 0 ? 0 : TwoBytes(bytes & 0x7F7F);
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
    case Encoding::EucJp:
      if (const uint32_t code = SjisEucCode(cp, encoding_ == Encoding::ShiftJis)) {
        out = PutCode(out, code);
        return true;
      }
      break;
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
        const uint32_t code = JisKanjiCode(cp);
        if (code == 0) {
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
        out = PutCode(out, code);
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

// ---- blocks of 64 bytes ----
//
// The bulk of a text goes through the encoders 64 bytes at a time: vector steps mark where its
// characters start and turn every three-byte sequence into its code point, and each character
// is then written from one table, without a branch on its kind. Only text of ASCII and
// three-byte sequences goes this way; anything else (an error, a rare form, a character that
// changes the state) ends the block's run at its place, for Put to take.

// The codes of the code points below U+10000 that the blocks write, indexed directly (see
// OneByte): ASCII and three-byte UTF-8; 0 for the others (and the code points U+0080 to U+07FF,
// which three bytes write only in an overlong form, which the blocks leave to Put).
const uint32_t* BlockCodes(Encoding encoding) {
  const auto codes = [](bool sjis) {
    return [sjis](char32_t cp) { return cp < 0x80 || cp >= 0x800 ? SjisEucCode(cp, sjis) : 0; };
  };
  if (encoding == Encoding::ShiftJis) {
    static const IndexTable<uint32_t> sjis(codes(true));
    return sjis.at;
  }
  static const IndexTable<uint32_t> euc(codes(false));
  return euc.at;
}

// BlockCodes of ISO-2022-JP: the ASCII that its ASCII state writes as it is (all but ESC, SO and
// SI) and the JIS X 0208 codes of its kanji state, each after the escape to its state: eight
// bytes in the order written, the escape's three first, and their count in the top byte.
const uint64_t* JisBlockCodes() {
  static const IndexTable<uint64_t> codes([](char32_t cp) -> uint64_t {
    if (cp < 0x80)
      return cp == 0x0E || cp == 0x0F || cp == 0x1B ? 0
                                                    : 0x42281B | uint64_t{cp} << 24 | 4ull << 56;
    const uint32_t code = cp < 0x800 || cp == 0x203E ? 0 : JisKanjiCode(cp);
    return code == 0 ? 0 : 0x42241B | uint64_t{code & 0xFFFF} << 24 | 5ull << 56;
  });
  return codes.at;
}

// What the vector steps find in 64 bytes of UTF-8.
struct Utf8Block {
  uint64_t ascii;   // bit i: byte i is below 0x80
  uint64_t lead3;   // bytes 0xE0-0xEF, the first of three
  uint64_t cont;    // bytes 0x80-0xBF
  uint64_t short3;  // bytes 0xE0 followed by a byte below 0xA0 (overlong, or invalid)
  // The byte itself for ASCII, the code point of the three bytes from i on for a lead byte, and
  // anything for other bytes.
  alignas(32) uint16_t index[64];
};

// Marks the 64 bytes at `q` (reading q[0] to q[65]).
[[gnu::always_inline]] inline void MarkBlock(const Byte* q, Utf8Block& block) {
#if defined(__SSE2__)
  uint64_t ascii = 0, lead3 = 0, cont = 0, short3 = 0;
  const auto bytes = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  for (int j = 0; j < 64; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + j + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + j + 2));
    const auto mask = [j](__m128i v) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << j;
    };
    const __m128i isAscii = _mm_cmpgt_epi8(a, bytes(-1));
    ascii |= mask(isAscii);
    lead3 |= mask(_mm_cmpeq_epi8(_mm_and_si128(a, bytes(0xF0)), bytes(0xE0)));
    cont |= mask(_mm_cmpeq_epi8(_mm_and_si128(a, bytes(0xC0)), bytes(0x80)));
    short3 |= mask(_mm_and_si128(_mm_cmpeq_epi8(a, bytes(0xE0)),
                                 _mm_cmpeq_epi8(_mm_min_epu8(b, bytes(0x9F)), b)));
    // The code point's low byte: 2 bits of the second byte, 6 of the third; its high byte: 4
    // bits of the first, 4 of the second. ASCII is its own low byte.
    const __m128i low = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(b, 6), bytes(0xC0)),
                                     _mm_and_si128(c, bytes(0x3F)));
    const __m128i high = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(a, 4), bytes(0xF0)),
                                      _mm_and_si128(_mm_srli_epi16(b, 2), bytes(0x0F)));
    const __m128i lows = _mm_or_si128(_mm_and_si128(isAscii, a), _mm_andnot_si128(isAscii, low));
    const __m128i highs = _mm_andnot_si128(isAscii, high);
    _mm_store_si128(reinterpret_cast<__m128i*>(block.index + j), _mm_unpacklo_epi8(lows, highs));
    _mm_store_si128(reinterpret_cast<__m128i*>(block.index + j + 8),
                    _mm_unpackhi_epi8(lows, highs));
  }
  block.ascii = ascii;
  block.lead3 = lead3;
  block.cont = cont;
  block.short3 = short3;
#else
  block = {};
  for (int i = 0; i < 64; ++i) {
    const Byte a = q[i], b = q[i + 1], c = q[i + 2];
    const uint64_t bit = uint64_t{1} << i;
    if (a < 0x80) block.ascii |= bit;
    if ((a & 0xF0) == 0xE0) block.lead3 |= bit;
    if ((a & 0xC0) == 0x80) block.cont |= bit;
    if (a == 0xE0 && b < 0xA0) block.short3 |= bit;
    block.index[i] =
        a < 0x80 ? a : static_cast<uint16_t>((a & 0x0F) << 12 | (b & 0x3F) << 6 | (c & 0x3F));
  }
#endif
}

// Writes the characters of a marked block up to the first byte of its first `limit` that is out
// of place (anything but ASCII and whole three-byte sequences) or the first character without a
// block code; returns the bytes taken. A three-byte sequence that runs past the block is left
// for the next. ISO-2022-JP (kJis, with JisBlockCodes) switches between ASCII and kanji with
// escapes, and `kanji` is its state.
template <bool kJis, class Code>
[[gnu::always_inline]] inline int EncodeBlock(const Byte* q, const Utf8Block& block, int limit,
                                              Byte*& o, const Code* codes, bool& kanji) {
  const uint64_t expected = block.lead3 << 1 | block.lead3 << 2;
  uint64_t bad = (block.cont ^ expected) | ~(block.ascii | block.lead3 | block.cont) | block.short3;
  if (limit < 64) bad |= ~uint64_t{0} << limit;
  const uint64_t before = (bad & (0 - bad)) - 1;  // the bytes before the first bad one
  const uint64_t ascii = block.ascii & before;
  const uint64_t lead3 = block.lead3 & before >> 2;
  uint64_t starts = ascii | lead3;
  if (starts == 0) return 0;
  Byte* w = o;
  if (starts == ~uint64_t{0} && (!kJis || !kanji)) {
    // 64 bytes of ASCII, copied (in ISO-2022-JP, if none is ESC, SO or SI).
    bool plain = true;
    if constexpr (kJis) {
      const SevenBitStops<0x1B, 0x0E, 0x0F> stops;
      for (int i = 0; i < 64; i += 8) {
        uint64_t word;
        __builtin_memcpy(&word, q + i, 8);
        plain = plain && stops(word) == 0;
      }
    }
    if (plain) {
      __builtin_memcpy(w, q, 64);
      o = w + 64;
      return 64;
    }
  }
  // ISO-2022-JP: the characters that an escape goes before, whose kind differs from that of the
  // character before them (a kanji's three bytes, an ASCII byte) or, for the first, from the
  // state.
  const uint64_t escapes =
      kJis ? (lead3 & (ascii << 1 | (kanji ? 0 : 1))) | (ascii & (lead3 << 3 | (kanji ? 1 : 0)))
           : 0;
  size_t i = 0;
  do {
    i = static_cast<size_t>(std::countr_zero(starts));
    const Code code = codes[block.index[i]];
    if (code == 0) break;
    if constexpr (kJis) {
      // The code's escape is kept only where the kind changes.
      const uint64_t same = (escapes >> i & 1) - 1;  // all ones where no escape goes
      const uint64_t word = code >> (24 & same);
      if constexpr (std::endian::native == std::endian::little) {
        __builtin_memcpy(w, &word, 8);
      } else {
        const uint64_t swapped = __builtin_bswap64(word);
        __builtin_memcpy(w, &swapped, 8);
      }
      w += (code >> 56) - (3 & same);
    } else {
      w = PutCode(w, code);
    }
    starts &= starts - 1;
  } while (starts != 0);
  o = w;
  // Where the run ends: at a character without a block code, or past the last character.
  const uint64_t done = starts == 0 ? ascii | lead3 : (ascii | lead3) & ((uint64_t{1} << i) - 1);
  if (done == 0) return 0;
  const int last = 63 - std::countl_zero(done);
  if constexpr (kJis) kanji = (lead3 >> last & 1) != 0;
  return starts == 0 ? last + (lead3 >> last & 1 ? 3 : 1) : static_cast<int>(i);
}

}  // namespace

Byte* Encoder::EncodeRun(const Byte* in, size_t n, Byte* o, Byte* out, CodingErrors& errors) {
  const Byte* p = in;
  const Byte* const end = in + n;
  const bool jis = encoding_ == Encoding::Iso2022Jp;
  const uint32_t* const codes = jis ? nullptr : BlockCodes(encoding_);
  const uint64_t* const jisCodes = jis ? JisBlockCodes() : nullptr;
  while (p < end) {
    if (state_ != JisState::Roman) {
      bool kanji = state_ == JisState::Jis0208;
      for (;;) {
        // A block reads 66 bytes: the last of the input are copied to where it may.
        constexpr ptrdiff_t kReads = 66;
        alignas(16) Byte tail[kReads];
        const Byte* q = p;
        int limit = 64;
        if (end - p < kReads) {
          limit = static_cast<int>(end - p < 64 ? end - p : 64);
          __builtin_memset(tail, 0, sizeof tail);
          __builtin_memcpy(tail, p, static_cast<size_t>(end - p));
          q = tail;
        }
        Utf8Block block;
        MarkBlock(q, block);
        const int taken = jis ? EncodeBlock<true>(q, block, limit, o, jisCodes, kanji)
                              : EncodeBlock<false>(q, block, limit, o, codes, kanji);
        p += taken;
        // A block that ends early stopped at a character for Put (or at the end).
        if (taken < 62 || p == end) break;
      }
      if (jis) state_ = kanji ? JisState::Jis0208 : JisState::Ascii;
    }
    if (p == end) break;
    // One character the blocks could not take: a state change, a special case or an error.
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
