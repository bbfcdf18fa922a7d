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

#include <array>
#include <cstring>

#include "core/converters.h"
#include "core/line_loop.h"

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
  // A lead byte with a trail byte after it may start a pair. In a run of such positions the
  // first starts one, the second is its trail byte, the third starts the next, and so on: the
  // starts are the positions of the run's own parity. Adding a run's lowest bit clears exactly
  // the runs that begin at an even position.
  constexpr uint32_t kEven = 0x5555;
  uint32_t candidates = leads & trails >> 1;
  uint32_t runStarts = candidates & ~(candidates << 1);
  uint32_t evenRuns = candidates & ~(candidates + (runStarts & kEven));
  uint32_t pairStarts = (evenRuns & kEven) | (candidates & ~evenRuns & ~kEven);
  uint32_t inPair = pairStarts | pairStarts << 1;
  Byte* column = row + kColumnAt;
  for (int32_t i = 0; i < count; ++i) {
    Byte c = bytes[i];
    column[i] = inPair >> i & 1 ? c : kShownAs[c];
  }
  return pairStarts;
}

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
  for (int32_t i = 0; i < length; ++i) {
    if (count >= capacity) {
      produced = count;
      return 0;
    }
    int digit = kDigitValue[input[i]];
    if (digit == kNotDigit) continue;
    value = value * 16 + static_cast<unsigned>(digit);
    if (++pending == 2) {
      output[count++] = static_cast<Byte>(value);
      pending = 0;
      value = 0;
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
  for (int32_t start = 0; start < count; start += kRowBytes, offset += kRowBytes) {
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
  // A line of 16383 bytes gives at most 8191 bytes.
  return RunConversion(source, destination, OpenKind::OpenBinary, 0,
                       [](StreamPair& pair) { TransformLines(pair, kBufferSize, ParseHexLine); });
}

int DumpHex(const char* source, const char* destination, int32_t /*unused*/) {
  // Rows are built many at a time: the bytes read are the same as sixteen at a time, and so is
  // every row, since a row looks at nothing beyond its own sixteen bytes.
  constexpr int32_t kBlockRows = 256;
  constexpr int32_t kBlockBytes = kBlockRows * kRowBytes;
  constexpr int32_t kTextCapacity = kBlockRows * kDumpRowLength + 2;
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
    Byte block[kBlockBytes];
    Byte* text = OutputArea(kTextCapacity);
    uint32_t offset = 0;
    while (PairHealthy(pair)) {
      size_t n = pair.in.ReadBlock(block, kBlockBytes);
      if (n == 0) break;
      int32_t produced = kTextCapacity;
      FormatDumpRow(block, static_cast<int32_t>(n), text, produced, offset);
      pair.out.Write(text, static_cast<size_t>(produced - 1));
      offset += static_cast<uint32_t>((n + kRowBytes - 1) / kRowBytes * kRowBytes);
    }
  });
}

}  // namespace morvane
