// The hexadecimal parser and the dump rows against their rules written out byte by byte: lines
// of long digit runs broken by other bytes at every position, with large and small output areas,
// and dumps of many rows of Shift_JIS, kana, ASCII and other bytes, whole and cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lines/dump_reference.h"
#include "lines/hex.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;

int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Pairs of digits to bytes, each line after an LF afresh; 0 when the output is full while bytes
// remain.
int ReferenceParse(const std::string& line, size_t capacity, std::string& out) {
  out.clear();
  int pending = -1;
  for (unsigned char c : line) {
    if (out.size() >= capacity) return 0;
    const int digit = DigitValue(c);
    if (c == '\n') pending = -1;
    if (digit < 0) continue;
    if (pending < 0) {
      pending = digit;
    } else {
      out += static_cast<char>(pending * 16 + digit);
      pending = -1;
    }
  }
  return 1;
}

std::string RandomHexLine(std::mt19937& rng) {
  static const char kDigits[] = "0123456789abcdefABCDEF";
  static const char kOthers[] = {' ', 'g',  'G',  '/',    ':',    '@',
                                 '`', '\r', '\n', '\x80', '\xB0', '\xC6'};
  std::string line;
  const size_t size = rng() % 4 == 0 ? rng() % 400 : rng() % 80;
  while (line.size() < size) {
    if (rng() % 24 == 0) {
      line += kOthers[rng() % sizeof kOthers];
    } else {
      line += kDigits[rng() % 22];
    }
  }
  return line;
}

TEST(ParseHexLineReference, LongDigitRunsBrokenAnywhere) {
  std::mt19937 rng(11);
  for (int n = 0; n < 20000; ++n) {
    const std::string line = RandomHexLine(rng);
    const int32_t capacity =
        n % 3 == 0 ? static_cast<int32_t>(rng() % 40) : static_cast<int32_t>(line.size() / 2 + 1);
    std::string expected;
    const int expectedResult = ReferenceParse(line, static_cast<size_t>(capacity), expected);
    std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
    int32_t produced = capacity;
    const int result = ParseHexLine(reinterpret_cast<const Byte*>(line.data()),
                                    static_cast<int32_t>(line.size()), area.data(), produced);
    ASSERT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
    ASSERT_EQ(result, expectedResult) << Hex(line) << " capacity " << capacity;
    ASSERT_EQ(
        std::string(reinterpret_cast<const char*>(area.data()), static_cast<size_t>(produced)),
        expected)
        << Hex(line) << " capacity " << capacity;
  }
}

// The dump written out row by row and position by position.
std::string ReferenceDump(const std::string& bytes, uint32_t offset) {
  std::string text;
  for (size_t start = 0; start < bytes.size(); start += 16, offset += 16) {
    const std::string row = bytes.substr(start, 16);
    char part[16];
    std::snprintf(part, sizeof part, "%08X*", offset);
    text += part;
    for (size_t i = 0; i < 16; ++i) {
      if (i < row.size()) {
        std::snprintf(part, sizeof part, " %02X", static_cast<unsigned char>(row[i]));
        text += part;
      } else {
        text += "   ";
      }
      if (i == 7) text += " -";
    }
    text += " *" + test::ColumnByPosition(row) + "*\n";
  }
  return text;
}

// Bytes of every kind, often from the edges of the lead, trail and shown ranges.
std::string RandomDumpBytes(std::mt19937& rng, size_t size) {
  static const unsigned char kEdges[] = {0x00, 0x1F, 0x20, 0x3F, 0x40, 0x7E, 0x7F, 0x80, 0x81,
                                         0x9F, 0xA0, 0xA1, 0xDF, 0xE0, 0xFC, 0xFD, 0xFF};
  std::string bytes;
  for (size_t i = 0; i < size; ++i)
    bytes += static_cast<char>(rng() % 2 ? kEdges[rng() % sizeof kEdges] : rng() % 256);
  return bytes;
}

TEST(FormatDumpRowReference, ManyRowsWholeAndCutShort) {
  std::mt19937 rng(5);
  for (int n = 0; n < 3000; ++n) {
    const std::string bytes = RandomDumpBytes(rng, rng() % 300);
    const uint32_t offset = n % 4 == 0 ? 0xFFFFFFFFu - rng() % 64 : static_cast<uint32_t>(rng());
    const std::string expected = ReferenceDump(bytes, offset);
    const auto whole = static_cast<int32_t>(expected.size() + 2);
    const int32_t capacity =
        n % 2 == 0 ? whole : static_cast<int32_t>(rng() % static_cast<uint32_t>(whole + 1));
    std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
    int32_t produced = capacity;
    const int result =
        FormatDumpRow(reinterpret_cast<const Byte*>(bytes.data()),
                      static_cast<int32_t>(bytes.size()), area.data(), produced, offset);
    ASSERT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
    if (capacity < 1) continue;
    ASSERT_GE(produced, 1);
    const std::string text(reinterpret_cast<const char*>(area.data()),
                           static_cast<size_t>(produced - 1));
    if (capacity == whole) {
      ASSERT_EQ(result, 1);
      ASSERT_EQ(Hex(text), Hex(expected));
    } else {
      // Cut short: a prefix of the whole text, holding every row that fits whole.
      const size_t wholeRows = static_cast<size_t>(std::max(capacity - 2, 0) / kDumpRowLength);
      ASSERT_EQ(Hex(text), Hex(expected.substr(0, text.size()))) << "capacity " << capacity;
      ASSERT_GE(text.size(), std::min(wholeRows * kDumpRowLength, expected.size()));
    }
  }
}

}  // namespace
}  // namespace morvane
