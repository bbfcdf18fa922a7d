// The kana and width tables against the characters they are meant to hold, encoded to Shift_JIS
// (code page 932) by the system's iconv, and the ruled-line pairs as listed by box character.
#include <iconv.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "chars/kana_tables.h"
#include "chars/kana_width.h"

namespace morvane {
namespace {

// UTF-8 text to code page 932 bytes.
std::string ToCp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  // Every failure comes back as an empty string, which no caller mistakes for a match: the rows
  // compared here are not empty, and the other tests assert on the codes first.
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // Two output bytes for each input byte is always enough, since a UTF-8 character takes at least
  // one byte and a code page 932 character at most two.
  std::string out(utf8.size() * 2, '\0');
  // iconv wants a pointer to non-const input although it only reads the bytes and moves the
  // pointer along.
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return {};
  // outLeft is the room iconv did not use. "─" is three UTF-8 bytes, so out starts at 6, two bytes
  // are written, 4 are left and the result is 2 long.
  out.resize(out.size() - outLeft);
  return out;
}

// The two-byte codes of a string of full-width characters.
std::vector<uint16_t> Codes(const std::string& utf8) {
  std::string sjis = ToCp932(utf8);
  std::vector<uint16_t> codes;
  // Bytes are paired blindly, so a one-byte character in the string would shift every code after
  // it. The bytes 0x84 0x9F become 0x849F. Writing the bound as i + 1 keeps an empty string from
  // wrapping around.
  for (size_t i = 0; i + 1 < sjis.size(); i += 2)
    codes.push_back(
        static_cast<uint16_t>(static_cast<Byte>(sjis[i]) << 8 | static_cast<Byte>(sjis[i + 1])));
  return codes;
}

template <class Row>
std::vector<uint16_t> Entries(const Row& row) {
  // The row must hold at least its end entry, or end() - 1 would lie before begin().
  return std::vector<uint16_t>(row.begin(), row.end() - 1);  // without the zero end
}

struct RowCase {
  const char* name;
  std::vector<uint16_t> entries;
  // Listed in table order, because the comparison is by position.
  const char* characters;  // UTF-8
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RowCase.
void PrintTo(const RowCase& c, std::ostream* os) {
  *os << c.name;
}

class TwoByteRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(TwoByteRow, HoldsTheCodesOfItsCharacters) {
  const RowCase& c = GetParam();
  std::vector<uint16_t> expected = Codes(c.characters);
  ASSERT_FALSE(expected.empty()) << "iconv cannot encode the row";
  EXPECT_EQ(c.entries, expected);
}

// The name of each case becomes part of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    KanaTables, TwoByteRow,
    ::testing::Values(
        RowCase{"WideAsciiRow", Entries(WideAsciiRow),
                "　！”＃＄％＆’（）＊＋，－．／０１２３４５６７８９：；＜＝＞？＠ＡＢＣＤＥＦＧＨＩ"
                "ＪＫＬ"
                "ＭＮＯＰＱＲＳＴＵＶＷＸＹＺ［￥］＾＿‘ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕ"
                "ｖｗｘｙｚ｛"
                "｜｝～"},
        RowCase{
            "WideKanaRow", Entries(WideKanaRow),
            "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒ"
            "フヘホマミムメモヤユヨラリルレロワン゛゜"},
        RowCase{
            "HiraganaRow", Entries(HiraganaRow),
            "。「」、・をぁぃぅぇぉゃゅょっーあいうえおかきくけこさしすせそたちつてとなにぬねのはひ"
            "ふへほまみむめもやゆよらりるれろわん゛゜"},
        RowCase{"WideVoicedRow", Entries(WideVoicedRow),
                "ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポ"},
        RowCase{"VoicedHiraganaRow", Entries(VoicedHiraganaRow),
                "がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ"}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// These rows are compared as byte strings, because Codes would join two neighbouring one-byte
// characters into one code.
TEST(KanaTables, OneByteRowsHoldTheirCharacters) {
  EXPECT_EQ(std::string(HalfKanaRow.begin(), HalfKanaRow.end() - 1),
            ToCp932("｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝﾞﾟ"));
  EXPECT_EQ(std::string(AsciiRow.begin(), AsciiRow.end() - 1),
            " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
            "abcdefghijklmnopqrstuvwxyz{|}~");
  std::string pairs;
  // Each entry packs a kana in the high byte and its voiced mark in the low byte, so 0xB6DE is
  // split into B6 DE, the two half-width characters of ｶﾞ. The zero end is left out.
  for (size_t i = 0; i + 1 < HalfVoicedRow.size(); ++i) {
    pairs += static_cast<char>(HalfVoicedRow[i] >> 8);
    pairs += static_cast<char>(HalfVoicedRow[i] & 0xFF);
  }
  EXPECT_EQ(pairs, ToCp932("ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ"));
}

// The elements of each box-drawing character in table order, the first being the one that the
// box-drawing character turns back into.
struct BoxGroup {
  const char* character;  // UTF-8
  int32_t sjis;
  int32_t jis;
  std::vector<int32_t> elements;
};

const std::vector<BoxGroup>& BoxGroups() {
  // The order is that of the table, not of the codes: the elements of ┼ end with 0x86E2 and 0x86E3
  // after 0x86EC.
  static const std::vector<BoxGroup> groups = {
      {"─", 0x849F, 0x2821, {0x86A2, 0x86A6, 0x86AA}},
      {"│", 0x84A0, 0x2822, {0x86A4, 0x86A8, 0x86AC}},
      {"┌", 0x84A1, 0x2823, {0x86AE, 0x86AF, 0x86B0}},
      {"┐", 0x84A2, 0x2824, {0x86B2, 0x86B3, 0x86B4}},
      {"┘", 0x84A3, 0x2825, {0x86BA, 0x86BB, 0x86BC}},
      {"└", 0x84A4, 0x2826, {0x86B6, 0x86B7, 0x86B8}},
      {"├", 0x84A5, 0x2827, {0x86BE, 0x86C0, 0x86C1, 0x86C3, 0x86C4}},
      {"┬", 0x84A6, 0x2828, {0x86CE, 0x86CF, 0x86D0, 0x86D3, 0x86D4}},
      {"┤", 0x84A7, 0x2829, {0x86C6, 0x86C8, 0x86C9, 0x86CB, 0x86CC}},
      {"┴", 0x84A8, 0x282A, {0x86D6, 0x86D7, 0x86D8, 0x86DB, 0x86DC}},
      {"┼",
       0x84A9,
       0x282B,
       {0x86DE, 0x86DF, 0x86E0, 0x86E5, 0x86E6, 0x86E7, 0x86E8, 0x86E9, 0x86EA, 0x86EB, 0x86EC,
        0x86E2, 0x86E3}},
      {"━", 0x84AA, 0x282C, {0x86A3, 0x86A7, 0x86AB}},
      {"┃", 0x84AB, 0x282D, {0x86A5, 0x86A9, 0x86AD}},
      {"┏", 0x84AC, 0x282E, {0x86B1}},
      {"┓", 0x84AD, 0x282F, {0x86B5}},
      {"┛", 0x84AE, 0x2830, {0x86BD}},
      {"┗", 0x84AF, 0x2831, {0x86B9}},
      {"┣", 0x84B0, 0x2832, {0x86C5}},
      {"┳", 0x84B1, 0x2833, {0x86D5}},
      {"┫", 0x84B2, 0x2834, {0x86CD}},
      {"┻", 0x84B3, 0x2835, {0x86DD}},
      {"╋", 0x84B4, 0x2836, {0x86ED}},
      {"┠", 0x84B5, 0x2837, {0x86C2}},
      {"┯", 0x84B6, 0x2838, {0x86D1}},
      {"┨", 0x84B7, 0x2839, {0x86CA}},
      {"┷", 0x84B8, 0x283A, {0x86D9}},
      {"┿", 0x84B9, 0x283B, {0x86E1}},
      {"┝", 0x84BA, 0x283C, {0x86BF}},
      {"┰", 0x84BB, 0x283D, {0x86D2}},
      {"┥", 0x84BC, 0x283E, {0x86C7}},
      {"┸", 0x84BD, 0x283F, {0x86DA}},
      {"╂", 0x84BE, 0x2840, {0x86E4}},
  };
  return groups;
}

TEST(KanaTables, RuledLineRecordsFollowTheBoxGroupsInOrder) {
  // Runs on across the groups, so a missing, extra or swapped record shifts the comparisons that
  // follow it.
  size_t r = 0;
  for (const BoxGroup& g : BoxGroups()) {
    std::vector<uint16_t> box = Codes(g.character);
    ASSERT_EQ(box.size(), 1u) << g.character;
    EXPECT_EQ(box[0], g.sjis) << g.character;
    for (int32_t element : g.elements) {
      // Stops the test before r reaches the end record or runs past the table.
      ASSERT_LT(r, RuledLineTable.size() - 1);
      const RuledLineRecord& rec = RuledLineTable[r++];
      EXPECT_EQ(rec.boxSjis, g.sjis) << "record " << r - 1;
      EXPECT_EQ(rec.boxJis, g.jis) << "record " << r - 1;
      // For the JIS code below, 0x86A2 gives 0x2C24 and the last element, 0x86ED, gives 0x2C6F.
      EXPECT_EQ(rec.ruledSjis, element) << "record " << r - 1;
      // Row 12 of JIS X 0208: the Shift_JIS lead 0x86 with trail 0xA2 + k is cell 4 + k.
      EXPECT_EQ(rec.ruledJis, 0x2C00 | (element - 0x86A2 + 0x24)) << "record " << r - 1;
    }
  }
  // One record for each code from 0x86A2 to 0x86ED.
  EXPECT_EQ(r, 76u);
}

TEST(KanaTables, RuledLineLookupsBothWays) {
  for (const BoxGroup& g : BoxGroups()) {
    // Several elements share one box character, so only the first survives a round trip: 0x86A6
    // becomes 0x849F, which turns back into 0x86A2.
    EXPECT_EQ(BoxDrawingToRuledLine(static_cast<uint16_t>(g.sjis)), g.elements.front());
    for (int32_t element : g.elements)
      EXPECT_EQ(RuledLineToBoxDrawing(static_cast<uint16_t>(element)), g.sjis);
  }
  // The codes just outside either end of both ranges come back unchanged.
  EXPECT_EQ(RuledLineToBoxDrawing(0x86A1), 0x86A1);
  EXPECT_EQ(RuledLineToBoxDrawing(0x86EE), 0x86EE);
  EXPECT_EQ(BoxDrawingToRuledLine(0x849E), 0x849E);
  EXPECT_EQ(BoxDrawingToRuledLine(0x84BF), 0x84BF);
}

}  // namespace
}  // namespace morvane
