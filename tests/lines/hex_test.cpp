// Hexadecimal text to bytes and the hexadecimal dump rows.
#include "lines/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lines/dump_reference.h"
#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane::test {
namespace {

using namespace std::string_literals;

const Byte* Bytes(const std::string& s) {
  return reinterpret_cast<const Byte*>(s.data());
}
int32_t Length(const std::string& s) {
  return static_cast<int32_t>(s.size());
}

// The hex slots of a row: " XX" per byte, three spaces per missing byte, " -" after the eighth.
std::string Slots(const std::string& hexPairs) {
  // Sixteen slots of three characters and the two of " -" give 50 characters whatever the input
  // length. "82A0" fills two slots and leaves fourteen blank.
  std::string out;
  for (size_t i = 0; i < 16; ++i) {
    out += ' ';
    // The size test must come first, since substr throws once its start lies past the end of the
    // digits.
    out.append(i * 2 < hexPairs.size() ? std::string_view(hexPairs).substr(i * 2, 2) : "  ");
    if (i == 7) out += " -";
  }
  return out;
}

// Offset 8, "*" 1, slots 50 and " *" 2 put the character column at index 61. With 16 column
// characters and "*\n" a row is 79 long. The column is not padded here, so callers pass all 16
// characters.
std::string Row(const std::string& offset, const std::string& hexPairs, const std::string& column) {
  return offset + "*" + Slots(hexPairs) + " *" + column + "*\n";
}

// Runs FormatDumpRow with an output area of the given capacity and returns its text without the
// NUL; the call's return value goes to `result`.
std::string FormatRows(const std::string& bytes, uint32_t offset, int32_t capacity, int& result) {
  // The '#' fill lets the terminator check below fail if the call wrote no NUL, because a zeroed
  // area would hide that.
  std::string area(static_cast<size_t>(capacity) + 1, '#');
  // Goes in as the capacity and comes back as the number of bytes written, the NUL included.
  int32_t produced = capacity;
  result = FormatDumpRow(Bytes(bytes), Length(bytes), reinterpret_cast<Byte*>(area.data()),
                         produced, offset);
  EXPECT_GE(produced, 1);
  EXPECT_EQ(area[static_cast<size_t>(produced) - 1], '\0') << "text is terminated";
  return area.substr(0, static_cast<size_t>(produced) - 1);
}

const std::string kLetters = "ABCDEFGHIJKLMNOP";

// Mode 212 reads digits into bytes and mode 213 writes dump rows. In "0x41" the digits are 0, 4
// and 1, so 04 comes out and the odd 1 is dropped at the line end. A dump row read back also
// yields its offset (00 00 00 10) and any hex digits in its character column, here "AB". The
// literal of NulEndsLine is split because "\x0042" would be one escape, and the s suffix keeps
// bytes after a NUL.
INSTANTIATE_TEST_SUITE_P(
    ConvertHexToBytes, ModeCases,
    ::testing::Values(ModeCase{"PairsOfDigits", 212, "41 42 43\r\n", "ABC"},
                      ModeCase{"OddDigitDropped", 212, "414\n", "A"},
                      ModeCase{"PairsDoNotCrossLines", 212, "4\n1\n", ""},
                      ModeCase{"PrefixIsNotSpecial", 212, "0x41\n", "\x04"},
                      ModeCase{"AnythingButLineEndJoins", 212, "4-1 4 1\x82\xA0g4z1\n", "AAA"},
                      ModeCase{"BothLetterCases", 212, "aBcD Ff\n", "\xAB\xCD\xFF"},
                      ModeCase{"NulEndsLine", 212,
                               "41\x00"
                               "42\n43\n"s,
                               "AC"},
                      ModeCase{"DumpRowIsNotInverted", 212, "00000010* 41 42 -*AB*\n",
                               "\x00\x00\x00\x10\x41\x42\xAB"s},
                      ModeCase{"EmptySource", 212, "", ""},
                      ModeCase{"LegacyAlias24", 24, "7e7E", "~~"},

                      ModeCase{"EmptyDump", 213, "", ""},
                      ModeCase{"SixteenLetters", 213, kLetters,
                               "00000000* 41 42 43 44 45 46 47 48 - 49 4A 4B 4C 4D 4E 4F 50 *" +
                                   kLetters + "*\n"},
                      ModeCase{"SeventeenBytes", 213, kLetters + "Q",
                               Row("00000000", "41E39E1E231E7D2182CC4B19C8E4DA4E", kLetters) +
                                   Row("00000010", "51", "Q" + std::string(15, ' '))},
                      ModeCase{"LegacyAlias25", 25, "\x82\xA0",
                               Row("00000000", "82A0", "\x82\xA0" + std::string(14, ' '))}),
    CaseName);

// The result is 1 only if the text was used up. With "41 " and room for one byte, the trailing
// space is still unread when the output is full, so the result is 0; empty text gives 1 even with
// no room.
TEST(ParseHexLine, FullOutputStopsWhileTextRemains) {
  struct {
    std::string text;
    int32_t capacity;
    std::string expected;
    int result;
  } cases[] = {
      {"414243", 2, "AB", 0}, {"41 42", 1, "A", 0}, {"41", 1, "A", 1},
      {"41 ", 1, "A", 0},     {"x", 0, "", 0},      {"", 0, "", 1},
  };
  for (const auto& c : cases) {
    Byte out[8];
    int32_t produced = c.capacity;
    EXPECT_EQ(ParseHexLine(Bytes(c.text), Length(c.text), out, produced), c.result) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(produced)), c.expected)
        << c.text;
  }
}

