// The line filters handed many lines in one call against their rules written out one line at a
// time: random lines of spaces, tabs, semicolons, CR and other bytes, of every length around the
// 16- and 32-byte steps of the scans, with large and small output areas.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "lines/line_filters.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;

// The lines of `text` through each LF, the last one without if it has none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    const size_t next = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

bool AllOf(const std::string& part, const char* bytes) {
  return part.find_first_not_of(bytes) == std::string::npos;
}

// Each line cut at its first ";" or LF and given one LF, unless what is kept is empty or only
// spaces and tabs; the output stops where the room ends.
std::string ReferenceCut(const std::string& text, size_t capacity) {
  std::string out;
  for (const std::string& line : Lines(text)) {
    const std::string part = line.substr(0, line.find_first_of(";\n"));
    if (AllOf(part, " \t")) continue;
    out += part.substr(0, capacity - out.size());
    if (out.size() == capacity) break;
    out += '\n';
  }
  return out;
}

// Each line that holds a byte other than space, tab, CR and LF; the output stops where the room
// ends.
std::string ReferenceDrop(const std::string& text, size_t capacity) {
  std::string out;
  for (const std::string& line : Lines(text)) {
    if (AllOf(line, " \t\r\n")) continue;
    out += line.substr(0, capacity - out.size());
    if (out.size() == capacity) break;
  }
  return out;
}

std::string RandomLines(std::mt19937& rng) {
  static const char kBytes[] = "  \t\t;;\r\nab\x81\x40\x0b";
  std::string text;
  for (int lines = 1 + static_cast<int>(rng() % 40); lines > 0; --lines) {
    const size_t length = rng() % 8 == 0 ? rng() % 200 : rng() % 40;
    for (size_t i = 0; i < length; ++i) text += kBytes[rng() % (sizeof kBytes - 1)];
    if (rng() % 8 != 0) text += '\n';
  }
  return text;
}

using Worker = int (*)(const Byte*, int32_t, Byte*, int32_t&);
using Reference = std::string (*)(const std::string&, size_t);

struct FilterCase {
  const char* name;
  Worker worker;
  Reference reference;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << c.name;
}

class LineFilterReference : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LineFilterReference, ManyLinesInOneCallAsOneAtATime) {
  const FilterCase& c = GetParam();
  std::mt19937 rng(3);
  for (int n = 0; n < 20000; ++n) {
    const std::string text = RandomLines(rng);
    // The whole text gives at most one byte more than its own.
    const auto whole = static_cast<int32_t>(text.size() + 1);
    const int32_t capacity =
        n % 3 == 0 ? static_cast<int32_t>(rng() % static_cast<uint32_t>(whole + 1)) : whole;
    std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
    int32_t produced = capacity;
    const int result = c.worker(reinterpret_cast<const Byte*>(text.data()),
                                static_cast<int32_t>(text.size()), area.data(), produced);
    ASSERT_EQ(result, 1);
    ASSERT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
    const std::string got(reinterpret_cast<const char*>(area.data()),
                          static_cast<size_t>(produced));
    ASSERT_EQ(Hex(got), Hex(c.reference(text, static_cast<size_t>(capacity))))
        << Hex(text) << " capacity " << capacity;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Workers, LineFilterReference,
    ::testing::Values(FilterCase{"CutSemicolon", CutSemicolonLine, ReferenceCut},
                      FilterCase{"DropBlank", DropBlankLines, ReferenceDrop}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane
