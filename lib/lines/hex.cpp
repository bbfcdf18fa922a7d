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

enum CharKind : uint8_t {
  ShownAsDot,
  ShownAsItself,  // printable ASCII, half-width katakana
  LeadByte,       // first byte of a two-byte character
};

constexpr std::array<CharKind, 256> kCharKind = [] {
  std::array<CharKind, 256> table{};
  for (int c = 0x20; c <= 0x7E; ++c) table[c] = ShownAsItself;
  for (int c = 0xA1; c <= 0xDF; ++c) table[c] = ShownAsItself;
  for (int c = 0x81; c <= 0x9F; ++c) table[c] = LeadByte;
  for (int c = 0xE0; c <= 0xFC; ++c) table[c] = LeadByte;
  return table;
}();

constexpr std::array<bool, 256> kTrailByte = [] {
  std::array<bool, 256> table{};
  for (int c = 0x40; c <= 0x7E; ++c) table[c] = true;
  for (int c = 0x80; c <= 0xFC; ++c) table[c] = true;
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

template <class T, size_t N>
constexpr int CountOf(const std::array<T, N>& table, T value) {
  int n = 0;
  for (T v : table) n += v == value;
  return n;
}
static_assert(256 - CountOf(kDigitValue, kNotDigit) == 22, "ten digits, six letters twice");
static_assert(CountOf(kCharKind, ShownAsItself) == 95 + 63, "printable ASCII and katakana");
static_assert(CountOf(kCharKind, LeadByte) == 31 + 29, "two ranges of lead bytes");
static_assert(CountOf(kTrailByte, true) == 63 + 125, "two ranges of trail bytes");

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

void PutHexPair(Byte* at, Byte value) {
  std::memcpy(at, &kHexPair[2 * value], 2);
}

// Builds one whole row of `count` (1 to 16) bytes at `row`. When `partEnds` is given, it receives
// the end of every part in the order the row is built, and the number of parts is returned.
int32_t BuildRow(const Byte* bytes, int32_t count, uint32_t offset, Byte* row, int32_t* partEnds) {
  int32_t parts = 0;
  auto endPart = [&](int32_t end) {
    if (partEnds) partEnds[parts++] = end;
  };
  PutHexPair(row, static_cast<Byte>(offset >> 24));
  PutHexPair(row + 2, static_cast<Byte>(offset >> 16));
  PutHexPair(row + 4, static_cast<Byte>(offset >> 8));
  PutHexPair(row + 6, static_cast<Byte>(offset));
  row[8] = '*';
  endPart(kSlotsAt);
  for (int32_t i = 0; i < kRowBytes; ++i) {
    Byte* slot = row + SlotAt(i);
    slot[0] = ' ';
    if (i < count) {
      PutHexPair(slot + 1, bytes[i]);
    } else {
      slot[1] = ' ';
      slot[2] = ' ';
    }
    endPart(SlotAt(i) + 3);
    if (i == 7) {
      row[kSeparatorAt] = ' ';
      row[kSeparatorAt + 1] = '-';
      endPart(kSeparatorAt + 2);
    }
  }
  row[kColumnAt - 2] = ' ';
  row[kColumnAt - 1] = '*';
  endPart(kColumnAt);
  Byte* column = row + kColumnAt;
  int32_t i = 0;
  while (i < count) {
    Byte c = bytes[i];
    CharKind kind = kCharKind[c];
    if (kind == LeadByte && i + 1 < count && kTrailByte[bytes[i + 1]]) {
      column[i] = c;
      column[i + 1] = bytes[i + 1];
      i += 2;
    } else {
      column[i] = kind == ShownAsItself ? c : '.';
      ++i;
    }
    endPart(kColumnAt + i);
  }
  for (; i < kRowBytes; ++i) {
    column[i] = ' ';
    endPart(kColumnAt + i + 1);
  }
  row[kRowEndAt] = '*';
  row[kRowEndAt + 1] = '\n';
  endPart(kDumpRowLength);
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
  for (int32_t start = 0; start < count; start += kRowBytes, offset += kRowBytes) {
    int32_t n = count - start < kRowBytes ? count - start : kRowBytes;
    // Every part of a row fits when the whole row, its NUL and one byte more do.
    if (length + kDumpRowLength + 1 < capacity) {
      BuildRow(bytes + start, n, offset, row + length, nullptr);
      length += kDumpRowLength;
      continue;
    }
    Byte whole[kDumpRowLength];
    int32_t partEnds[kDumpRowLength];
    int32_t parts = BuildRow(bytes + start, n, offset, whole, partEnds);
    int32_t kept = 0;
    for (int32_t p = 0; p < parts && length + partEnds[p] + 1 < capacity; ++p) kept = partEnds[p];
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

int HexTextToBytes(const char* source, const char* destination, int32_t /*unused*/) {
  // A line of 16383 bytes gives at most 8191 bytes.
  return RunConversion(source, destination, OpenKind::OpenBinary, 0,
                       [](StreamPair& pair) { TransformLines(pair, kBufferSize, ParseHexLine); });
}

int HexDumpFile(const char* source, const char* destination, int32_t /*unused*/) {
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