// A pair of lead and trail byte is copied to the column as it is, while a lead byte without its
// trail becomes a dot. In 81 81 40 the first two bytes pair up, which leaves 40 to stand alone as
// "@".
TEST(FormatDumpRow, CharacterColumn) {
  struct {
    const char* name;
    std::string bytes;
    std::string column;
  } cases[] = {
      {"ControlAndUnassignedBytesAsDots", "\x00\x1F\x7F\x80\xA0\xFD\xFE\xFF"s, "........"},
      {"AsciiAndHalfWidthKana", " ~\xA1\xDF", " ~\xA1\xDF"},
      {"TwoByteCharacters", "\x82\xA0\x81\x40\xE0\x80\xFC\xFC", "\x82\xA0\x81\x40\xE0\x80\xFC\xFC"},
      {"LeadWithoutTrailIsDot", "\x81\x20\x9F\x3F\xE0\xFD", ". .?.."},
      {"LeadBeforeLeadPairsUp", "\x81\x81\x40", "\x81\x81@"},
      {"LeadAtLastDataPositionIsDot", "ab\x82", "ab."},
      {"LeadAtPosition15IsDot", std::string(15, 'a') + "\x82", std::string(15, 'a') + "."},
      {"PairEndingAtPosition15", std::string(14, 'a') + "\x82\xA0",
       std::string(14, 'a') + "\x82\xA0"},
  };
  for (const auto& c : cases) {
    int result = 0;
    std::string row = FormatRows(c.bytes, 0, 128, result);
    EXPECT_EQ(result, 1) << c.name;
    // Stops the test on a short row, as substr(61, 16) below would throw if the row ended before
    // the column.
    ASSERT_EQ(row.size(), size_t{kDumpRowLength}) << c.name;
    std::string column = c.column + std::string(16 - c.column.size(), ' ');
    EXPECT_BYTES_EQ(column, row.substr(61, 16)) << c.name;
  }
}

TEST(FormatDumpRow, RunsOfLeadBytesPairFromTheirStart) {
  // Rows drawn from lead bytes, bytes that are lead and trail, trail-only and other bytes, so
  // that runs of possible pairs of every length start at every position.
  const char kPool[] = {'\x81', '\xE0', '\x40', '\x80', '\xFD', 'a', '\xA1', '\x00'};
  // A fixed start value makes each run draw the same rows, so a failure can be repeated.
  uint32_t x = 1;
  for (int n = 0; n < 20000; ++n) {
    std::string bytes;
    size_t count = 1 + n % 16;
    for (size_t i = 0; i < count; ++i) {
      x = x * 1103515245u + 12345u;
      // Two positions in three draw only from 81, E0 and 40, which makes long runs of possible
      // pairs likely. The shift skips the low bits of the generator, which repeat after short
      // periods.
      bytes += kPool[(x >> 16) % (i % 3 == 0 ? 8 : 3)];
    }
    int result = 0;
    std::string row = FormatRows(bytes, 0, 128, result);
    ASSERT_EQ(row.substr(61, 16), ColumnByPosition(bytes)) << Hex(bytes);
  }
}

