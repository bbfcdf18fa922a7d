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

// A table of 65536 entries built once (the first time a codec needs it) from the index tables,
// for a code point's entry, 0 for none. Only a static one: its entries are 0 from the start, and
// those of the pages of 256 code points above U+00FF that the index tables have no code on are
// left so (their memory is not touched).
template <class T>
struct IndexTable {
  // Fills the entries with fill(code point), in place: the table is too big for a copy on a
  // stack.
  template <class Fill>
  explicit IndexTable(Fill fill) {
    for (uint32_t page = 0; page < 256; ++page) {
      if (page != 0 && jis::kEncodePage[page] == 0) continue;
      for (uint32_t i = page << 8; i < (page + 1) << 8; ++i) at[i] = static_cast<T>(fill(i));
    }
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

// The k-th of four 16-bit numbers in memory, read as one 64-bit word.
constexpr uint32_t Quarter(uint64_t four, int k) {
  return static_cast<uint32_t>(
      four >> (std::endian::native == std::endian::little ? 16 * k : 48 - 16 * k) & 0xFFFF);
}

// Converts 64-byte blocks from `p` (a character's start) on while each holds only characters
// that `starts` has entries for, and a block and eight bytes are left. `twoByte(p, high)` marks
// the bytes of a block that begin an entry of two source bytes where they begin one (lead bytes,
// and ASCII bytes before ASCII), given the block's bytes from 0x80 up (`high`). Returns the end
// of the blocks converted.
//
// The blocks are taken four at a time: the indexes of all the starts of the four are put in
// order first (with shuffles where kShuffled, eight bytes a step, else a start at a time), then
// their entries are written in one run, so that no chain of steps over the bits of a mask waits
// on the table. No entry is tested on its own: the bytes the four write are counted from their
// masks before (one for each start, one more for each pair of ASCII bytes, two more for each
// start from 0x80 up); only when the count differs are the entries looked at again, for an entry
// 0 (which writes nothing; the blocks from its own on are left to the byte loops) or else
// characters below U+0800 (two bytes, written right). After such characters the next groups
// test their entries as they write them instead, for texts with many of them.
template <bool kShuffled, class TwoByte>
[[gnu::always_inline]] inline const Byte* DecodeBlocks(const Byte* p, const Byte* end, Byte*& o,
                                                       const uint32_t* starts, TwoByte twoByte) {
  static_assert(!kShuffled || MORVANE_HAVE_AVX2);
  constexpr ptrdiff_t kGroupBlocks = 4;
  Byte* w = o;
  // The PairIndex of every start of a group (eight more for the last stores of
  // PutStartIndexesAvx2), and where those of each block begin.
  uint16_t indexes[kGroupBlocks * kBlockBytes + 8];
  uint16_t* blockIndexes[kGroupBlocks];
  uint64_t carries[kGroupBlocks];  // 1 where a block begins with the second byte of a pair
  // Writes the entries of the indexes from `from` to `to` at `v`; returns the end of them. With
  // kCheck, `none` gets the high bit at an entry 0.
  auto putAll = [starts]<bool kCheck>(const uint16_t* from, const uint16_t* to, Byte* v,
                                      uint32_t& none) {
    auto put = [&](uint32_t index, Byte* at) {
      const uint32_t e = starts[index];
      if constexpr (kCheck) none |= e - 1;
      return PutEntry(at, e);
    };
    // Unchecked, eight indexes read at once, so that their entries are read before any of them
    // is written.
    for (; !kCheck && to - from >= 8; from += 8) {
      uint64_t four, more;
      __builtin_memcpy(&four, from, 8);
      __builtin_memcpy(&more, from + 4, 8);
      v = put(Quarter(four, 0), v);
      v = put(Quarter(four, 1), v);
      v = put(Quarter(four, 2), v);
      v = put(Quarter(four, 3), v);
      v = put(Quarter(more, 0), v);
      v = put(Quarter(more, 1), v);
      v = put(Quarter(more, 2), v);
      v = put(Quarter(more, 3), v);
    }
#pragma GCC unroll 4
    for (; from != to; ++from) v = put(*from, v);
    return v;
  };
  // After a group with characters below U+0800 the entries of the next eight groups are tested
  // one by one, so that a text with many such characters need not look at its groups again.
  constexpr int kCheckedGroups = 8;
  int checked = 0;  // the groups still to be tested so
  while (end - p >= kBlockBytes + 8) {
    const ptrdiff_t blocks = std::min(kGroupBlocks, (end - p - 8) / kBlockBytes);
    uint16_t* to = indexes;
    uint64_t carry = 0;
    ptrdiff_t expected = 0;  // the bytes the group's entries write, at their usual lengths
    for (ptrdiff_t b = 0; b < blocks; ++b) {
      const Byte* const block = p + b * kBlockBytes;
      // A block that begins with the second byte of a pair begins a character at byte 1.
      const uint64_t high = HighMask(block);
      const uint64_t pairs = PairStarts(twoByte(block, high) & ~carry);
      const uint64_t at = ~(pairs << 1 | carry);
      expected += std::popcount(at) + std::popcount(pairs & ~high) + 2 * std::popcount(at & high);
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
        *to++ = PairIndex(block + static_cast<unsigned>(std::countr_zero(left)));
    }
    uint32_t none = 0;
    const bool tested = checked != 0;
    Byte* const v = tested ? putAll.template operator()<true>(indexes, to, w, none)
                           : putAll.template operator()<false>(indexes, to, w, none);
    const uint16_t* bad = to;
    if (tested) --checked;
    if (v - w != expected) {
      // An entry 0, or characters below U+0800.
      if (!tested || none >> 31 != 0) {
        bad = indexes;
        while (bad != to && starts[*bad] != 0) ++bad;
      }
      checked = kCheckedGroups;
    }
    if (bad == to) {
      w = v;
      p += blocks * kBlockBytes + static_cast<ptrdiff_t>(carry);
      continue;
    }
    // The blocks before the first with an entry 0 are kept (written again, the same bytes).
    ptrdiff_t b = blocks - 1;
    while (blockIndexes[b] > bad) --b;
    w = putAll.template operator()<false>(indexes, blockIndexes[b], w, none);
    p += b * kBlockBytes + static_cast<ptrdiff_t>(carries[b]);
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

// The bulk of a decoder of one- and two-byte characters, from `p` (where no lead byte is
// pending) on: DecodeBlocksHere, then the block it left (or the end of the input) by
// `character(p, end, w)`, which writes the character at p and returns where the next begins,
// or null where the byte loop must take it; again while that block was taken whole. Returns the
// bytes used.
template <class TwoByte, class Character>
[[gnu::always_inline]] inline size_t DecodeCharacters(const Byte* p, const Byte* end, Byte*& o,
                                                      const uint32_t* starts, TwoByte twoByte,
                                                      Character character) {
  const Byte* const start = p;
  Byte* w = o;
  for (;;) {
    p = DecodeBlocksHere(p, end, w, starts, twoByte);
    const Byte* const limit = end - p > kBlockBytes ? p + kBlockBytes : end;
    while (p < limit) {
      const Byte* const next = character(p, end, w);
      if (next == nullptr) break;
      p = next;
    }
    if (p < limit || p >= end) break;
  }
  o = w;
  return static_cast<size_t>(p - start);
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
        return DecodeCharacters(
            p, end, o, SjisStarts(),
            [](const Byte* b, uint64_t high) {
              // Every byte from 0x80 up but the half-width katakana (and 0xA0) counts as a lead
              // byte here: the start table has no entry for 0x80 and 0xFD-0xFF, which as leads
              // leave their blocks to the byte loops.
              return (high & ~RangeMask(b, 0xA0, 0xDF)) | AsciiPairs(b, high);
            },
            [](const Byte* q, const Byte* end, Byte*& w) -> const Byte* {
              const Byte b = *q;
              if (b < 0x80) return CopyAscii(q, end, w);
              if (InRange(b, 0xA1, 0xDF)) {
                w = PutKana(w, b - 0xA1);
                return q + 1;
              }
              if (end - q < 2) return nullptr;
              const uint32_t entry = SjisPair(b, q[1]);
              if (entry == 0) return nullptr;
              w = PutEntry(w, entry);
              return q + 2;
            });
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
        return DecodeCharacters(
            p, end, o, EucStarts(),
            [](const Byte* b, uint64_t high) { return high | AsciiPairs(b, high); },
            [](const Byte* q, const Byte* end, Byte*& w) -> const Byte* {
              const Byte b = *q;
              if (b < 0x80) return CopyAscii(q, end, w);
              if (end - q < 2) return nullptr;
              const Byte t = q[1];
              if (InRange(b, 0xA1, 0xFE) && InRange(t, 0xA1, 0xFE)) {
                const uint32_t entry = jis::kJis0208Utf8[(b - 0xA1) * 94 + t - 0xA1];
                if (entry == 0) return nullptr;
                w = PutEntry(w, entry);
              } else if (b == 0x8E && InRange(t, 0xA1, 0xDF)) {
                w = PutKana(w, t - 0xA1);
              } else {
                return nullptr;
              }
              return q + 2;
            });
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
// characters are and pack an index entry for each (the byte for ASCII, the code point for three
// bytes), a few blocks at a time, and the codes of the entries are then written from one table,
// without a branch on their kind. Only text of ASCII and three-byte sequences goes this way;
// anything else (an error, a rare form, a character that changes the state) ends the run at its
// place, for Put to take.

// The codes of the index entries, indexed directly (see OneByte): those of ASCII and of code
// points from U+1000 on (which three bytes write, from 0xE1 on); 0 for the others.
const uint32_t* BlockCodes(Encoding encoding) {
  const auto codes = [](bool sjis) {
    return [sjis](char32_t cp) { return cp < 0x80 || cp >= 0x1000 ? SjisEucCode(cp, sjis) : 0; };
  };
  if (encoding == Encoding::ShiftJis) {
    static const IndexTable<uint32_t> sjis(codes(true));
    return sjis.at;
  }
  static const IndexTable<uint32_t> euc(codes(false));
  return euc.at;
}

// The index entries of the two escapes of ISO-2022-JP, which the blocks pack between its
// characters where the state changes (no character's entry is from 0x80 to 0xFFF).
constexpr uint16_t kToAscii = 0x80;  // ESC ( B
constexpr uint16_t kToKanji = 0x81;  // ESC $ B
// An entry without a code after the last that the blocks packed.
constexpr uint16_t kPackedEnd = 0x82;

// BlockCodes of ISO-2022-JP: the ASCII that its ASCII state writes as it is (all but ESC, SO and
// SI), the JIS X 0208 codes of its kanji state, and the escapes to the two states.
const uint32_t* JisBlockCodes() {
  static const IndexTable<uint32_t> codes([](char32_t cp) -> uint32_t {
    if (cp < 0x80) return cp == 0x0E || cp == 0x0F || cp == 0x1B ? 0 : OneByte(cp);
    if (cp == kToAscii || cp == kToKanji)
      return 0x1B | (cp == kToAscii ? 0x28u : 0x24u) << 8 | 0x42u << 16 | 3u << 24;
    return cp < 0x1000 || cp == 0x203E ? 0 : JisKanjiCode(cp);
  });
  return codes.at;
}

// The characters of 64 bytes of UTF-8 that the blocks take: those before the first byte of its
// first `limit` that is out of place (anything but ASCII and whole three-byte sequences that
// start with 0xE1-0xEF), from the bytes below 0x80 (`ascii`), 0xE1-0xEF (`lead3`) and 0x80-0xBF
// (`cont`), bit i for byte i. (The code points of 0xE0, U+0800 to U+0FFF, have no code in any
// of the code sets, and three bytes that start with it may be overlong: Put takes them.)
struct BlockRun {
  uint64_t ascii;  // their ASCII bytes
  uint64_t lead3;  // the first bytes of their three-byte sequences

  BlockRun(uint64_t allAscii, uint64_t allLead3, uint64_t cont, int limit) {
    const uint64_t expected = allLead3 << 1 | allLead3 << 2;
    uint64_t bad = (cont ^ expected) | ~(allAscii | allLead3 | cont);
    if (limit < 64) bad |= ~uint64_t{0} << limit;
    const uint64_t before = (bad & (0 - bad)) - 1;  // the bytes before the first bad one
    ascii = allAscii & before;
    lead3 = allLead3 & before >> 2;
  }
};

// What a block packed: an index entry for each of its places in `entries`, in order. A
// character's entry is at its place (ASCII) or at its second byte (three bytes, `middles`). An
// ISO-2022-JP escape is at the first byte of the character it goes before (to kanji) or at the
// last of the one after which it goes (to ASCII), or, to ASCII before the first byte, packed
// before the others (`escapeFirst`).
struct PackedBlock {
  uint64_t entries;
  uint64_t middles;
  int end;               // the bytes up to the end of the last character
  unsigned escapeFirst;  // 1 or 0

  // The bytes of the block, with `run` and ISO-2022-JP's state before it (`kanji`); `more`: the
  // input has a byte after the 64.
  template <bool kJis>
  static PackedBlock Of(const Byte* q, const BlockRun& run, bool kanji, bool more) {
    PackedBlock block{run.ascii | run.lead3 << 1, run.lead3 << 1, 0, 0};
    const uint64_t starts = run.ascii | run.lead3;
    if (starts != 0) {
      const int last = 63 - std::countl_zero(starts);
      block.end = last + (run.lead3 >> last & 1 ? 3 : 1);
    }
    if constexpr (kJis) {
      // A character that ends the block is followed by the byte after it, which a later block
      // of this input takes.
      const uint64_t next = more && (run.lead3 >> 61 & 1) != 0 && q[64] < 0x80;
      block.entries |= (run.lead3 & (run.ascii << 1 | (kanji ? 0 : 1))) |
                       (run.lead3 << 2 & (run.ascii >> 1 | next << 63));
      block.escapeFirst = kanji && (run.ascii & 1) != 0;
    }
    return block;
  }
  // ISO-2022-JP's state after the block.
  bool Kanji(bool before) const {
    return entries == 0 ? before : (middles >> (63 - std::countl_zero(entries)) & 1) != 0;
  }
};

// Marks the 64 bytes at `q` (reading q[0] to q[64]) and packs the index entries of their run at
// `d`: for ASCII the byte, for three bytes their code point, and for an escape its kToAscii or
// kToKanji. 16 bytes are stored at the last entry.
template <bool kJis>
[[gnu::always_inline]] inline PackedBlock MarkAndPack(const Byte* q, int limit, bool kanji,
                                                      bool more, uint16_t* d) {
  // The entry that each place would have: ASCII as it is, else the code point of the three bytes
  // around it (meaningful at second bytes).
  alignas(16) uint16_t index[64];
  uint64_t ascii = 0, lead3 = 0, cont = 0;
#if defined(__SSE2__)
  const auto bytes = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  __m128i before = bytes(0);
  for (int j = 0; j < 64; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + j + 1));
    const __m128i prev = _mm_or_si128(_mm_slli_si128(a, 1), _mm_srli_si128(before, 15));
    before = a;
    const auto mask = [j](__m128i v) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << j;
    };
    const __m128i isAscii = _mm_cmpgt_epi8(a, bytes(-1));
    ascii |= mask(isAscii);
    // Signed: 0xE1-0xEF, and 0x80-0xBF.
    lead3 |= mask(_mm_and_si128(_mm_cmpgt_epi8(a, bytes(0xE0)), _mm_cmpgt_epi8(bytes(0xF0), a)));
    cont |= mask(_mm_cmpgt_epi8(bytes(0xC0), a));
    // The code point's low byte: 2 bits of this byte, 6 of the next; its high byte: 4 bits of
    // the byte before, 4 of this one.
    const __m128i low = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(a, 6), bytes(0xC0)),
                                     _mm_and_si128(b, bytes(0x3F)));
    const __m128i high = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(prev, 4), bytes(0xF0)),
                                      _mm_and_si128(_mm_srli_epi16(a, 2), bytes(0x0F)));
    const __m128i lows = _mm_or_si128(_mm_and_si128(isAscii, a), _mm_andnot_si128(isAscii, low));
    const __m128i highs = _mm_andnot_si128(isAscii, high);
    _mm_store_si128(reinterpret_cast<__m128i*>(index + j), _mm_unpacklo_epi8(lows, highs));
    _mm_store_si128(reinterpret_cast<__m128i*>(index + j + 8), _mm_unpackhi_epi8(lows, highs));
  }
