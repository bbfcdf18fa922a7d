// The kana and width worker against its rules written out byte by byte, with and without room
// checks: random lines rich in the characters each mode rewrites, large and small output areas,
// the lead byte carried between lines, and whole files whose lines are cut into 16383-byte chunks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chars/kana_reference.h"
#include "chars/kana_width.h"
#include "chars/random_lines.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;
using test::SourceSet;
using test::Two;

constexpr int32_t kModes[] = {141, 142, 143, 144, 151, 152, 153, 154, 155, 156};

// Random Shift_JIS lines with runs of letters, kana of both widths with their voiced marks,
// full-width ASCII forms, ruled-line elements and box-drawing characters.
std::string KanaLine(std::mt19937& rng, size_t size) {
  std::string line;
  while (line.size() < size) {
    switch (rng() % 7) {
      case 0:
        line += test::RandomLine(rng, SourceSet::Sjis, rng() % 20);
        break;
      case 1:
        // ASCII runs shorter and longer than the 16 bytes that the case modes take at once
        for (unsigned k = rng() % 70; k > 0; --k) line += static_cast<char>(0x20 + rng() % 95);
        break;
      case 2:
        for (unsigned k = rng() % 8; k > 0; --k) line += Two(0x829F + rng() % 83);  // hiragana
        break;
      case 3:
        for (unsigned k = rng() % 8; k > 0; --k) line += Two(0x8340 + rng() % 87);  // katakana
        break;
      case 4:
        for (unsigned k = rng() % 8; k > 0; --k) {
          line += static_cast<char>(0xA1 + rng() % 63);
          if (rng() % 2) line += static_cast<char>(0xDE + rng() % 2);
        }
        break;
      case 5:
        line += Two(rng() % 2 ? 0x8140 + rng() % 190 : 0x824F + rng() % 75);  // full-width forms
        break;
      default:
        line += Two(rng() % 2 ? 0x86A2 + rng() % 76 : 0x849F + rng() % 32);  // ruled, box
        break;
    }
  }
  return line;
}

struct Outcome {
  std::string output;
  int result;
};

Outcome RunWorker(int32_t mode, const std::string& line, int32_t capacity,
                  KanaPendingLead& pending) {
  std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
  int32_t produced = capacity;
  const int result =
      KanaWidthLine(reinterpret_cast<const Byte*>(line.data()), static_cast<int32_t>(line.size()),
                    area.data(), produced, mode, pending);
  EXPECT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  return {std::string(area.begin(), area.begin() + produced), result};
}

TEST(KanaWidthReference, LinesGiveTheBytesOfThePlainRules) {
  std::mt19937 rng(31);
  for (int32_t mode : kModes) {
    for (int round = 0; round < 150; ++round) {
      KanaPendingLead pending = 0, wantPending = 0;
      for (int lineNo = 0; lineNo < 4; ++lineNo) {
        const std::string line = KanaLine(rng, rng() % 4 == 0 ? 200 + rng() % 300 : rng() % 60);
        // Room for the whole line at its largest growth (without room checks), often exactly
        // that, so that a vector step storing past its output shows; or less (with them).
        const int32_t widest = static_cast<int32_t>(2 * line.size());
        const int32_t capacity = rng() % 3 == 0
                                     ? static_cast<int32_t>(rng() % (2 * line.size() + 4))
                                 : rng() % 2 ? widest
                                             : 2 * kLineLimit + 2;
        const ReferenceLine want =
            ReferenceKanaWidthLine(mode, line, static_cast<size_t>(capacity), wantPending);
        const Outcome got = RunWorker(mode, line, capacity, pending);
        ASSERT_EQ(Hex(want.output), Hex(got.output))
            << "mode " << mode << " capacity " << capacity << " on " << Hex(line);
        ASSERT_EQ(want.done ? 1 : 0, got.result);
        ASSERT_EQ(wantPending, pending) << "mode " << mode << " on " << Hex(line);
      }
    }
  }
}

TEST(KanaWidthReference, WholeFilesCutIntoChunksGiveThePlainRulesBytes) {
  std::mt19937 rng(32);
  for (int32_t mode : kModes) {
    std::string text;
    while (text.size() < 150000) {
      text += KanaLine(rng, rng() % 4 == 0 ? 20000 + rng() % 20000 : rng() % 200);
      text += rng() % 2 ? "\r\n" : "\n";
    }
    std::string want;
    KanaPendingLead pending = 0;
    for (const std::string& chunk : test::LineChunks(text))
      want += ReferenceKanaWidthLine(mode, chunk, 2 * kLineLimit + 2, pending).output;
    if (pending != 0) want += static_cast<char>(pending);
    ASSERT_TRUE(test::SameBytes(want, test::Convert(mode, text))) << "mode " << mode;
  }
}

}  // namespace
}  // namespace morvane
