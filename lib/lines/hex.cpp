// Hexadecimal text to bytes and the hexadecimal dump.
//
// Parsing: "0" to "9", "A" to "F" and "a" to "f" are the only digits; each line starts afresh
// and pairs of digits become bytes, whatever stands between them. Nothing is carried from line to
// line.
//
// Dump rows: the offset, the 16 bytes in hexadecimal and a character column in which printable
// ASCII (0x20 to 0x7E) and half-width katakana (0xA1 to 0xDF) show as themselves, a Shift_JIS
// lead byte (0x81 to 0x9F, 0xE0 to 0xFC) followed within the row's data by a trail byte (0x40 to
// 0x7E, 0x80 to 0xFC) shows with it as one two-byte character, and every other byte as ".". A
// lead byte in the last position that holds data shows as ".", since no byte beyond the row's
// data is looked at. The only state is the 32-bit running offset of one call.
#include "lines/hex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/converters.h"
#include "core/line_loop.h"
#include "core/simd.h"

namespace morvane {
namespace {

constexpr int8_t kNotDigit = -1;

constexpr std::array<int8_t, 256> kDigitValue = [] {
  std::array<int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = kNotDigit;
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<int8_t>(c - 'a' + 10);
  return table;
}();

// What a byte shows as in the character column when it stands alone: printable ASCII and
// half-width katakana as themselves, every other byte (a lone lead byte included) as ".".
constexpr std::array<Byte, 256> kShownAs = [] {
  std::array<Byte, 256> table{};
  for (int c = 0; c < 256; ++c) {
    bool shown = (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF);
    table[c] = static_cast<Byte>(shown ? c : '.');
  }
  return table;
}();

enum SjisClass : uint8_t {
  kLead = 1,   // first byte of a two-byte character
  kTrail = 2,  // possible second byte
};

constexpr std::array<uint8_t, 256> kSjisClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0x81; c <= 0x9F; ++c) table[c] |= kLead;
  for (int c = 0xE0; c <= 0xFC; ++c) table[c] |= kLead;
  for (int c = 0x40; c <= 0x7E; ++c) table[c] |= kTrail;
  for (int c = 0x80; c <= 0xFC; ++c) table[c] |= kTrail;
  return table;
}();

// Upper-case hexadecimal digit pairs, two characters per byte value.
constexpr std::array<char, 512> kHexPair = [] {
  std::array<char, 512> table{};
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int c = 0; c < 256; ++c) {
    table[2 * c] = kDigits[c >> 4];
    table[2 * c + 1] = kDigits[c & 15];
  }
  return table;
}();

constexpr int CountDigits() {
  int n = 0;
  for (int8_t v : kDigitValue) n += v != kNotDigit;
  return n;
}
constexpr int CountShownAsThemselves() {
  int n = 0;
  for (int c = 0; c < 256; ++c) n += kShownAs[c] == c;
  return n;
}
constexpr int CountClass(uint8_t bit) {
  int n = 0;
  for (uint8_t v : kSjisClass) n += (v & bit) != 0;
  return n;
}
static_assert(CountDigits() == 22, "ten digits, six letters twice");
static_assert(CountShownAsThemselves() == 95 + 63, "printable ASCII and half-width katakana");
static_assert(CountClass(kLead) == 31 + 29, "two ranges of lead bytes");
static_assert(CountClass(kTrail) == 63 + 125, "two ranges of trail bytes");

constexpr int32_t kRowBytes = 16;
// Where the parts of a row begin.
constexpr int32_t kSlotsAt = 9;       // after "XXXXXXXX*"
constexpr int32_t kSeparatorAt = 33;  // " -" after the eighth slot
constexpr int32_t kColumnAt = 61;     // after the second eight slots and " *"
constexpr int32_t kRowEndAt = 77;     // "*\n"
static_assert(kSeparatorAt == kSlotsAt + 8 * 3 && kColumnAt == kSeparatorAt + 2 + 8 * 3 + 2);
static_assert(kRowEndAt == kColumnAt + kRowBytes && kDumpRowLength == kRowEndAt + 2);

constexpr int32_t SlotAt(int32_t position) {
  return kSlotsAt + 3 * position + (position >= 8 ? 2 : 0);
}