#else
  for (int i = 0; i < 64; ++i) {
    const Byte a = q[i], b = q[i + 1], prev = i == 0 ? 0 : q[i - 1];
    const uint64_t bit = uint64_t{1} << i;
    if (a < 0x80) ascii |= bit;
    if (a > 0xE0 && a < 0xF0) lead3 |= bit;
    if ((a & 0xC0) == 0x80) cont |= bit;
    index[i] =
        a < 0x80 ? a : static_cast<uint16_t>((prev & 0x0F) << 12 | (a & 0x3F) << 6 | (b & 0x3F));
  }
#endif
  const BlockRun run(ascii, lead3, cont, limit);
  const PackedBlock block = PackedBlock::Of<kJis>(q, run, kanji, more);
  if constexpr (kJis) {
    for (uint64_t e = block.entries & ~block.middles & ~run.ascii; e != 0; e &= e - 1) {
      const int i = std::countr_zero(e);
      index[i] = (lead3 >> i & 1) != 0 ? kToKanji : kToAscii;
    }
    *d = kToAscii;
    d += block.escapeFirst;
  }
  for (uint64_t e = block.entries; e != 0; e &= e - 1) *d++ = index[std::countr_zero(e)];
  return block;
}

#if MORVANE_HAVE_AVX2
#define MORVANE_AVX2_BMI [[gnu::target("avx2,bmi,bmi2,popcnt")]]

// For each mask of eight 16-bit lanes, the bytes of the marked lanes in order (then 0x80).
constexpr auto kLaneOrder = [] {
  std::array<std::array<Byte, 16>, 256> order{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned k = 0;
    for (unsigned j = 0; j < 8; ++j) {
      if ((mask >> j & 1) == 0) continue;
      order[mask][k++] = static_cast<Byte>(2 * j);
      order[mask][k++] = static_cast<Byte>(2 * j + 1);
    }
    while (k < 16) order[mask][k++] = 0x80;
  }
  return order;
}();

MORVANE_AVX2_BMI inline __m256i Bytes32(int b) {
  return _mm256_set1_epi8(static_cast<char>(b));
}
MORVANE_AVX2_BMI inline uint64_t Mask32(__m256i v, int h) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(v))) << (32 * h);
}
// The bytes of `v` one place later, with byte 31 of `before` first.
MORVANE_AVX2_BMI inline __m256i OneLater(__m256i v, __m256i before) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 15);
}
// The kLaneOrder rows of two masks, one for each 128-bit lane.
MORVANE_AVX2_BMI inline __m256i LaneOrders(uint64_t lanes, uint64_t upperLanes) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneOrder[lanes].data()))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneOrder[upperLanes].data())), 1);
}

// MarkAndPack for processors with AVX2: 32 bytes a step, the escapes' entries put in by byte
// steps too, and the entries packed by byte shuffles eight places at a time.
template <bool kJis>
MORVANE_AVX2_BMI inline PackedBlock MarkAndPackAvx2(const Byte* q, int limit, bool kanji, bool more,
                                                    uint16_t* d) {
  uint64_t ascii = 0, lead3 = 0, cont = 0;
  // The entries of places 0-7 and 16-23 of each half (`low`), and of 8-15 and 24-31.
  __m256i low[2], high[2];
  // The byte before the block stands for the state: ASCII or not.
  __m256i before = Bytes32(kanji ? 0x80 : 0);
  for (int h = 0; h < 2; ++h) {
    const Byte* at = q + 32 * h;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const __m256i prev = OneLater(a, before);
    before = a;
    ascii |= static_cast<uint64_t>(~static_cast<uint32_t>(_mm256_movemask_epi8(a))) << (32 * h);
    // Signed: 0xE1-0xEF, and 0x80-0xBF.
    const __m256i isLead =
        _mm256_and_si256(_mm256_cmpgt_epi8(a, Bytes32(0xE0)), _mm256_cmpgt_epi8(Bytes32(0xF0), a));
    lead3 |= Mask32(isLead, h);
    const __m256i isCont = _mm256_cmpgt_epi8(Bytes32(0xC0), a);
    cont |= Mask32(isCont, h);
    const __m256i lowByte =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(a, 6), Bytes32(0xC0)),
                        _mm256_and_si256(b, Bytes32(0x3F)));
    const __m256i highByte =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(prev, 4), Bytes32(0xF0)),
                        _mm256_and_si256(_mm256_srli_epi16(a, 2), Bytes32(0x0F)));
    // ASCII (high bit clear) is its own low byte, and its high byte is 0.
    __m256i lows = _mm256_blendv_epi8(a, lowByte, a);
    __m256i highs = _mm256_blendv_epi8(_mm256_setzero_si256(), highByte, a);
    if constexpr (kJis) {
      // The escapes: to kanji at a lead byte after ASCII, to ASCII at a last byte before ASCII.
      const __m256i toKanji = _mm256_andnot_si256(_mm256_cmpgt_epi8(Bytes32(0), prev), isLead);
      const __m256i toAscii = _mm256_andnot_si256(_mm256_cmpgt_epi8(Bytes32(0), b), isCont);
      const __m256i escape = _mm256_or_si256(toKanji, toAscii);
      lows = _mm256_sub_epi8(_mm256_blendv_epi8(lows, Bytes32(kToAscii), escape), toKanji);
      highs = _mm256_andnot_si256(escape, highs);
    }
    low[h] = _mm256_unpacklo_epi8(lows, highs);
    high[h] = _mm256_unpackhi_epi8(lows, highs);
  }
  const BlockRun run(ascii, lead3, cont, limit);
  const PackedBlock block = PackedBlock::Of<kJis>(q, run, kanji, more);
  if constexpr (kJis) {
    *d = kToAscii;
    d += block.escapeFirst;
  }
  const uint64_t entries = block.entries;
  for (int h = 0; h < 2; ++h) {
    const uint64_t s = entries >> (32 * h);
    const __m256i lows = _mm256_shuffle_epi8(low[h], LaneOrders(s & 0xFF, s >> 16 & 0xFF));
    const __m256i highs = _mm256_shuffle_epi8(high[h], LaneOrders(s >> 8 & 0xFF, s >> 24 & 0xFF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(lows));
    d += std::popcount(s & 0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(highs));
    d += std::popcount(s >> 8 & 0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(lows, 1));
    d += std::popcount(s >> 16 & 0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(highs, 1));
    d += std::popcount(s >> 24 & 0xFF);
  }
  return block;
}
#endif

