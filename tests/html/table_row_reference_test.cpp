// The row worker of the table pages against its rule written out byte by byte: random rows of
// short and long cells with either separator, output areas large enough to skip the room checks
// and smaller ones, and whole files of rows through modes 332 and 334. Also the filter of the
// page bytes that the tag tree reads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "html/random_markup.h"
#include "html/table_text.h"
#include "html/text_page.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;

// Each separator becomes "<td>", each LF "</tr>\n", each unit written only when it fits whole;
// any other byte is copied while there is room. The first write that does not fit ends the row.
std::string ReferenceRow(const std::string& line, size_t capacity, char separator) {
  std::string out;
  for (char c : line) {
    const std::string unit = c == separator ? "<td>" : c == '\n' ? "</tr>\n" : std::string(1, c);
    if (out.size() + unit.size() > capacity) break;
    out += unit;
  }
  return out;
}

std::string Row(const std::string& line, int32_t capacity, char separator) {
  std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
  int32_t produced = capacity;
  EXPECT_EQ(
      1, TableRowLine(reinterpret_cast<const Byte*>(line.data()), static_cast<int32_t>(line.size()),
                      area.data(), produced, static_cast<Byte>(separator)));
  EXPECT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  return std::string(area.begin(), area.begin() + produced);
}

// Cells of Shift_JIS text and odd bytes (CR, LF, NUL among them), most shorter than a word,
// some much longer, between separators of both kinds, runs of them included.
std::string RandomRow(std::mt19937& rng, size_t cells) {
  std::string row;
  for (size_t i = 0; i < cells; ++i) {
    const size_t size = rng() % 8 == 0 ? rng() % 60 : rng() % 9;
    row += test::RandomLine(rng, test::SourceSet::Sjis, size).substr(0, size);
    row += "\t,,\t"[rng() % 4];
  }
  return row;
}

TEST(TableRowAgainstReference, RowsGiveTheBytesOfThePlainRule) {
  std::mt19937 rng(51);
  for (char separator : {',', '\t'}) {
    for (int round = 0; round < 3000; ++round) {
      std::string line = RandomRow(rng, rng() % 12);
      if (rng() % 2) line += '\n';
      const size_t whole =
          static_cast<size_t>(TableRowSizeLimit(static_cast<int32_t>(line.size())));
      const size_t most = 6 * line.size();
      const size_t capacity = rng() % 3 == 0 ? most : rng() % 2 ? whole : rng() % (most + 2);
      ASSERT_EQ(Hex(ReferenceRow(line, capacity, separator)),
                Hex(Row(line, static_cast<int32_t>(capacity), separator)))
          << "capacity " << capacity << " separator " << int{separator};
    }
  }
}

TEST(TableRowAgainstReference, WholeFilesGiveThePlainRuleBytes) {
  std::mt19937 rng(52);
  std::string text;
  while (text.size() < 300000) {
    text += RandomRow(rng, rng() % 9 == 0 ? 3000 + rng() % 3000 : rng() % 20);
    text += '\n';
  }
  // CR and 0x1A would be taken by the text stream; without them its lines are the chunks.
  std::erase(text, '\r');
  std::erase(text, '\x1a');
  for (int32_t mode : {332, 334}) {
    std::string want =
        std::string(kPageHead) + std::string(kPageHeadBody) + std::string(kPageTableOpen);
    for (const std::string& chunk : test::LineChunks(text))
      want += "<tr><td>" + ReferenceRow(chunk, 6 * chunk.size(), mode == 334 ? '\t' : ',');
    want += std::string(kPageTableClose) + std::string(kPageEnd);
    std::string crlf;
    for (char c : want) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_TRUE(test::SameBytes(crlf, test::Convert(mode, text))) << "mode " << mode;
  }
}

// Up to the first NUL, a tab becomes a space and every other byte below 0x20 goes.
std::string ReferenceKeep(const std::string& page) {
  std::string kept;
  for (char c : page.substr(0, page.find('\0')))
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') kept += c == '\t' ? ' ' : c;
  return kept;
}

TEST(KeepPageBytesAgainstReference, PagesKeepTheBytesOfThePlainRule) {
  std::mt19937 rng(53);
  for (int round = 0; round < 2000; ++round) {
    std::string page;
    while (page.size() < rng() % 200) {
      page += test::RandomMarkup(rng, rng() % 40);
      // Runs of controls, lone and side by side, now and then a NUL.
      for (unsigned k = rng() % 3; k > 0; --k) page += "\r\n\t\x01\x1f "[rng() % 6];
      if (rng() % 40 == 0) page += '\0';
    }
    std::vector<Byte> bytes(page.begin(), page.end());
    const size_t kept = KeepPageBytes(bytes.data(), bytes.size());
    ASSERT_EQ(Hex(ReferenceKeep(page)), Hex(std::string(bytes.begin(), bytes.begin() + kept)));
  }
}

}  // namespace
}  // namespace morvane
