// The UTF-8 modes as files: bytes in and out, the byte order mark, what a call reports of the
// bytes it replaced or the character it could not write, and agreement with the code-set modes.
#include <gtest/gtest.h>

#include <string>

#include "core/convert.h"
#include "core/io.h"
#include "morvane/morvane.h"
#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane::test {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

const ModeCase kCases[] = {
    {"sjis_nul_1a_line_ends_pass", 511, std::string("\x82\xA0\0\x1A\r\n\r\x82\xA0", 9),
     std::string("\xE3\x81\x82\0\x1A\r\n\r\xE3\x81\x82", 11)},
    {"sjis_error_is_u_fffd", 511,
     "a\x86\xA2"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"euc_to_utf8", 512, "\xC6\xFC\xCB\xDC\x8E\xB1\n", "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1\n"},
    {"jis_to_utf8", 513, "\x1B$BF|\x1B(B\r\n", "\xE6\x97\xA5\r\n"},
    {"sjis_bom_is_not_dropped", 511, "\xEF\xBB\xBF", "\xEF\xBF\xBD\xEF\xBD\xBF"},
    {"add_bom", 515, "abc", kBom + "abc"},
    {"add_bom_to_empty", 515, "", kBom},
    {"add_bom_once", 515, kBom + "abc", kBom + "abc"},
    {"add_bom_keeps_invalid_bytes", 515, "\xFF\xFE", kBom + "\xFF\xFE"},
    {"drop_bom", 516, kBom + "a" + kBom, "a" + kBom},
    {"drop_bom_none_there", 516, "\xEF\xBB", "\xEF\xBB"},
    {"utf8_to_sjis_drops_bom", 521, kBom + "\xE6\x97\xA5\r\n", "\x93\xFA\r\n"},
    {"utf8_to_sjis_keeps_later_bom", 522, "a" + kBom, "a&#65279;"},
    {"utf8_to_sjis_refs", 522, "\xF0\x9F\x98\x80\xFF", "&#128512;&#65533;"},
    {"utf8_to_euc", 523, std::string("\xE6\x97\xA5\0\x1A", 5), std::string("\xC6\xFC\0\x1A", 4)},
    {"utf8_to_euc_refs", 524, "\xE2\x82\xAC", "&#8364;"},
    {"utf8_to_jis", 525, "\xE6\x97\xA5\n", "\x1B$BF|\x1B(B\n"},
    {"utf8_to_jis_refs", 526, "\xE6\x97\xA5\xE2\x82\xAC", "\x1B$BF|\x1B(B&#8364;"},
};

INSTANTIATE_TEST_SUITE_P(Utf8Modes, ModeCases, ::testing::ValuesIn(kCases), CaseName);

// One conversion over memory through ConvertFile, with its details.
struct DetailedRun {
  int32_t result;
  CallDetails details;
  std::string output;
};

DetailedRun ConvertWithDetails(int32_t mode, const std::string& input) {
  MemoryIo io;
  io.Add("in", input);
  ScopedIoBackend scope(io);
  DetailedRun run;
  run.result = ConvertFile("in", "out", mode, {}, &run.details);
  run.output = io.Bytes("out");
  return run;
}

TEST(Utf8Report, DecodersCountReplacementsAndPlaceTheFirst) {
  // Line 2, after "あa" (two characters): the ruled-line code, then two more errors.
  const DetailedRun run = ConvertWithDetails(511,
                                             "x\r\n\x82\xA0"
                                             "a\x86\xA2\xA0\x82");
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.details.result, 0);
  const CodingReport& report = run.details.coding;
  EXPECT_EQ(report.count, 3);
  EXPECT_EQ(report.line, 2);
  EXPECT_EQ(report.column, 3);
  EXPECT_EQ(report.offset, 6);
  EXPECT_EQ(report.length, 2);
}

TEST(Utf8Report, ErrorsInALaterBlockArePlacedByTheWholeText) {
  // Far past the first block, on a long line: the place counts every line and character.
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "\x82\xA0\x82\xA2\n";  // "あい\n"
  text += std::string(100000, 'a') + "\x82\xA0\xFF";
  const DetailedRun run = ConvertWithDetails(511, text);
  EXPECT_EQ(run.details.coding.count, 1);
  EXPECT_EQ(run.details.coding.line, 30001);
  EXPECT_EQ(run.details.coding.column, 100002);
  EXPECT_EQ(run.details.coding.offset, static_cast<int64_t>(text.size()) - 1);
}

TEST(Utf8Report, ErrorsAfterManyEmptyLinesArePlaced) {
  // Nothing but LFs for several blocks: every byte of the counted words is one.
  const std::string text = std::string(200000, '\n') + "ab\xFF";
  const DetailedRun run = ConvertWithDetails(511, text);
  EXPECT_EQ(run.details.coding.line, 200001);
  EXPECT_EQ(run.details.coding.column, 3);
}

TEST(Utf8Report, CleanTextReportsNothing) {
  const DetailedRun run = ConvertWithDetails(512, "\xA4\xA2\n");
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.details.coding.count, 0);
  EXPECT_EQ(run.details.coding.line, 0);
}