// Encodes 64-byte blocks from `p` on while each ends where a character ends (or runs to within
// two bytes of its end), up to `end`; returns where it stopped: at a character for Put, or at
// `end`. `kanji` is ISO-2022-JP's state (ASCII or kanji). The entries of up to four blocks are
// packed first, then their codes written in one go. kWide: with the steps for AVX2.
template <bool kJis, bool kWide>
[[gnu::always_inline]] inline const Byte* EncodeBlocks(const Byte* p, const Byte* end, Byte*& o,
                                                       const uint32_t* codes, bool& kanji) {
  constexpr int kBatch = 4;
  // Up to 64 entries a block and an escape before them, the end's, and 16 bytes stored at the
  // last.
  alignas(32) uint16_t packed[kBatch * 65 + 8];
  for (;;) {
    // Where each block of the batch starts, and its entries and first entry.
    const Byte* at[kBatch];
    uint64_t entries[kBatch], middles[kBatch];
    unsigned first[kBatch];
    int blocks = 0;
    unsigned count = 0;
    bool state = kanji;  // ISO-2022-JP's, after the blocks packed
    bool more = true;    // the batch ends where a block ends, and more may follow
    while (blocks < kBatch) {
      // A block reads 65 bytes: the last of the input are copied to where it may.
      constexpr ptrdiff_t kReads = 65;
      alignas(16) Byte tail[kReads];
      const Byte* q = p;
      int limit = 64;
      if (end - p < kReads) {
        limit = static_cast<int>(end - p < 64 ? end - p : 64);
        __builtin_memset(tail, 0, sizeof tail);
        __builtin_memcpy(tail, p, static_cast<size_t>(end - p));
        q = tail;
      }
      uint16_t* const d = packed + count;
#if MORVANE_HAVE_AVX2
      const PackedBlock block = kWide ? MarkAndPackAvx2<kJis>(q, limit, state, end - p > 64, d)
                                      : MarkAndPack<kJis>(q, limit, state, end - p > 64, d);
#else
      const PackedBlock block = MarkAndPack<kJis>(q, limit, state, end - p > 64, d);
#endif
      if (block.entries == ~uint64_t{0} && (!kJis || !state)) {
        // 64 bytes of ASCII, copied (in ISO-2022-JP, if none is ESC, SO or SI) once the
        // characters before them are written.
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
          if (count != 0) break;
          __builtin_memcpy(o, q, 64);
          o += 64;
          p += 64;
          if (p == end) return p;
          continue;
        }
      }
      at[blocks] = p;
      entries[blocks] = block.entries;
      middles[blocks] = block.middles;
      count += block.escapeFirst;
      first[blocks] = count;
      count += static_cast<unsigned>(std::popcount(block.entries));
      ++blocks;
      if constexpr (kJis) state = block.Kanji(state);
      p += block.end;
      // A block that ends early stopped at a character for Put (or at the end).
      if (block.end < 62 || p == end) {
        more = false;
        break;
      }
    }
    // The codes, up to the first entry without one: that of a character, or the end's.
    packed[count] = kPackedEnd;
    Byte* w = o;
    const uint16_t* e = packed;
    for (;; e += 2) {
      const uint32_t code = codes[e[0]];
      if (code == 0) break;
      w = PutCode(w, code);
      const uint32_t next = codes[e[1]];
      if (next == 0) {
        ++e;
        break;
      }
      w = PutCode(w, next);
    }
    const auto k = static_cast<unsigned>(e - packed);
    if (k < count) {
      // A character without a block code: the (k - first)-th entry of its block. An escape
      // just before it is left for Put.
      unsigned last = k;
      if constexpr (kJis) {
        if (k != 0 && (packed[k - 1] == kToAscii || packed[k - 1] == kToKanji)) {
          w -= 3;
          --last;
        }
      }
      if (last != 0) kanji = packed[last - 1] >= kToKanji;
      o = w;
      int b = blocks - 1;
      while (first[b] > k) --b;
      uint64_t bits = entries[b];
      for (unsigned i = first[b]; i < k; ++i) bits &= bits - 1;
      const int place = std::countr_zero(bits);
      return at[b] + place - (middles[b] >> place & 1);
    }
    o = w;
    kanji = state;
    if (!more) return p;
  }
}