// A row with no data: the fixed characters in place, every slot and position blank.
constexpr std::array<Byte, kDumpRowLength> kBlankRow = [] {
  std::array<Byte, kDumpRowLength> row{};
  for (Byte& c : row) c = ' ';
  row[kSlotsAt - 1] = '*';
  row[kSeparatorAt + 1] = '-';
  row[kColumnAt - 1] = '*';
  row[kRowEndAt] = '*';
  row[kRowEndAt + 1] = '\n';
  return row;
}();

inline void PutHexPair(Byte* at, Byte value) {
  std::memcpy(at, &kHexPair[2 * value], 2);
}

// The positions at which a two-byte character starts, one bit per position, of a row (or two)
// whose lead and trail bytes are marked in `leads` and `trails`. A lead byte with a trail byte
// after it may start a pair. In a run of such positions the first starts one, the second is its
// trail byte, the third starts the next, and so on: the starts are the positions of the run's own
// parity. Adding a run's lowest bit clears exactly the runs that begin at an even position.
constexpr uint32_t PairStarts(uint32_t leads, uint32_t trails) {
  constexpr uint32_t kEven = 0x55555555;
  // Bits 16 to 31 may hold a second row, whose runs begin at an even position too; nothing pairs
  // across the rows.
  uint32_t candidates = leads & trails >> 1 & 0x7FFF7FFF;
  uint32_t runStarts = candidates & ~(candidates << 1);
  uint32_t evenRuns = candidates & ~(candidates + (runStarts & kEven));
  return (evenRuns & kEven) | (candidates & ~evenRuns & ~kEven);
}

// Builds the row of `count` (1 to 16) bytes at `row` and returns the positions at which a
// two-byte character starts, one bit per position. A lead byte pairs only with a trail byte that
// follows it within the row's data, and a byte taken as a trail byte starts nothing. A full row
// is built with a constant count, which the compiler unrolls.
inline uint32_t BuildRow(const Byte* bytes, int32_t count, uint32_t offset, Byte* row) {
  std::memcpy(row, kBlankRow.data(), kDumpRowLength);
  PutHexPair(row, static_cast<Byte>(offset >> 24));
  PutHexPair(row + 2, static_cast<Byte>(offset >> 16));
  PutHexPair(row + 4, static_cast<Byte>(offset >> 8));
  PutHexPair(row + 6, static_cast<Byte>(offset));
  uint32_t leads = 0;
  uint32_t trails = 0;
  for (int32_t i = 0; i < count; ++i) {
    Byte c = bytes[i];
    PutHexPair(row + SlotAt(i) + 1, c);
    leads |= static_cast<uint32_t>(kSjisClass[c] & kLead) << i;
    trails |= static_cast<uint32_t>((kSjisClass[c] & kTrail) >> 1) << i;
  }
  uint32_t pairStarts = PairStarts(leads, trails);
  uint32_t inPair = pairStarts | pairStarts << 1;
  Byte* column = row + kColumnAt;
  for (int32_t i = 0; i < count; ++i) {
    Byte c = bytes[i];
    column[i] = inPair >> i & 1 ? c : kShownAs[c];
  }
  return pairStarts;
}

#if defined(__SSE2__)
// The bytes of `v` from `low` to `high` as signed values (-127 to 126) give 0xFF, others 0.
inline __m128i InRange(__m128i v, int low, int high) {
  return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                       _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), v));
}

// Decodes the 32 bytes at `text` into 16 bytes at `output` when all 32 are digits, and returns
// 0; else writes nothing and returns the bytes that are not digits, one bit per byte.
inline uint32_t DecodeDigitPairs(const Byte* text, Byte* output) {
  __m128i nibbles[2];
  uint32_t others = 0;
  for (int half = 0; half < 2; ++half) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * half));
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i digit = InRange(c, '0', '9');
    const __m128i letter = InRange(lower, 'a', 'f');
    others |= (~static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(digit, letter))) & 0xFFFF)
              << (16 * half);
    nibbles[half] =
        _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                     _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
  }
  if (others != 0) return others;
  __m128i values[2];
  for (int half = 0; half < 2; ++half) {
    // Each 16-bit lane holds a pair, its first digit in the low byte.
    values[half] =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles[half], _mm_set1_epi16(0x00FF)), 4),
                     _mm_srli_epi16(nibbles[half], 8));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(output), _mm_packus_epi16(values[0], values[1]));
  return 0;
}
#endif

