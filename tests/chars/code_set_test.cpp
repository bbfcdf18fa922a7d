// Shift_JIS, EUC-JP and JIS code conversions: whole conversions byte for byte, the line workers
// with small output areas, their failure returns and the state they carry.
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chars/code_set.h"
#include "core/memory_conversion.h"
#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane {
namespace {

using test::CaseName;
using test::Convert;
using test::ModeCase;
using test::ModeCases;

// The code transforms on a few known characters, and their byte-wise behaviour outside JIS.
static_assert(SjisToJis(0x82A0) == 0x2422 && JisToSjis(0x2422) == 0x82A0);  // あ
// Traced by the Shift_JIS arithmetic: lead 0x88 is the 8th lead byte and covers JIS rows 0x2F and
// 0x30; a trail of 0x9F or more picks the second, and 0x9F - 0x7E = 0x21 gives 0x3021.
static_assert(SjisToJis(0x889F) == 0x3021 && JisToSjis(0x3021) == 0x889F);  // 亜
static_assert(SjisToJis(0xEAA4) == 0x7426 && JisToSjis(0x7426) == 0xEAA4);  // last of row 84
// Trails skip 0x7F, so from 0x80 on the offset to the JIS byte is one larger: 0x80 - 0x20 = 0x60,
// while 0x7E - 0x1F = 0x5F.
static_assert(SjisToJis(0x8180) == 0x2160 && JisToSjis(0x2160) == 0x8180);  // ÷, trail past 0x7F
// One lead byte holds two JIS rows of 94 characters. Trail 0x9E ends the first at 0x7E and 0x9F
// starts the next at 0x21, so the JIS first byte moves from 0x21 to 0x22 under the same lead 0x81.
static_assert(SjisToJis(0x819E) == 0x217E && SjisToJis(0x819F) == 0x2221);  // row changes
static_assert(JisToEuc(0x2422) == 0xA4A2 && EucToJis(0xA4A2) == 0x2422);
// A half-width katakana comes back as a single byte, not a pair. A result of at most 0xFF
// therefore means one output byte.
static_assert(EucToJis(0x8EB1) == 0xB1);
// A second byte below 0x80 gives a negative value whose low byte is the input byte with its top
// bit flipped, 0x41 to 0xC1. The cases named TrailBelow80 below show that byte written alone: as
// 0xC1 in modes 124 and 126, and as 0x41, an A, in mode 125.
static_assert(EucToJis(0xA441) < 0 && (EucToJis(0xA441) & 0xFF) == 0xC1);
static_assert(SjisToJis(0xF040) == 0x7F21 && JisToEuc(0x7F21) == 0xFFA1);  // user-defined area
// Pairs outside JIS still map to fixed values, and no error is raised. AnyByteInKanjiState expects
// the same two results from the worker.
static_assert(JisToSjis(0x0000) == 0x707D && JisToSjis(0xFFFF) == 0x301F);

// The three designations are three bytes each. Under the room rule each one therefore needs four
// free bytes in the output area.
const std::string kKanjiIn = "\x1b$B";
const std::string kKanaIn = "\x1b(I";
const std::string kAsciiIn = "\x1b(B";

// A lead byte stays pending until a trail byte arrives, and the designation goes out with the
// lead. In EscapesLeadBeforeLf, 0x82 writes ESC $ B, the LF writes ESC ( B and itself, and 0xA0 on
// the next line completes the character as $" with no new designation, because the pending lead
// outlives the return to ASCII. In EucUserDefinedArea, 0xF09F falls in row 0x80, whose first EUC
// byte wraps to 0x00.
INSTANTIATE_TEST_SUITE_P(
    FromShiftJis, ModeCases,
    ::testing::Values(
        ModeCase{"EucKanjiThenAscii", 121, "\x82\xa0\x61\n", "\xa4\xa2\x61\n"},
        ModeCase{"EscapesKanjiThenAscii", 122, "\x82\xa0\x61\n",
                 kKanjiIn + "$\"" + kAsciiIn + "a\n"},
        ModeCase{"ShiftsKanjiThenAscii", 123, "\x82\xa0\x61\n", "\x07$\"\x08\x61\n"},
        ModeCase{"EucKanjiThenKana", 121, "\x82\xa0\xb1", "\xa4\xa2\x8e\xb1"},
        ModeCase{"EscapesKanjiThenKana", 122, "\x82\xa0\xb1",
                 kKanjiIn + "$\"" + kKanaIn + "1" + kAsciiIn},
        ModeCase{"ShiftsKanjiThenKana", 123, "\x82\xa0\xb1", "\x07$\"\x08\x31"},
        ModeCase{"EscapesKanaKanjiKana", 122, "\xb1\x82\xa0\xb1\xdf\x61",
                 kKanaIn + "1" + kKanjiIn + "$\"" + kKanaIn + "1_" + kAsciiIn + "a"},
        ModeCase{"EscapesRunOfKanjiOnce", 122, "\x82\xa0\x82\xa2\x88\x9f\n",
                 kKanjiIn + "$\"$$0!" + kAsciiIn + "\n"},
        ModeCase{"EscapesClearTopBit", 122, "\x80\xa0\xfd\x61", std::string("\0 }a", 4)},
        ModeCase{"EscapesLeaveKanjiForByte80", 122, "\x82\xa0\x80",
                 kKanjiIn + "$\"" + kAsciiIn + std::string(1, '\0')},
        ModeCase{"EucLeadBeforeNonTrail", 121, "\x82 \xa0\n", " \xa4\xa2\n"},
        ModeCase{"EucLeadBeforeLfCompletesOnNextLine", 121, "\x82\n\xa0\n", "\n\xa4\xa2\n"},
        ModeCase{"EscapesLeadBeforeLf", 122, "\x82\n\xa0\n", kKanjiIn + kAsciiIn + "\n$\"\n"},
        ModeCase{"EucUserDefinedArea", 121, "\xf0\x40\xf0\x9f", std::string("\xff\xa1\x00\xa1", 4)},
        ModeCase{"EmptySource", 122, "", ""},
        ModeCase{"NulLineGivesNothing", 122, std::string("\0\x82\xa0\na\n", 6), "a\n"}),
    CaseName);

// Unlike in Shift_JIS, any byte after a lead is taken as its second half, LF included: in
// SjisLeadBeforeLf, 0xA4 and LF become the single byte 0x8A, and b follows directly. In mode 126
// going from ASCII to katakana writes no shift byte and the katakana keep their top bit, yet
// leaving them still writes 0x08; from kanji to katakana 0x08 is written first.
INSTANTIATE_TEST_SUITE_P(
    FromEuc, ModeCases,
    ::testing::Values(
        ModeCase{"SjisKanjiAndAscii", 124, "\xa4\xa2\x61\n", "\x82\xa0\x61\n"},
        ModeCase{"SjisKana", 124, "\x8e\xb1", "\xb1"},
        ModeCase{"SjisTrailBelow80", 124, "\xa4\x41\n", "\xc1\n"},
        ModeCase{"SjisLeadBeforeLf", 124, "\xa4\nb", "\x8a\x62"},
        ModeCase{"SjisByte80", 124, "\x80", "\x80"},
        ModeCase{"EscapesKanji", 125, "\xa4\xa2\x61\n", kKanjiIn + "$\"" + kAsciiIn + "a\n"},
        ModeCase{"EscapesKanaThenAscii", 125, "\x8e\xb1\x61", kKanaIn + "1" + kAsciiIn + "a"},
        ModeCase{"EscapesKanaAfterKanji", 125, "\xa4\xa2\x8e\xb1\x61\n",
                 kKanjiIn + "$\"" + kKanaIn + "1" + kAsciiIn + "a\n"},
        ModeCase{"EscapesKanjiAfterKana", 125, "\x8e\xb1\xa4\xa2\n",
                 kKanaIn + "1" + kKanjiIn + "$\"" + kAsciiIn + "\n"},
        ModeCase{"EscapesTrailBelow80", 125, "\xa4\x41\n", kKanjiIn + "A" + kAsciiIn + "\n"},
        ModeCase{"ShiftsKanaThenAscii", 126, "\x8e\xb1\x61", "\xb1\x08\x61"},
        ModeCase{"ShiftsKanaAfterKanji", 126, "\xa4\xa2\x8e\xb1\x61\n",
                 "\x07$\"\x08\xb1\x08\x61\n"},
        ModeCase{"ShiftsKanjiAfterKana", 126, "\x8e\xb1\xa4\xa2\n", "\xb1\x07$\"\x08\n"},
        ModeCase{"ShiftsKanaRunThenLineEnd", 126, "\x8e\xb1\x8e\xb2", "\xb1\xb2\x08"},
        ModeCase{"ShiftsTrailBelow80", 126, "\xa4\x41\n", "\x07\xc1\x08\n"}),
    CaseName);

// Shift state comes only from the input and an LF does not reset it. In
// KanjiOpenPairsLfWithNextLine the LF is the first half of 0x0A24, written as 0x75A2; the second $
// is left pending when ESC ( B arrives and is never written. ESC $ @ toggles: met while kanji is
// already open, it returns to ASCII, as Kanji1978SecondTimeReturnsToAscii shows.
INSTANTIATE_TEST_SUITE_P(
    FromJis, ModeCases,
    ::testing::Values(
        ModeCase{"EscapesToSjis", 127, kKanjiIn + "$\"" + kAsciiIn, "\x82\xa0"},
        ModeCase{"EscapesToEuc", 128, kKanjiIn + "$\"" + kAsciiIn, "\xa4\xa2"},
        ModeCase{"ShiftsToSjis", 127, "\x07$\"\x08", "\x82\xa0"},
        ModeCase{"ShiftsToEuc", 128, "\x07$\"\x08\x61", "\xa4\xa2\x61"},
        ModeCase{"KanaToSjis", 127, kKanaIn + "1" + kAsciiIn + "1", "\xb1\x31"},
        ModeCase{"KanaToEuc", 128, kKanaIn + "1_", "\x8e\xb1\x8e\xdf"},
        ModeCase{"Kanji1978SecondTimeReturnsToAscii", 127, "\x1b$@$\"\x1b$@a", "\x82\xa0\x61"},
        ModeCase{"Kanji1978ThenNewDesignation", 127, "\x1b$@$\"\x1b$B$$\x1b(Ja",
                 "\x82\xa0\x82\xa2\x61"},
        ModeCase{"KanjiOpenPairsLfWithNextLine", 127, kKanjiIn + "$\"\n$$" + kAsciiIn + "\n",
                 "\x82\xa0\x75\xa2\n"},
        ModeCase{"BelAndBackspaceVanishInText", 127, "a\bb\abc\bd\n", "ab\xe1\xe1\x64\n"},
        ModeCase{"BelAndBackspaceToEuc", 128, "a\abc\bd", "a\xe2\xe3\x64"},
        ModeCase{"EightBitKanaPassToSjis", 127, "\xb1\xdf\xe0", "\xb1\xdf\xe0"},
        ModeCase{"EightBitKanaToEuc", 128, "\xb1\xdf\xe0", "\x8e\xb1\x8e\xdf\xe0"},
        ModeCase{"UnknownEscapeIsText", 127, "\x1b$A\x1b(Z\x1b", "\x1b$A\x1b(Z\x1b"},
        ModeCase{"EscapeCutByLineEndIsText", 127, "\x1b$\n", "\x1b$\n"},
        ModeCase{"ControlBytesInKanjiAreHalves", 128, kKanjiIn + "\x01\x1b", "\x81\x9b"}),
    CaseName);

// A lead byte pending when the source ends is dropped, and an open state is closed, so that the
// output ends in ASCII.
INSTANTIATE_TEST_SUITE_P(
    EndOfSource, ModeCases,
    ::testing::Values(ModeCase{"EucDropsLead", 121, "a\x82", "a"},
                      ModeCase{"EscapesCloseKanji", 122, "a\x82", "a" + kKanjiIn + kAsciiIn},
                      ModeCase{"ShiftsCloseKanji", 123, "a\x82", "a\x07\x08"},
                      ModeCase{"SjisDropsLead", 124, "a\xa4", "a"},
                      ModeCase{"EscapesCloseKanjiFromEuc", 125, "\xa4", kKanjiIn + kAsciiIn},
                      ModeCase{"EscapesCloseKanaFromEuc", 125, "\x8e", kKanaIn + kAsciiIn},
                      ModeCase{"ShiftsCloseKanjiFromEuc", 126, "\xa4", "\x07\x08"},
                      ModeCase{"ShiftsCloseKanaFromEuc", 126, "\x8e", "\x08"},
                      ModeCase{"JisDropsLead", 127, kKanjiIn + "$", ""}),
    CaseName);

std::string Repeat(std::string_view unit, size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// A line of 8192 two-byte characters is read as a chunk of 16383 bytes that ends inside the last
// character, and a chunk with its trail byte and LF. The state stays open across the cut, so the
// output is that of one unbroken line.
TEST(CodeSets, CharacterCutBetweenChunksKeepsItsState) {
  const std::string kanjiSjis = Repeat("\x82\xa0", 8192) + "\n";
  const std::string kanjiEuc = Repeat("\xa4\xa2", 8192) + "\n";
  // Each katakana is the prefix 0x8E and one byte, so the odd chunk length of 16383 puts the cut
  // between the last prefix and its byte. The prefix then has to be carried as the pending lead.
  const std::string kanaEuc = Repeat("\x8e\xb1", 8192) + "\n";
  const std::string kanjiJis = Repeat("$\"", 8192);
  EXPECT_EQ(Convert(121, kanjiSjis), kanjiEuc);
  EXPECT_EQ(Convert(122, kanjiSjis), kKanjiIn + kanjiJis + kAsciiIn + "\n");
  EXPECT_EQ(Convert(123, kanjiSjis), "\x07" + kanjiJis + "\x08\n");
  EXPECT_EQ(Convert(124, kanjiEuc), kanjiSjis);
  EXPECT_EQ(Convert(125, kanjiEuc), kKanjiIn + kanjiJis + kAsciiIn + "\n");
  EXPECT_EQ(Convert(126, kanjiEuc), "\x07" + kanjiJis + "\x08\n");
  EXPECT_EQ(Convert(125, kanaEuc), kKanaIn + std::string(8192, '1') + kAsciiIn + "\n");
  // No shift byte opens the katakana run, but the line still closes with 0x08 because the state at
  // the LF is not ASCII.
  EXPECT_EQ(Convert(126, kanaEuc), std::string(8192, '\xb1') + "\x08\n");
  // Here the designation moves the cut: 16383 - 3 leaves 16380 bytes, which is 8190 whole
  // characters. So no lead byte is pending at the cut and only the kanji state is carried into the
  // second chunk.
  EXPECT_EQ(Convert(127, kKanjiIn + kanjiJis + kAsciiIn + "\n"), kanjiSjis);
}

// The worst growth of a line (half-width katakana and ASCII in turn: an escape sequence for every
// byte) is written whole at file level.
TEST(CodeSets, LongestGrowthIsNotCut) {
  const std::string line = Repeat("\xb1\x61",
                                  8191) + "\n";  // 16383 bytes
  // Each pair of input bytes grows to eight: a designation and a byte for the katakana, then a
  // designation and a byte for the ASCII letter.
  const std::string expected = Repeat(kKanaIn + "1" + kAsciiIn + "a", 8191) + "\n";
  // The length is 8191 * 8 + 1 = 65529, just one more than 4 * 16382 = 65528, so a shorter input
  // line would fail this check.
  ASSERT_GT(expected.size(), 4u * 16382);
  EXPECT_BYTES_EQ(expected, Convert(122, line));
  // 5461 units of three bytes fill the first chunk of 16383 exactly, so the LF is converted alone
  // in the second chunk, starting from ASCII state.
  const std::string euc = Repeat("\x8e\xb1\x61",
                                 5461) + "\n";  // 16384 bytes: two chunks
  EXPECT_BYTES_EQ(Repeat(kKanaIn + "1" + kAsciiIn + "a", 5461) + "\n", Convert(125, euc));
}

// --- The line workers called directly, with small output areas. -------------------------------

using LineWorker = int (*)(const Byte*, int32_t, Byte*, int32_t&, int32_t, JisShiftState&,
                           JisPendingLead&);

// What one worker call left behind. The shift and lead are the values after the call, ready to be
// passed to the next one.
struct WorkerRun {
  int result;
  int32_t code;
  std::string output;
  JisShiftState shift;
  JisPendingLead lead;
};

// Fill value of the output area. A stray write shows up only where it changes this value.
constexpr Byte kUnwritten = 0xEE;

// Runs one line through a worker and checks the bounds that hold whatever the outcome. The carries
// are taken by value, so the caller's copies stay as they were; chain lines by passing on
// run.shift and run.lead.
WorkerRun RunWorker(LineWorker worker, int32_t mode, std::string_view input, int32_t capacity,
                    JisShiftState shift = kShiftAscii, JisPendingLead lead = 0) {
  // Eight spare bytes behind the stated capacity let an overrun land in memory the test owns,
  // where the loop below finds it.
  std::vector<Byte> area(static_cast<size_t>(capacity) + 8, kUnwritten);
  // In and out: the worker reads the capacity from it and leaves the number of bytes written.
  int32_t produced = capacity;
  WorkerRun run{};
  run.result = worker(reinterpret_cast<const Byte*>(input.data()),
                      static_cast<int32_t>(input.size()), area.data(), produced, mode, shift, lead);
  run.code = CurrentResult();
  EXPECT_GE(produced, 0);
  // A write of n bytes needs n + 1 free, so a capacity of 4 yields at most 3 bytes. With capacity
  // 0 the bound becomes 1, which allows only an empty output.
  EXPECT_LT(produced, capacity > 0 ? capacity : 1) << "the last byte of the area is never written";
  for (size_t i = static_cast<size_t>(produced); i < area.size(); ++i)
    EXPECT_EQ(area[i], kUnwritten) << "byte " << i << " written beyond what was produced";
  run.output.assign(reinterpret_cast<const char*>(area.data()), static_cast<size_t>(produced));
  run.shift = shift;
  run.lead = lead;
  return run;
}

// One call with a tight output area, starting in ASCII with no lead pending, and what it must
// return, write and carry.
struct RoomCase {
  const char* name;
  LineWorker worker;
  int32_t mode;
  std::string input;
  int32_t capacity;
  int result;
  std::string output;
  JisShiftState shift;  // after the call
  JisPendingLead lead;
};

// GoogleTest finds this overload through the namespace of RoomCase and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const RoomCase& c, std::ostream* os) {
  *os << c.name;
}

// Unrelated to the struct of the same name in code_set_reference_test.cpp; both sit in unnamed
// namespaces.
class RoomRule : public ::testing::TestWithParam<RoomCase> {};

TEST_P(RoomRule, StopsOrSkipsAtTheRightWrite) {
  const RoomCase& c = GetParam();
  WorkerRun run = RunWorker(c.worker, c.mode, c.input, c.capacity);
  EXPECT_EQ(run.result, c.result);
  // A stopped line must report a full output, and a line that merely skipped characters still
  // counts as a success.
  EXPECT_EQ(run.code, c.result == 1 ? ResultOk : ResultCodeOutputFull);
  EXPECT_BYTES_EQ(c.output, run.output);
  EXPECT_EQ(run.shift, c.shift);
  EXPECT_EQ(run.lead, c.lead);
}

// Capacities sit at the edge of the room rule. In LineEndReturnFits, 3 + 2 + 3 = 8 bytes need 9.
// The carries show how far a stop got: EucPairNeedsThree keeps lead 0x8200 because the lead was
// taken before its pair failed to fit, while DesignationNeedsFour keeps ASCII and no lead because
// the designation failed first. In KanaSkippedEndsTheOutput the b would still fit (1 + 1 < 3) but
// must not be written after the skipped katakana.
INSTANTIATE_TEST_SUITE_P(
    CodeWorkers, RoomRule,
    ::testing::Values(
        // Shift_JIS: a character that does not fit stops the line with the values before it.
        RoomCase{"EucPairNeedsThree", ConvertFromSjisLine, 121, "\x82\xa0", 2, 0, "", kShiftKanji,
                 0x8200},
        RoomCase{"EucPairFits", ConvertFromSjisLine, 121, "\x82\xa0", 3, 1, "\xa4\xa2", kShiftAscii,
                 0},
        RoomCase{"DesignationNeedsFour", ConvertFromSjisLine, 122, "\x82\xa0", 3, 0, "",
                 kShiftAscii, 0},
        RoomCase{"LineEndReturnDoesNotFit", ConvertFromSjisLine, 122, "\x82\xa0", 7, 0,
                 kKanjiIn + "$\"", kShiftKanji, 0},
        RoomCase{"LineEndReturnFits", ConvertFromSjisLine, 122, "\x82\xa0", 9, 1,
                 kKanjiIn + "$\"" + kAsciiIn, kShiftAscii, 0},
        // ... but a one-byte character that does not fit is skipped and the walk goes on.
        RoomCase{"OneByteCharactersSkipped", ConvertFromSjisLine, 121, "abc\x82", 2, 1, "a",
                 kShiftKanji, 0x8200},
        // A katakana needs more room than ASCII: once it is skipped nothing later is written,
        // so the line is cut rather than left with a gap.
        RoomCase{"KanaSkippedEndsTheOutput", ConvertFromSjisLine, 121, "a\xb1\x62", 3, 1, "a",
                 kShiftAscii, 0},
        RoomCase{"KanaSkippedThenKanjiIsFull", ConvertFromSjisLine, 121, "a\xb1\x82\xa0", 3, 0, "a",
                 kShiftKanji, 0x8200},
        RoomCase{"KanaByteSkippedAfterDesignation", ConvertFromSjisLine, 122, "\xb1\x61", 4, 0,
                 kKanaIn, kShiftKana, 0},
        RoomCase{"ShiftByteNeedsTwo", ConvertFromSjisLine, 123, "a\x82\xa0", 2, 0, "a", kShiftAscii,
                 0},
        // EUC-JP and JIS: every write that does not fit stops the line.
        RoomCase{"EucAsciiRunStops", ConvertFromEucLine, 124, "abcdef", 4, 0, "abc", kShiftAscii,
                 0},
        RoomCase{"EucKanjiStops", ConvertFromEucLine, 124, "a\xa4\xa2", 3, 0, "a", kShiftKanji,
                 0xA400},
        RoomCase{"EucDesignationStops", ConvertFromEucLine, 125, "\x8e\xb1", 3, 0, "", kShiftAscii,
                 0},
        RoomCase{"EucReturnBeforeByteStops", ConvertFromEucLine, 126, "\xa4\xa2\x61", 4, 0,
                 "\x07$\"", kShiftKanji, 0},
        RoomCase{"EucByteAfterReturnStops", ConvertFromEucLine, 126, "\xa4\xa2\x61", 5, 0,
                 "\x07$\"\x08", kShiftAscii, 0},
        RoomCase{"JisAsciiRunStops", ConvertFromJisLine, 127, "abcdefghijkl", 9, 0, "abcdefgh",
                 kShiftAscii, 0},
        RoomCase{"JisKanjiStops", ConvertFromJisLine, 127, kKanjiIn + "$\"$$", 4, 0, "\x82\xa0",
                 kShiftKanji, 0x2400},
        RoomCase{"JisKanaToEucStops", ConvertFromJisLine, 128, kKanaIn + "12", 4, 0, "\x8e\xb1",
                 kShiftKana, 0},
        RoomCase{"JisDesignationsNeedNoRoom", ConvertFromJisLine, 127, kKanjiIn + kKanaIn, 0, 1, "",
                 kShiftKana, 0}),
    CaseName);

// Every byte value met in kanji state goes through the arithmetic without harm.
TEST(CodeWorkers, AnyByteInKanjiState) {
  // BEL, BS and ESC are left out because they can change the state, which would break up the
  // pairing of bytes. That leaves 253 values.
  std::string halves;
  for (int b = 0; b < 256; ++b)
    if (b != 0x07 && b != 0x08 && b != 0x1b) halves += static_cast<char>(b);
  for (int32_t mode : {127, 128}) {
    // The count of 253 is odd, so in the second copy each value falls on the other half of a pair
    // and is tried both as first and as second byte. The 506 input bytes make 253 characters,
    // again 506 bytes. The first byte is NUL, so a first half of zero must still be remembered as
    // pending, or the output would come out short.
    WorkerRun run = RunWorker(ConvertFromJisLine, mode, halves + halves, 1024, kShiftKanji);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.output.size(), 2 * halves.size()) << mode;
  }
  // The length is given explicitly because the literal starts with NUL bytes and would otherwise
  // be taken as empty.
  WorkerRun run =
      RunWorker(ConvertFromJisLine, 127, std::string("\x00\x00\xff\xff", 4), 8, kShiftKanji);
  EXPECT_BYTES_EQ("\x70\x7d\x30\x1f", run.output);
}