#if MORVANE_HAVE_AVX2
template <bool kJis>
MORVANE_AVX2_BMI [[gnu::flatten]] const Byte* EncodeBlocksAvx2(const Byte* p, const Byte* end,
                                                               Byte*& o, const uint32_t* codes,
                                                               bool& kanji) {
  return EncodeBlocks<kJis, true>(p, end, o, codes, kanji);
}
#endif

// EncodeBlocks, built for the processor that runs it.
template <bool kJis>
[[gnu::always_inline]] inline const Byte* EncodeBlocksHere(const Byte* p, const Byte* end, Byte*& o,
                                                           const uint32_t* codes, bool& kanji) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2Bmi()) return EncodeBlocksAvx2<kJis>(p, end, o, codes, kanji);
#endif
  return EncodeBlocks<kJis, false>(p, end, o, codes, kanji);
}

}  // namespace

Byte* Encoder::EncodeRun(const Byte* in, size_t n, Byte* o, Byte* out, CodingErrors& errors) {
  const Byte* p = in;
  const Byte* const end = in + n;
  const bool jis = encoding_ == Encoding::Iso2022Jp;
  const uint32_t* const codes = jis ? JisBlockCodes() : BlockCodes(encoding_);
  while (p < end) {
    if (state_ != JisState::Roman) {
      bool kanji = state_ == JisState::Jis0208;
      p = jis ? EncodeBlocksHere<true>(p, end, o, codes, kanji)
              : EncodeBlocksHere<false>(p, end, o, codes, kanji);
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