// The 33 bytes give rows of 16, 16 and 1. The offset is 32 bits wide, so FFFFFFE0 plus 32 wraps to
// 00000000 in the third row.
TEST(FormatDumpRow, MoreThanSixteenBytesGiveRowsWithRisingOffsets) {
  int result = 0;
  std::string bytes = kLetters + kLetters + "\x82";
  // The lead byte that ends the second row does not pair with the third row's first byte.
  std::string three = FormatRows(bytes.substr(0, 31) + "\x82\xA0", 0xFFFFFFE0u, 300, result);
  EXPECT_EQ(result, 1);
  EXPECT_BYTES_EQ(
      Row("FFFFFFE0", "41E39E1E231E7D2182CC4B19C8E4DA4E", kLetters) +
          Row("FFFFFFF0", "4142434445464748494A4B4C4D4E4F82", kLetters.substr(0, 15) + ".") +
          Row("00000000", "A0", "." + std::string(15, ' ')),
      three);
  // No bytes give no row at all, only the NUL, and that still counts as success.
  EXPECT_BYTES_EQ(FormatRows("", 0, 128, result), "");
  EXPECT_EQ(result, 1);
}

// A part is added only if the text then stays at least two below the capacity. At 36 the limit is
// 34: the offset and eight slots take 33, and " -" would make 35, so it is left out; at 37 it
// fits. The first part that does not fit ends the text and makes the result 0.
TEST(FormatDumpRow, PartsAreAddedOnlyWhileTheyFitBelowTheCapacity) {
  const std::string full = Row("00000000", "82A0", "\x82\xA0" + std::string(14, ' '));
  struct {
    int32_t capacity;
    size_t kept;
    int result;
  } cases[] = {
      {81, 79, 1},                            // the whole row, its NUL and one byte more
      {80, 77, 0},                            // "*\n" does not fit
      {10, 0, 0},                             // the offset does not fit
      {11, 9, 0},  {13, 9, 0},  {14, 12, 0},  // one slot is one part
      {36, 33, 0}, {37, 35, 0},               // so is " -"
      {64, 61, 0}, {65, 63, 0},               // the pair is never split
  };
  for (const auto& c : cases) {
    int result = 0;
    EXPECT_BYTES_EQ(full.substr(0, c.kept), FormatRows("\x82\xA0", 0, c.capacity, result))
        << "capacity " << c.capacity;
    EXPECT_EQ(result, c.result) << "capacity " << c.capacity;
  }
}

TEST(DumpHex, LargeFileMatchesRowByRowFormatting) {
  // Enough bytes for several read blocks, with two-byte characters across every row edge.
  std::string input;
  // The multiplication wraps at 32 bits and its top byte is taken, giving varied but repeatable
  // input. The size 70001 is 4375 rows of 16 and one byte, so the last row is a short one.
  for (uint32_t i = 0; input.size() < 70001; ++i)
    input += static_cast<char>((i * 2654435761u) >> 24);
  // Puts a lead byte last in each full row, where it has to become a dot even if the next row
  // starts with a trail byte.
  for (size_t i = 15; i < input.size(); i += 16) input[i] = '\x82';
  std::string expected;
  for (size_t start = 0; start < input.size(); start += 16) {
    int result = 0;
    // Each row is formatted by its own call with its own offset, so nothing can carry over from
    // one row to the next.
    expected += FormatRows(input.substr(start, 16), static_cast<uint32_t>(start), 128, result);
  }
  MemoryConversion run = ConvertInMemory(213, input);
  EXPECT_EQ(run.result, 1);
  // Rounds up to whole rows: 70001 bytes make 4376, and a short row is as long as a full one.
  EXPECT_EQ(run.output.size(), (input.size() + 15) / 16 * kDumpRowLength);
  // Compared as a bool, so that a mismatch does not print both texts of some 345 KB.
  EXPECT_TRUE(run.output == expected);
}

}  // namespace
}  // namespace morvane::test