// Refused calls must report zero bytes produced and leave the shift state and pending lead alone,
// so that the text can go on from where it was.
TEST(CodeWorkers, BadArgumentsWriteNothingAndKeepTheCarries) {
  const Byte line[] = {'a', '\n'};
  Byte area[16];
  for (LineWorker worker : {ConvertFromSjisLine, ConvertFromEucLine, ConvertFromJisLine}) {
    // A mode the worker accepts, so that in the first three calls only the length or the pointer
    // is at fault.
    const int32_t mode = worker == ConvertFromSjisLine  ? 122
                         : worker == ConvertFromEucLine ? 125
                                                        : 127;
    // Both carries start away from their resting values; a worker that cleared them on refusal
    // would otherwise pass unnoticed.
    JisShiftState shift = kShiftKanji;
    JisPendingLead lead = 0x8200;
    int32_t produced = 16;
    EXPECT_EQ(worker(line, 0, area, produced, mode, shift, lead), 0);
    EXPECT_EQ(CurrentResult(), ResultBadArgument);
    EXPECT_EQ(produced, 0);
    // Each refusal sets this to 0, so the capacity has to be given again before every call.
    produced = 16;
    EXPECT_EQ(worker(nullptr, 2, area, produced, mode, shift, lead), 0);
    EXPECT_EQ(produced, 0);
    produced = 16;
    EXPECT_EQ(worker(line, 2, nullptr, produced, mode, shift, lead), 0);
    EXPECT_EQ(produced, 0);
    produced = 16;
    // None of the three workers takes mode 100.
    EXPECT_EQ(worker(line, 2, area, produced, 100, shift, lead), 0);
    EXPECT_EQ(CurrentResult(), ResultBadArgument);
    EXPECT_EQ(shift, kShiftKanji);
    EXPECT_EQ(lead, 0x8200);
    produced = 16;
    // The same carries now go through a valid call, which also has to replace the earlier error
    // code with ResultOk. For the Shift_JIS worker the a (0x61) is a valid trail byte and
    // completes the pending 0x82.
    EXPECT_EQ(worker(line, 2, area, produced, mode, shift, lead), 1);
    EXPECT_EQ(CurrentResult(), ResultOk);
  }
}