TEST(Utf8Report, StrictEncoderFailsAtTheFirstCharacterWithoutACode) {
  // The BOM is dropped but still counted in the byte offset; the emoji is on line 2, column 3.
  const std::string input = kBom +
                            "ab\n\xE6\x97\xA5"
                            "c\xF0\x9F\x98\x80"
                            "d\xE2\x82\xAC";
  for (int32_t mode : {521, 523, 525}) {
    const DetailedRun run = ConvertWithDetails(mode, input);
    EXPECT_EQ(run.result, 0) << mode;
    EXPECT_EQ(run.details.result, MORVANE_RESULT_UNMAPPABLE) << mode;
    const CodingReport& report = run.details.coding;
    EXPECT_EQ(report.count, 1);
    EXPECT_EQ(report.character, 0x1F600u);
    EXPECT_EQ(report.line, 2);
    EXPECT_EQ(report.column, 3);
    EXPECT_EQ(report.offset, 10);
    EXPECT_EQ(report.length, 4);
    // Nothing of the character or after it is written.
    const std::string before = mode == 521   ? "ab\n\x93\xFA"
                                               "c"
                               : mode == 523 ? "ab\n\xC6\xFC"
                                               "c"
                                             : "ab\n\x1B$BF|\x1B(Bc";
    EXPECT_BYTES_EQ(before, run.output);
  }
}

// A strict conversion in place that meets a character without a code leaves the file as it was.
TEST(Utf8Report, StrictEncoderInPlaceKeepsTheSource) {
  const std::string input = "ab\n\xF0\x9F\x98\x80 c\n";
  for (int32_t mode : {521, 523, 525}) {
    MemoryIo io;
    io.Add("a.txt", input);
    ScopedIoBackend scope(io);
    EXPECT_EQ(Zul_TxCvt("a.txt", "a.txt", mode), 0) << mode;
    EXPECT_EQ(Zul_GetError(), MORVANE_RESULT_UNMAPPABLE) << mode;
    EXPECT_BYTES_EQ(input, io.Bytes("a.txt"));
    EXPECT_BYTES_EQ(input, io.Bytes("a.bak"));
  }
}

TEST(Utf8Report, StrictEncoderFailsOnInvalidUtf8AsUFffd) {
  const DetailedRun run = ConvertWithDetails(523, "ok\xE3\x81");
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.details.result, MORVANE_RESULT_UNMAPPABLE);
  EXPECT_EQ(run.details.coding.character, 0xFFFDu);
  EXPECT_EQ(run.details.coding.offset, 2);
  EXPECT_EQ(run.details.coding.length, 2);
  EXPECT_EQ(run.details.coding.column, 3);
}

TEST(Utf8Modes, LongLineConvertsWhole) {
  // A line far longer than any line buffer, in and out.
  std::string sjis;
  for (int i = 0; i < 200000; ++i)
    sjis +=
        "\x93\xFA"
        "a";
  const std::string utf8 = Convert(511, sjis);
  ASSERT_EQ(utf8.size(), 200000u * 4);
  EXPECT_BYTES_EQ(sjis, Convert(521, utf8));
}

// The code-set modes followed by a UTF-8 mode agree with the UTF-8 mode alone, on the text both
// cover: every JIS X 0208 character that Python's codecs map, and the half-width katakana.
std::string ChrData(const std::string& name) {
  return ReadFile(std::string(MORVANE_TEST_DATA_DIR) + "/../../chars/data/" + name);
}

struct Agreement {
  const char* name;
  const char* source;
  int32_t codeSetMode;  // source to another code set
  int32_t fromThere;    // that code set to UTF-8
  int32_t direct;       // source to UTF-8
};

void PrintTo(const Agreement& a, std::ostream* os) {
  *os << a.name;
}

class CodeSetAgreement : public ::testing::TestWithParam<Agreement> {};

TEST_P(CodeSetAgreement, ThroughAnotherCodeSetGivesTheSameUtf8) {
  const Agreement& a = GetParam();
  const std::string source = ChrData(a.source);
  const std::string direct = Convert(a.direct, source);
  ASSERT_EQ(direct.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_BYTES_EQ(direct, Convert(a.fromThere, Convert(a.codeSetMode, source)));
}

const Agreement kAgreements[] = {
    {"sjis_via_euc", "jis0208.sjis", 121, 512, 511},
    {"sjis_via_jis", "jis0208.sjis", 122, 513, 511},
    {"euc_via_sjis", "jis0208.euc", 124, 511, 512},
    {"euc_via_jis", "jis0208.euc", 125, 513, 512},
    {"jis_via_sjis", "jis0208.iso2022jp", 127, 511, 513},
    {"jis_via_euc", "jis0208.iso2022jp", 128, 512, 513},
    {"kana_sjis_via_euc", "kana.sjis", 121, 512, 511},
    {"kana_euc_via_sjis", "kana.euc", 124, 511, 512},
    {"kana_jis_via_sjis", "kana.iso2022jp", 127, 511, 513},
};

INSTANTIATE_TEST_SUITE_P(Utf8Modes, CodeSetAgreement, ::testing::ValuesIn(kAgreements),
                         [](const auto& info) { return std::string(info.param.name); });

// Text of every code set to UTF-8 and back gives the same bytes.
struct RoundTrip {
  const char* name;
  const char* source;
  int32_t decode;
  int32_t encode;
};

void PrintTo(const RoundTrip& r, std::ostream* os) {
  *os << r.name;
}

class Utf8RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(Utf8RoundTrip, BackToTheSameBytes) {
  const RoundTrip& r = GetParam();
  const std::string source = ChrData(r.source);
  EXPECT_BYTES_EQ(source, Convert(r.encode, Convert(r.decode, source)));
}

const RoundTrip kRoundTrips[] = {
    {"sjis", "jis0208.sjis", 511, 521},     {"euc", "jis0208.euc", 512, 523},
    {"jis", "jis0208.iso2022jp", 513, 525}, {"kana_sjis", "kana.sjis", 511, 521},
    {"kana_euc", "kana.euc", 512, 523},
};

INSTANTIATE_TEST_SUITE_P(Utf8Modes, Utf8RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::test