#if MORVANE_HAVE_AVX2
// Whole rows built with byte shuffles: the hexadecimal digits of all sixteen bytes at once, the
// row's five 16-byte pieces put together from them, and the character column chosen by byte
// range compares. The pairs of two-byte characters are found as BuildRow finds them.
namespace shuffled {

// Where piece `k` of a row (at 16 k, the last at 63 so as to end with the row) takes each byte
// from: the offset's eight digits (0 to 7), the digit pairs of bytes 0 to 7 (16 to 31) or 8 to 15
// (32 to 47), the character column (48 to 63), or the blank row (-1).
constexpr int32_t kPieceAt[5] = {0, 16, 32, 48, 63};

constexpr int32_t SourceOf(int32_t position) {
  if (position < 8) return position;
  for (int32_t i = 0; i < kRowBytes; ++i) {
    const int32_t slot = SlotAt(i);
    if (position == slot + 1 || position == slot + 2)
      return (i < 8 ? 16 : 32) + 2 * (i % 8) + (position - slot - 1);
  }
  if (position >= kColumnAt && position < kRowEndAt) return 48 + position - kColumnAt;
  return -1;
}

// pshufb indices into one of the sources, -128 (a zero byte) where the piece takes from another.
struct Shuffles {
  alignas(16) int8_t index[5][4][16];  // [piece][offset, low pairs, high pairs, column]
  alignas(16) Byte blank[5][16];       // the blank row's bytes where no source gives one
};

constexpr Shuffles kShuffles = [] {
  Shuffles t{};
  for (int32_t k = 0; k < 5; ++k) {
    for (int32_t j = 0; j < 16; ++j) {
      const int32_t position = kPieceAt[k] + j;
      const int32_t source = SourceOf(position);
      for (int32_t s = 0; s < 4; ++s) t.index[k][s][j] = -128;
      t.blank[k][j] = source < 0 ? kBlankRow[static_cast<size_t>(position)] : 0;
      if (source >= 0) t.index[k][source / 16][j] = static_cast<int8_t>(source % 16);
    }
  }
  return t;
}();

MORVANE_AVX2 inline __m256i Twice(const void* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}

// Bytes of `v` from `low` to `high` (signed, both within -127 to 126) give 0xFF, others 0.
MORVANE_AVX2 inline __m256i InRange(__m256i v, int low, int high) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(low - 1))),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), v));
}

// The hexadecimal digits of the bytes of each half of `v`: each byte's two digits, bytes 0 to 7
// of the half in `low`, 8 to 15 in `high`.
MORVANE_AVX2 inline void HexDigits(__m256i v, __m256i& low, __m256i& high) {
  const __m256i digits = Twice("0123456789ABCDEF");
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i hi = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  const __m256i lo = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, nibble));
  low = _mm256_unpacklo_epi8(hi, lo);
  high = _mm256_unpackhi_epi8(hi, lo);
}

// The character columns of two rows of 16 bytes, one in each half of `v`.
MORVANE_AVX2 inline __m256i Columns(__m256i v) {
  const __m256i flipped = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
  // With the top bit flipped, 0x80 to 0xFF compare as 0x00 to 0x7F.
  const __m256i shown = _mm256_or_si256(InRange(v, 0x20, 0x7E), InRange(flipped, 0x21, 0x5F));
  const __m256i lead = _mm256_or_si256(InRange(flipped, 0x01, 0x1F), InRange(flipped, 0x60, 0x7C));
  const __m256i trail = _mm256_or_si256(InRange(v, 0x40, 0x7E), InRange(flipped, 0x00, 0x7C));
  const uint32_t pairStarts = PairStarts(static_cast<uint32_t>(_mm256_movemask_epi8(lead)),
                                         static_cast<uint32_t>(_mm256_movemask_epi8(trail)));
  const uint32_t inPair = pairStarts | (pairStarts << 1 & 0xFFFEFFFE);
  // One bit per byte to one byte per bit.
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(inPair)),
                          _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                           2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i bits = Twice("\x01\x02\x04\x08\x10\x20\x40\x80\x01\x02\x04\x08\x10\x20\x40\x80");
  const __m256i paired = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits);
  const __m256i keep = _mm256_or_si256(shown, paired);
  return _mm256_or_si256(_mm256_and_si256(keep, v),
                         _mm256_andnot_si256(keep, _mm256_set1_epi8('.')));
}

// The eight digits of each offset in the low half of each half of a vector.
MORVANE_AVX2 inline __m256i OffsetDigits(uint32_t first, uint32_t second) {
  const __m256i be = _mm256_setr_epi32(static_cast<int>(__builtin_bswap32(first)), 0, 0, 0,
                                       static_cast<int>(__builtin_bswap32(second)), 0, 0, 0);
  __m256i low;
  __m256i high;
  HexDigits(be, low, high);
  return low;
}

// Piece `k` of two rows from the sources it takes bytes from (a shuffle with no byte from a
// source is left out), over the blank row's fixed characters.
template <int32_t k, int32_t... kSources>
MORVANE_AVX2 [[gnu::always_inline]] inline void PutPieces(const __m256i* sources, Byte* rows) {
  const Shuffles& t = kShuffles;
  __m256i piece = Twice(t.blank[k]);
  ((piece = _mm256_or_si256(piece,
                            _mm256_shuffle_epi8(sources[kSources], Twice(t.index[k][kSources])))),
   ...);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + kPieceAt[k]), _mm256_castsi256_si128(piece));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + kDumpRowLength + kPieceAt[k]),
                   _mm256_extracti128_si256(piece, 1));
}

// Builds whole rows of the bytes at `bytes` at `text`, the first at `offset`, two at a time:
// of `rows`, all but an odd last one. Returns how many it built.
MORVANE_AVX2 int32_t BuildRows(const Byte* bytes, int32_t rows, uint32_t offset, Byte* text) {
  enum : int32_t { kOffset, kLowPairs, kHighPairs, kColumn };
  const int32_t built = rows & ~1;
  for (int32_t r = 0; r < built; r += 2) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    __m256i sources[4];
    sources[kOffset] = OffsetDigits(offset, offset + kRowBytes);
    HexDigits(v, sources[kLowPairs], sources[kHighPairs]);
    sources[kColumn] = Columns(v);
    PutPieces<0, kOffset, kLowPairs>(sources, text);
    PutPieces<1, kLowPairs>(sources, text);
    PutPieces<2, kLowPairs, kHighPairs>(sources, text);
    PutPieces<3, kHighPairs, kColumn>(sources, text);
    PutPieces<4, kColumn>(sources, text);
    bytes += 2 * kRowBytes;
    offset += 2 * kRowBytes;
    text += 2 * kDumpRowLength;
  }
  return built;
}

}  // namespace shuffled
#endif

// The end of every part of a row in the order the row is built: the offset, each slot, " -"
// after the eighth, " *", each character (two positions for a two-byte one) and "*\n". Returns
// the number of parts.
int32_t RowPartEnds(uint32_t pairStarts, int32_t* ends) {
  int32_t parts = 0;
  ends[parts++] = kSlotsAt;
  for (int32_t i = 0; i < kRowBytes; ++i) {
    ends[parts++] = SlotAt(i) + 3;
    if (i == 7) ends[parts++] = kSeparatorAt + 2;
  }
  ends[parts++] = kColumnAt;
  for (int32_t i = 0; i < kRowBytes; ++i) {
    if (pairStarts >> i & 1) ++i;
    ends[parts++] = kColumnAt + i + 1;
  }
  ends[parts++] = kDumpRowLength;
  return parts;
}

}  // namespace

int ParseHexLine(const Byte* input, int32_t length, Byte* output, int32_t& produced) {
  int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  int32_t count = 0;
  int pending = 0;
  unsigned value = 0;
  for (int32_t i = 0; i < length;) {
#if defined(__SSE2__)
    // Between pairs, 32 digits in a row become 16 bytes at once. Else the bytes are taken one at
    // a time through the last one of the 32 that is not a digit (so that a line after an LF goes
    // on at once, and text with digits among other bytes pays for a look only now and then), or
    // through all 32 when a digit is pending.
    int32_t plainEnd = length - i > 32 ? i + 32 : length;
    if (pending == 0 && length - i >= 32 && capacity - count >= 16) {
      const uint32_t others = DecodeDigitPairs(input + i, output + count);
      if (others == 0) {
        i += 32;
        count += 16;
        continue;
      }
      plainEnd = i + 32 - std::countl_zero(others);
    }
#else
    const int32_t plainEnd = length;
#endif
    for (; i < plainEnd; ++i) {
      if (count >= capacity) {
        produced = count;
        return 0;
      }
      int digit = kDigitValue[input[i]];
      if (digit == kNotDigit) {
        // A line ends at its LF: a digit left before it is dropped, and the next line starts
        // afresh.
        if (input[i] == '\n') {
          pending = 0;
          value = 0;
        }
        continue;
      }
      if (pending == 0 && i + 1 < length && kDigitValue[input[i + 1]] != kNotDigit) {
        // Both digits of a pair side by side.
        output[count++] = static_cast<Byte>(digit * 16 + kDigitValue[input[++i]]);
        continue;
      }
      value = value * 16 + static_cast<unsigned>(digit);
      if (++pending == 2) {
        output[count++] = static_cast<Byte>(value);
        pending = 0;
        value = 0;
      }
    }
  }
  produced = count;
  return SetResult(ResultOk);
}

