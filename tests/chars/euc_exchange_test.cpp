// Shift_JIS with CR LF to EUC-JP with LF and back: whole conversions byte for byte, and the line
// workers with small output areas and the lead byte they carry.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "chars/euc_exchange.h"
#include "core/memory_conversion.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Convert;

// Checks the conversions of modes 161 and 163 at two levels. Whole inputs go through
// ConvertInMemory or Convert and are compared byte for byte, including inputs longer than one read
// chunk. Below that, RunLine calls one line worker directly with a chosen output capacity and
// pending lead byte, and the LineCase table states what the call must return, write and leave
// pending.
struct ExchangeCase {
  const char* name;
  int32_t mode;
  std::string input;
  std::string expected;
};

// In mode 161 a pending lead waits for a valid trail: in 82 0D 0A A0 the CR is dropped, the LF is
// written, and A0 then completes 82 A0 to A4 A2. In mode 163 the lead takes whatever byte follows,
// so A4 0A gives the single byte 8A and no line end. The NUL case needs its explicit length 7, or
// the string would end at the NUL. Letters after a hex escape are written as \x61 or \x62 because
// a plain a or b would extend the escape.
const ExchangeCase kFileCases[] = {
    {"ToEucKanjiCrLf", 161, "\x82\xa0\r\n", "\xa4\xa2\n"},
    {"ToEucDropsEveryCr", 161, "a\rb\r\r\nc\r", "ab\nc"},
    {"ToEucKana", 161, "\xb1\xdf\xa1\x61", "\x8e\xb1\x8e\xdf\x8e\xa1\x61"},
    {"ToEucLeadBeforeNonTrail", 161, "\x82\r\n\xa0", "\n\xa4\xa2"},
    {"ToEucUserDefinedArea", 161, "\xf0\x40", "\xff\xa1"},
    {"ToEucDropsFinalLead", 161, "a\x82", "a"},
    {"ToEucNulLineClearsLead", 161, std::string("\x82\n\0x\n\xa0\n", 7), "\n\xa0\n"},
    {"ToSjisKanjiLf", 163, "\xa4\xa2\n", "\x82\xa0\r\n"},
    {"ToSjisCrLfGainsCr", 163, "a\r\nb\rc", "a\r\r\nb\rc"},
    {"ToSjisKana", 163, "\x8e\xb1\x61", "\xb1\x61"},
    {"ToSjisLeadBeforeLf", 163, "\xa4\nb", "\x8a\x62"},
    {"ToSjisByte80", 163, "\x80\n", "\x80\r\n"},
    {"ToSjisDropsFinalLead", 163, "a\xa4", "a"},
    {"Empty", 163, "", ""},
};

TEST(Exchange, ByteForByte) {
  for (const ExchangeCase& c : kFileCases) {
    SCOPED_TRACE(c.name);
    MemoryConversion run = ConvertInMemory(c.mode, c.input);
    // A lead byte dropped at the end of the input still counts as success.
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.code, ResultOk);
    EXPECT_BYTES_EQ(c.expected, run.output);
  }
}

std::string Repeat(std::string_view unit, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// At file level no line is cut: a line of half-width katakana doubles, and a character cut
// between the chunks of an over-long line is converted whole.
TEST(Exchange, LongLinesComeOutWhole) {
  // With CR LF this makes 16384 bytes, so a 16383-byte chunk ends between the CR and the LF.
  const std::string kana(16382, '\xb1');
  EXPECT_EQ(Convert(161, kana + "\r\n"), Repeat("\x8e\xb1", 16382) + "\n");
  EXPECT_EQ(Convert(163, Repeat("\x8e\xb1", 16382) + "\n"), kana + "\r\n");
  // The 8192 pairs take 16384 bytes, so the first chunk ends after the lead byte of the last pair.
  EXPECT_EQ(Convert(161, Repeat("\x82\xa0", 8192) + "\r\n"), Repeat("\xa4\xa2", 8192) + "\n");
  EXPECT_EQ(Convert(163, Repeat("\xa4\xa2", 8192) + "\n"), Repeat("\x82\xa0", 8192) + "\r\n");
}

// A lead byte left at the end of one conversion does not reach the next one.
TEST(Exchange, EachCallStartsWithNothingPending) {
  // Had 0x8200 survived this call, the A0 of the next one would come out as A4 A2.
  EXPECT_EQ(Convert(161, "\x82"), "");
  EXPECT_EQ(Convert(161, "\xa0"), "\xa0");
  EXPECT_EQ(Convert(163, "\xa4"), "");
  EXPECT_EQ(Convert(163, "A"), "A");
}

using ExchangeWorker = int (*)(const Byte*, int32_t, Byte*, int32_t&, int32_t&);

struct ExchangeRun {
  int result;
  int32_t code;
  std::string output;
  int32_t pending;
};

ExchangeRun RunLine(ExchangeWorker worker, std::string_view input, int32_t capacity,
                    int32_t pending = 0) {
  // Eight extra bytes past the capacity, filled with a marker, reveal writes beyond the area.
  std::vector<Byte> area(static_cast<size_t>(capacity) + 8, 0xEE);
  // Goes in as the room available and comes back as the number of bytes written.
  int32_t produced = capacity;
  ExchangeRun run{};
  run.result = worker(reinterpret_cast<const Byte*>(input.data()),
                      static_cast<int32_t>(input.size()), area.data(), produced, pending);
  run.code = CurrentResult();
  EXPECT_GE(produced, 0);
  EXPECT_LE(produced, capacity);
  for (size_t i = static_cast<size_t>(produced); i < area.size(); ++i)
    EXPECT_EQ(area[i], 0xEE) << "byte " << i << " written beyond what was produced";
  run.output.assign(reinterpret_cast<const char*>(area.data()), static_cast<size_t>(produced));
  run.pending = pending;
  return run;
}

struct LineCase {
  const char* name;
  ExchangeWorker worker;
  std::string input;
  int32_t capacity;
  // The lead sits in the high byte with the low byte zero, so 82 is carried as 0x8200.
  int32_t pendingBefore;
  int result;
  int32_t code;
  std::string output;
  int32_t pendingAfter;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// LineCase.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class ExchangeLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ExchangeLines, FillTheWholeCapacity) {
  const LineCase& c = GetParam();
  ExchangeRun run = RunLine(c.worker, c.input, c.capacity, c.pendingBefore);
  EXPECT_EQ(run.result, c.result);
  EXPECT_EQ(run.code, c.code);
  EXPECT_BYTES_EQ(c.output, run.output);
  EXPECT_EQ(run.pending, c.pendingAfter);
}

// A full area is an error only when a two-byte write does not fit: "abcdef" into 4 bytes succeeds
// with "abcd", while "ab\n" into 3 fails because CR LF needs two. Stopping early also clears the
// lead: with room for 2, 82 0A 0A followed by x ends with 0 pending, but without the x the line is
// used up and 0x8200 stays.
INSTANTIATE_TEST_SUITE_P(
    Workers, ExchangeLines,
    ::testing::Values(
        LineCase{"ToEucAsciiFillsAll", SjisToEucLine, "abcdef", 4, 0, 1, ResultOk, "abcd", 0},
        LineCase{"ToEucFullStopClearsLead", SjisToEucLine, "\x82\n\nx", 2, 0, 1, ResultOk, "\n\n",
                 0},
        LineCase{"ToEucLeadKeptWhenLineEndsFull", SjisToEucLine, "\x82\n\n", 2, 0, 1, ResultOk,
                 "\n\n", 0x8200},
        LineCase{"ToEucLeadAtFullEnd", SjisToEucLine, "ab\x82", 3, 0, 1, ResultOk, "ab", 0x8200},
        LineCase{"ToEucKanaDoesNotFit", SjisToEucLine, "a\xb1\x62", 2, 0, 0, ResultOutputFull, "a",
                 0},
        LineCase{"ToEucKanjiDoesNotFit", SjisToEucLine, "a\x82\xa0", 2, 0, 0, ResultOutputFull, "a",
                 0},
        LineCase{"ToEucKanjiFitsExactly", SjisToEucLine, "a\x82\xa0", 3, 0, 1, ResultOk,
                 "a\xa4\xa2", 0},
        LineCase{"ToEucCompletesCarriedLead", SjisToEucLine, "\xa0", 2, 0x8200, 1, ResultOk,
                 "\xa4\xa2", 0},
        LineCase{"ToEucLengthZeroClearsLead", SjisToEucLine, "", 8, 0x8200, 1, ResultOk, "", 0},
        LineCase{"ToSjisLfDoesNotFit", EucToSjisLine, "ab\n", 3, 0, 0, ResultOutputFull, "ab", 0},
        LineCase{"ToSjisLfFitsExactly", EucToSjisLine, "ab\n", 4, 0, 1, ResultOk, "ab\r\n", 0},
        LineCase{"ToSjisKanjiDoesNotFit", EucToSjisLine, "\xa4\xa2", 1, 0, 0, ResultOutputFull, "",
                 0},
        LineCase{"ToSjisKanaFitsInOne", EucToSjisLine, "a\x8e\xb1", 2, 0, 1, ResultOk, "a\xb1", 0},
        LineCase{"ToSjisLeadCarried", EucToSjisLine, "a\xa4", 8, 0, 1, ResultOk, "a", 0xA400},
        LineCase{"ToSjisLengthZeroClearsLead", EucToSjisLine, "", 8, 0xA400, 1, ResultOk, "", 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace morvane