// The carries run from call to call: a character completed by the next line, a JIS state set by
// an earlier line, and the closing at the end of a text.
TEST(CodeWorkers, CarriesRunFromLineToLine) {
  // The designation is written as soon as the lead byte is seen, before its trail is known, so the
  // first line already ends in kanji state.
  WorkerRun first = RunWorker(ConvertFromSjisLine, 122, "a\x82", 64);
  EXPECT_BYTES_EQ("a" + kKanjiIn, first.output);
  EXPECT_EQ(first.shift, kShiftKanji);
  EXPECT_EQ(first.lead, 0x8200);
  // With the state carried over, the trail byte writes only the character. Passing kShiftAscii
  // here would leave the state wrong, and the return before the LF would be missing.
  WorkerRun second = RunWorker(ConvertFromSjisLine, 122, "\xa0\n", 64, first.shift, first.lead);
  EXPECT_BYTES_EQ("$\"" + kAsciiIn + "\n", second.output);
  EXPECT_EQ(second.shift, kShiftAscii);
  EXPECT_EQ(second.lead, 0);

  // JIS lines do not return to ASCII at their end, so the katakana designation still holds for the
  // next line.
  WorkerRun kana = RunWorker(ConvertFromJisLine, 128, kKanaIn + "1\n", 64);
  EXPECT_EQ(kana.shift, kShiftKana);
  // A plain 2 (0x32) becomes the EUC pair 0x8E 0xB2 only because the carried state says katakana.
  WorkerRun more = RunWorker(ConvertFromJisLine, 128, "2", 64, kana.shift, kana.lead);
  EXPECT_BYTES_EQ("\x8e\xb2", more.output);

  // The expected values are all std::string because the elements of the list must have one common
  // type. Modes 121 and 127 have no closing sequence, yet the state must still be reset.
  for (auto [mode, shift, expected] :
       {std::tuple{122, kShiftKanji, kAsciiIn}, std::tuple{125, kShiftKana, kAsciiIn},
        std::tuple{123, kShiftKanji, std::string("\x08")},
        std::tuple{126, kShiftKana, std::string("\x08")},
        std::tuple{121, kShiftKanji, std::string()}, std::tuple{127, kShiftKanji, std::string()}}) {
    Byte area[8];
    int32_t produced = 8;
    JisShiftState state = shift;
    // A lead that is still pending at the end of the text is dropped without output.
    JisPendingLead lead = 0x2400;
    EXPECT_EQ(CloseShiftState(area, produced, mode, state, lead), 1) << mode;
    EXPECT_BYTES_EQ(expected, std::string(reinterpret_cast<char*>(area), produced));
    EXPECT_EQ(state, kShiftAscii);
    EXPECT_EQ(lead, 0);
  }
  // The closing designation is three bytes and needs four free, so this area is one too small. The
  // state must stay kanji, since nothing was written to close it.
  Byte area[3];
  int32_t produced = 3;
  JisShiftState state = kShiftKanji;
  JisPendingLead lead = 0;
  EXPECT_EQ(CloseShiftState(area, produced, 122, state, lead), 0);
  EXPECT_EQ(CurrentResult(), ResultCodeOutputFull);
  EXPECT_EQ(produced, 0);
  EXPECT_EQ(state, kShiftKanji);
}