int FormatDumpRow(const Byte* bytes, int32_t count, Byte* row, int32_t& produced, uint32_t offset) {
  int32_t capacity = produced;
  produced = 0;
  if (row == nullptr) return SetResult(ResultOk);
  if (capacity < 1) return 0;  // not even room for the terminating NUL
  if (bytes == nullptr || count < 0) count = 0;
  int32_t length = 0;
  // Sizes are compared in 64 bits, so a capacity near the top of the range cannot overflow them.
  auto fits = [&](int32_t end) { return int64_t{length} + end + 1 < capacity; };
  int32_t start = 0;
#if MORVANE_HAVE_AVX2
  // The whole rows that fit with room to spare go first, built by shuffles.
  if (HaveAvx2()) {
    const int64_t roomRows = (int64_t{capacity} - 2) / kDumpRowLength;
    const int32_t rows = shuffled::BuildRows(
        bytes, static_cast<int32_t>(std::min<int64_t>(count / kRowBytes, roomRows)), offset, row);
    if (rows > 0) {
      start = rows * kRowBytes;
      length = rows * kDumpRowLength;
      offset += static_cast<uint32_t>(start);
    }
  }
#endif
  for (; start < count; start += kRowBytes, offset += kRowBytes) {
    int32_t n = count - start < kRowBytes ? count - start : kRowBytes;
    // Every part of a row fits when the whole row, its NUL and one byte more do.
    if (fits(kDumpRowLength)) {
      if (n == kRowBytes) {
        BuildRow(bytes + start, kRowBytes, offset, row + length);
      } else {
        BuildRow(bytes + start, n, offset, row + length);
      }
      length += kDumpRowLength;
      if (n < kRowBytes) break;  // the last row; stepping on could pass the top of the range
      continue;
    }
    Byte whole[kDumpRowLength];
    int32_t partEnds[kDumpRowLength];
    int32_t parts = RowPartEnds(BuildRow(bytes + start, n, offset, whole), partEnds);
    int32_t kept = 0;
    for (int32_t p = 0; p < parts && fits(partEnds[p]); ++p) kept = partEnds[p];
    std::memcpy(row + length, whole, static_cast<size_t>(kept));
    length += kept;
    row[length] = 0;
    produced = length + 1;
    return 0;
  }
  row[length] = 0;
  produced = length + 1;
  return SetResult(ResultOk);
}

int ConvertHexToBytes(const char* source, const char* destination, int32_t /*unused*/) {
  // A line of 16383 bytes gives at most 8191 bytes, and so do 16383 bytes of whole lines.
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
    TransformLines(pair, kBufferSize, ParseHexLine, LineCalls::ManyLines);
  });
}

int DumpHex(const char* source, const char* destination, int32_t /*unused*/) {
  // Rows are built many at a time: the bytes read are the same as sixteen at a time, and so is
  // every row, since a row looks at nothing beyond its own sixteen bytes.
  constexpr int32_t kBlockRows = 2048;
  constexpr int32_t kBlockBytes = kBlockRows * kRowBytes;
  constexpr int32_t kTextCapacity = kBlockRows * kDumpRowLength + 2;
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
    Byte* block = OutputArea(kBlockBytes, AreaInput);
    Byte* text = OutputArea(kTextCapacity);
    uint32_t offset = 0;
    while (PairHealthy(pair)) {
      size_t n = 0;
      const Byte* bytes = pair.in.ReadBlockView(block, kBlockBytes, n);
      if (n == 0) break;
      WriteThrough(pair.out, text, kTextCapacity, [&](Byte* area) {
        int32_t produced = kTextCapacity;
        FormatDumpRow(bytes, static_cast<int32_t>(n), area, produced, offset);
        return static_cast<size_t>(produced - 1);
      });
      offset += static_cast<uint32_t>((n + kRowBytes - 1) / kRowBytes * kRowBytes);
    }
  });
}

}  // namespace morvane
