// The escaper against its rule written out byte by byte: every set of flags, random markup and
// text, output areas large enough to skip the room checks and smaller ones, and whole files of
// long lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "html/escape.h"
#include "html/random_markup.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;

// Each byte whose flag is set becomes its entity, written only when it fits whole; any other
// byte is copied while there is room. The first write that does not fit ends the line.
std::string ReferenceEscape(const std::string& line, size_t capacity, uint32_t flags) {
  std::string out;
  for (char c : line) {
    std::string unit(1, c);
    if (c == '<' && (flags & EscapeLt)) unit = "&lt;";
    if (c == '>' && (flags & EscapeGt)) unit = "&gt;";
    if (c == '&' && (flags & EscapeAmp)) unit = "&amp;";
    if (c == '"' && (flags & EscapeQuot)) unit = "&quot;";
    if (c == ' ' && (flags & EscapeSpace)) unit = "&nbsp;";
    if (out.size() + unit.size() > capacity) break;
    out += unit;
  }
  return out;
}

std::string Escape(const std::string& line, int32_t capacity, uint32_t flags) {
  std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
  int32_t produced = capacity;
  EXPECT_EQ(1, EscapeHtml(reinterpret_cast<const Byte*>(line.data()),
                          static_cast<int32_t>(line.size()), area.data(), produced, flags));
  EXPECT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  return std::string(area.begin(), area.begin() + produced);
}

TEST(EscapeHtmlAgainstReference, LinesGiveTheBytesOfThePlainRule) {
  std::mt19937 rng(41);
  for (uint32_t flags = 0; flags < 32; ++flags) {
    for (int round = 0; round < 120; ++round) {
      const std::string line = rng() % 3 ? test::RandomMarkup(rng, rng() % 300)
                                         : test::RandomLine(rng, test::SourceSet::Sjis, 200);
      const size_t whole = 6 * line.size();
      const int32_t capacity = static_cast<int32_t>(rng() % 2 ? whole : rng() % (whole + 2));
      ASSERT_EQ(Hex(ReferenceEscape(line, static_cast<size_t>(capacity), flags)),
                Hex(Escape(line, capacity, flags)))
          << "flags " << flags << " capacity " << capacity;
    }
  }
}

// Every room from none to more than enough, for lines of up to a few blocks: the block steps
// write past their output only where the room holds it, also for the last bytes of a line.
TEST(EscapeHtmlAgainstReference, EveryRoomOfShortLines) {
  std::mt19937 rng(43);
  for (size_t length = 1; length <= 80; ++length) {
    const std::string plain(length, 'a');
    std::string markup = test::RandomMarkup(rng, length);
    markup.resize(length, '<');
    for (const std::string& line : {plain, markup}) {
      for (uint32_t flags : {7u, 31u}) {
        for (size_t capacity = 0; capacity <= 6 * length + 40; ++capacity) {
          const std::string want = ReferenceEscape(line, capacity, flags);
          const std::string got = Escape(line, static_cast<int32_t>(capacity), flags);
          if (got != want)
            FAIL() << "flags " << flags << " capacity " << capacity << " line " << Hex(line)
                   << "\n want " << Hex(want) << "\n got  " << Hex(got);
        }
      }
    }
  }
}

TEST(EscapeHtmlAgainstReference, WholeFilesGiveThePlainRuleBytes) {
  std::mt19937 rng(42);
  const std::string text = test::RandomMarkupText(rng, 200000);
  const uint32_t flagsOf[] = {EscapeLt | EscapeGt | EscapeAmp,
                              EscapeLt | EscapeGt | EscapeAmp | EscapeQuot, 31};
  for (int32_t mode : {313, 314, 315}) {
    std::string want;
    for (const std::string& chunk : test::LineChunks(text))
      want += ReferenceEscape(chunk, 6 * chunk.size(), flagsOf[mode - 313]);
    ASSERT_TRUE(test::SameBytes(want, test::Convert(mode, text))) << "mode " << mode;
  }
}

}  // namespace
}  // namespace morvane