// Each worker with modes it converts, from 122 to 128. A new pair added here is covered by the
// prefix test at once.
const std::pair<LineWorker, int32_t> kWorkerModes[] = {
    {ConvertFromSjisLine, 122}, {ConvertFromSjisLine, 123}, {ConvertFromEucLine, 124},
    {ConvertFromEucLine, 125},  {ConvertFromEucLine, 126},  {ConvertFromJisLine, 127},
    {ConvertFromJisLine, 128}};

// Over mixed random lines, a worker that stops for want of room has written a prefix of what it
// writes with room to spare, and at most one unit (three bytes) short of the area's last byte.
TEST(CodeWorkers, SmallAreasGivePrefixes) {
  // The fixed seed gives the same lines on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of a generator with a power-of-two modulus
    // repeat after very short periods.
    return static_cast<Byte>(seed >> 16);
  };
  // Mostly bytes that open, switch or cut sequences, so that short lines meet designations, shift
  // bytes and split characters often. One draw in four takes an arbitrary byte instead.
  const Byte pieces[] = {'a', ' ', '\n', 0x1b, '$', 'B', '(', 0x07, 0x08, 0x8e, 0xa4, 0xb1, 0x82};
  for (int round = 0; round < 200; ++round) {
    std::string line;
    const int length = 1 + next() % 60;
    for (int i = 0; i < length; ++i)
      line += static_cast<char>(next() % 4 == 0 ? next() : pieces[next() % std::size(pieces)]);
    for (auto [worker, mode] : kWorkerModes) {
      // The reference output. A line has at most 60 bytes and grows to about four times that at
      // worst, so 1024 leaves ample room and the call must succeed.
      const WorkerRun whole = RunWorker(worker, mode, line, 1024);
      ASSERT_EQ(whole.result, 1);
      // Runs up to the output size plus one, the smallest capacity at which everything fits, since
      // one byte must stay free.
      for (int32_t capacity = 0; capacity < static_cast<int32_t>(whole.output.size()) + 2;
           ++capacity) {
        const WorkerRun part = RunWorker(worker, mode, line, capacity);
        // Compares only as many bytes as were written. An output longer than the whole one fails
        // too, as the lengths then differ.
        ASSERT_EQ(whole.output.compare(0, part.output.size(), part.output), 0)
            << mode << " capacity " << capacity << "\n"
            << test::Hex(line);
        if (part.result == 0 && worker != ConvertFromSjisLine) {
          // The longest single write is a three-byte designation. With capacity 10 it is refused
          // from 7 bytes on, as 7 + 3 is not below 10, so a stop leaves at least 7 and the bound
          // of 6 holds. Below capacity 4 the bound is negative and checks nothing.
          EXPECT_GE(static_cast<int32_t>(part.output.size()), capacity - 4) << mode;
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvane
