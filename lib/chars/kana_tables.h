// The character tables of the kana and width conversions, as Shift_JIS data.
//
// Each row is a sequence whose entries correspond by position and ends with a zero entry, which
// ends every search. One-byte rows hold bytes; the other rows hold two-byte Shift_JIS codes, lead
// byte high (0x8140 is lead 0x81, trail 0x40). The ruled-line table pairs the ruled-line elements
// 0x86A2 to 0x86ED with the JIS X 0208 box-drawing characters 0x849F to 0x84BE.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/result.h"

namespace morvane {

namespace kana_detail {

// `count` consecutive byte values from `first`, then the zero end.
template <size_t count>
constexpr std::array<Byte, count + 1> CodeOrderRow(unsigned first) {
  std::array<Byte, count + 1> row{};
  for (size_t i = 0; i < count; ++i) row[i] = static_cast<Byte>(first + i);
  return row;
}

}  // namespace kana_detail

// The printable ASCII characters 0x20 to 0x7E in code order.
inline constexpr std::array<Byte, 96> AsciiRow = kana_detail::CodeOrderRow<95>(0x20);

// The full-width twin of each AsciiRow entry.
inline constexpr std::array<uint16_t, 96> WideAsciiRow = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  // 　！”＃＄％＆’
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,  // （）＊＋，－．／
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // ０１２３４５６７
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // ８９：；＜＝＞？
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // ＠ＡＢＣＤＥＦＧ
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // ＨＩＪＫＬＭＮＯ
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // ＰＱＲＳＴＵＶＷ
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,  // ＸＹＺ［￥］＾＿
    0x8165, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // ‘ａｂｃｄｅｆｇ
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // ｈｉｊｋｌｍｎｏ
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // ｐｑｒｓｔｕｖｗ
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160, 0,       // ｘｙｚ｛｜｝～
};

// The half-width katakana 0xA1 to 0xDF in code order: ｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰｱ … ﾜﾝﾞﾟ.
inline constexpr std::array<Byte, 64> HalfKanaRow = kana_detail::CodeOrderRow<63>(0xA1);

// The full-width katakana of each HalfKanaRow entry.
inline constexpr std::array<uint16_t, 64> WideKanaRow = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342,  // 。「」、・ヲァィ
    0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362, 0x815B,  // ゥェォャュョッー
    0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E,  // アイウエオカキク
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E,  // ケコサシスセソタ
    0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C,  // チツテトナニヌネ
    0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E,  // ノハヒフヘホマミ
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A,  // ムメモヤユヨラリ
    0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B, 0,       // ルレロワン゛゜
};

// The hiragana at the same positions; the punctuation, "ー" and the two marks are shared with
// WideKanaRow.
inline constexpr std::array<uint16_t, 64> HiraganaRow = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x82F0, 0x829F, 0x82A1,  // 。「」、・をぁぃ
    0x82A3, 0x82A5, 0x82A7, 0x82E1, 0x82E3, 0x82E5, 0x82C1, 0x815B,  // ぅぇぉゃゅょっー
    0x82A0, 0x82A2, 0x82A4, 0x82A6, 0x82A8, 0x82A9, 0x82AB, 0x82AD,  // あいうえおかきく
    0x82AF, 0x82B1, 0x82B3, 0x82B5, 0x82B7, 0x82B9, 0x82BB, 0x82BD,  // けこさしすせそた
    0x82BF, 0x82C2, 0x82C4, 0x82C6, 0x82C8, 0x82C9, 0x82CA, 0x82CB,  // ちつてとなにぬね
    0x82CC, 0x82CD, 0x82D0, 0x82D3, 0x82D6, 0x82D9, 0x82DC, 0x82DD,  // のはひふへほまみ
    0x82DE, 0x82DF, 0x82E0, 0x82E2, 0x82E4, 0x82E6, 0x82E7, 0x82E8,  // むめもやゆよらり
    0x82E9, 0x82EA, 0x82EB, 0x82ED, 0x82F1, 0x814A, 0x814B, 0,       // るれろわん゛゜
};

// Half-width kana with their voiced (0xDE) or semi-voiced (0xDF) mark, one pair per entry.
inline constexpr std::array<uint16_t, 26> HalfVoicedRow = {
    0xB6DE, 0xB7DE, 0xB8DE, 0xB9DE, 0xBADE,  // ｶﾞｷﾞｸﾞｹﾞｺﾞ
    0xBBDE, 0xBCDE, 0xBDDE, 0xBEDE, 0xBFDE,  // ｻﾞｼﾞｽﾞｾﾞｿﾞ
    0xC0DE, 0xC1DE, 0xC2DE, 0xC3DE, 0xC4DE,  // ﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞ
    0xCADE, 0xCBDE, 0xCCDE, 0xCDDE, 0xCEDE,  // ﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞ
    0xCADF, 0xCBDF, 0xCCDF, 0xCDDF, 0xCEDF,  // ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ
    0,
};

// The full-width katakana of each HalfVoicedRow pair.
inline constexpr std::array<uint16_t, 26> WideVoicedRow = {
    0x834B, 0x834D, 0x834F, 0x8351, 0x8353,  // ガギグゲゴ
    0x8355, 0x8357, 0x8359, 0x835B, 0x835D,  // ザジズゼゾ
    0x835F, 0x8361, 0x8364, 0x8366, 0x8368,  // ダヂヅデド
    0x836F, 0x8372, 0x8375, 0x8378, 0x837B,  // バビブベボ
    0x8370, 0x8373, 0x8376, 0x8379, 0x837C,  // パピプペポ
    0,
};

// The hiragana of each WideVoicedRow entry.
inline constexpr std::array<uint16_t, 26> VoicedHiraganaRow = {
    0x82AA, 0x82AC, 0x82AE, 0x82B0, 0x82B2,  // がぎぐげご
    0x82B4, 0x82B6, 0x82B8, 0x82BA, 0x82BC,  // ざじずぜぞ
    0x82BE, 0x82C0, 0x82C3, 0x82C5, 0x82C7,  // だぢづでど
    0x82CE, 0x82D1, 0x82D4, 0x82D7, 0x82DA,  // ばびぶべぼ
    0x82CF, 0x82D2, 0x82D5, 0x82D8, 0x82DB,  // ぱぴぷぺぽ
    0,
};

// One ruled-line element and the box-drawing character it stands for. The JIS fields equal the
// Shift_JIS fields under the Shift_JIS-to-JIS transform; the conversions read the Shift_JIS ones.
struct RuledLineRecord {
  int32_t boxJis;     // JIS X 0208 row 8
  int32_t boxSjis;    // 0x849F to 0x84BE
  int32_t ruledJis;   // row 12
  int32_t ruledSjis;  // 0x86A2 to 0x86ED
};

// Ordered by box-drawing character, and within one character with the element that a box-drawing
// character turns back into first. Several elements share one box-drawing character.
inline constexpr std::array<RuledLineRecord, 77> RuledLineTable = {{
    {0x2821, 0x849F, 0x2C24, 0x86A2},  // ─
    {0x2821, 0x849F, 0x2C28, 0x86A6},
    {0x2821, 0x849F, 0x2C2C, 0x86AA},
    {0x2822, 0x84A0, 0x2C26, 0x86A4},  // │
    {0x2822, 0x84A0, 0x2C2A, 0x86A8},
    {0x2822, 0x84A0, 0x2C2E, 0x86AC},
    {0x2823, 0x84A1, 0x2C30, 0x86AE},  // ┌
    {0x2823, 0x84A1, 0x2C31, 0x86AF},
    {0x2823, 0x84A1, 0x2C32, 0x86B0},
    {0x2824, 0x84A2, 0x2C34, 0x86B2},  // ┐
    {0x2824, 0x84A2, 0x2C35, 0x86B3},
    {0x2824, 0x84A2, 0x2C36, 0x86B4},
    {0x2825, 0x84A3, 0x2C3C, 0x86BA},  // ┘
    {0x2825, 0x84A3, 0x2C3D, 0x86BB},
    {0x2825, 0x84A3, 0x2C3E, 0x86BC},
    {0x2826, 0x84A4, 0x2C38, 0x86B6},  // └
    {0x2826, 0x84A4, 0x2C39, 0x86B7},
    {0x2826, 0x84A4, 0x2C3A, 0x86B8},
    {0x2827, 0x84A5, 0x2C40, 0x86BE},  // ├
    {0x2827, 0x84A5, 0x2C42, 0x86C0},
    {0x2827, 0x84A5, 0x2C43, 0x86C1},
    {0x2827, 0x84A5, 0x2C45, 0x86C3},
    {0x2827, 0x84A5, 0x2C46, 0x86C4},
    {0x2828, 0x84A6, 0x2C50, 0x86CE},  // ┬
    {0x2828, 0x84A6, 0x2C51, 0x86CF},
    {0x2828, 0x84A6, 0x2C52, 0x86D0},
    {0x2828, 0x84A6, 0x2C55, 0x86D3},
    {0x2828, 0x84A6, 0x2C56, 0x86D4},
    {0x2829, 0x84A7, 0x2C48, 0x86C6},  // ┤
    {0x2829, 0x84A7, 0x2C4A, 0x86C8},
    {0x2829, 0x84A7, 0x2C4B, 0x86C9},
    {0x2829, 0x84A7, 0x2C4D, 0x86CB},
    {0x2829, 0x84A7, 0x2C4E, 0x86CC},
    {0x282A, 0x84A8, 0x2C58, 0x86D6},  // ┴
    {0x282A, 0x84A8, 0x2C59, 0x86D7},
    {0x282A, 0x84A8, 0x2C5A, 0x86D8},
    {0x282A, 0x84A8, 0x2C5D, 0x86DB},
    {0x282A, 0x84A8, 0x2C5E, 0x86DC},
    {0x282B, 0x84A9, 0x2C60, 0x86DE},  // ┼
    {0x282B, 0x84A9, 0x2C61, 0x86DF},
    {0x282B, 0x84A9, 0x2C62, 0x86E0},
    {0x282B, 0x84A9, 0x2C67, 0x86E5},
    {0x282B, 0x84A9, 0x2C68, 0x86E6},
    {0x282B, 0x84A9, 0x2C69, 0x86E7},
    {0x282B, 0x84A9, 0x2C6A, 0x86E8},
    {0x282B, 0x84A9, 0x2C6B, 0x86E9},
    {0x282B, 0x84A9, 0x2C6C, 0x86EA},
    {0x282B, 0x84A9, 0x2C6D, 0x86EB},
    {0x282B, 0x84A9, 0x2C6E, 0x86EC},
    {0x282B, 0x84A9, 0x2C64, 0x86E2},
    {0x282B, 0x84A9, 0x2C65, 0x86E3},
    {0x282C, 0x84AA, 0x2C25, 0x86A3},  // ━
    {0x282C, 0x84AA, 0x2C29, 0x86A7},
    {0x282C, 0x84AA, 0x2C2D, 0x86AB},
    {0x282D, 0x84AB, 0x2C27, 0x86A5},  // ┃
    {0x282D, 0x84AB, 0x2C2B, 0x86A9},
    {0x282D, 0x84AB, 0x2C2F, 0x86AD},
    {0x282E, 0x84AC, 0x2C33, 0x86B1},  // ┏
    {0x282F, 0x84AD, 0x2C37, 0x86B5},  // ┓
    {0x2830, 0x84AE, 0x2C3F, 0x86BD},  // ┛
    {0x2831, 0x84AF, 0x2C3B, 0x86B9},  // ┗
    {0x2832, 0x84B0, 0x2C47, 0x86C5},  // ┣
    {0x2833, 0x84B1, 0x2C57, 0x86D5},  // ┳
    {0x2834, 0x84B2, 0x2C4F, 0x86CD},  // ┫
    {0x2835, 0x84B3, 0x2C5F, 0x86DD},  // ┻
    {0x2836, 0x84B4, 0x2C6F, 0x86ED},  // ╋
    {0x2837, 0x84B5, 0x2C44, 0x86C2},  // ┠
    {0x2838, 0x84B6, 0x2C53, 0x86D1},  // ┯
    {0x2839, 0x84B7, 0x2C4C, 0x86CA},  // ┨
    {0x283A, 0x84B8, 0x2C5B, 0x86D9},  // ┷
    {0x283B, 0x84B9, 0x2C63, 0x86E1},  // ┿
    {0x283C, 0x84BA, 0x2C41, 0x86BF},  // ┝
    {0x283D, 0x84BB, 0x2C54, 0x86D2},  // ┰
    {0x283E, 0x84BC, 0x2C49, 0x86C7},  // ┥
    {0x283F, 0x84BD, 0x2C5C, 0x86DA},  // ┸
    {0x2840, 0x84BE, 0x2C66, 0x86E4},  // ╂
    {0, 0, 0, 0},
}};

// Compile-time checks of the shape of the tables.
namespace kana_detail {

// Every entry before the last is set and the last is the zero end.
template <class Row>
constexpr bool ZeroEnded(const Row& row) {
  for (size_t i = 0; i + 1 < row.size(); ++i)
    if (row[i] == 0) return false;
  return row.back() == 0;
}

// Every code of a two-byte row has a lead byte from 0x81 to 0x83 (the fast lookups index these
// three rows of the code space only) and a trail byte from 0x40 to 0xFC.
template <class Row>
constexpr bool InLeadRows81To83(const Row& row) {
  for (size_t i = 0; i + 1 < row.size(); ++i) {
    unsigned lead = row[i] >> 8, trail = row[i] & 0xFFu;
    if (lead < 0x81 || lead > 0x83 || trail < 0x40 || trail > 0xFC || trail == 0x7F) return false;
  }
  return true;
}

// Within one row no code appears twice, so a first match is the only match.
template <class Row>
constexpr bool Distinct(const Row& row) {
  for (size_t i = 0; i + 1 < row.size(); ++i)
    for (size_t j = i + 1; j + 1 < row.size(); ++j)
      if (row[i] == row[j]) return false;
  return true;
}

constexpr bool VoicedPairsSound() {
  for (size_t i = 0; i + 1 < HalfVoicedRow.size(); ++i) {
    unsigned kana = HalfVoicedRow[i] >> 8, mark = HalfVoicedRow[i] & 0xFFu;
    if (kana < 0xA6 || kana > 0xDD || (mark != 0xDE && mark != 0xDF)) return false;
  }
  return true;
}

// The JIS code of a Shift_JIS code in the lead range 0x81 to 0x9F.
constexpr int32_t LowLeadSjisToJis(int32_t sjis) {
  int32_t lead = sjis >> 8, trail = sjis & 0xFF;
  int32_t row = (lead - 0x81) * 2 + (trail >= 0x9F ? 2 : 1);
  int32_t cell = trail >= 0x9F ? trail - 0x9E : trail - (trail > 0x7F ? 0x40 : 0x3F);
  return (row + 0x20) << 8 | (cell + 0x20);
}

constexpr bool RuledLinesSound() {
  bool seen[0x86EE - 0x86A2] = {};
  for (size_t i = 0; i + 1 < RuledLineTable.size(); ++i) {
    const RuledLineRecord& r = RuledLineTable[i];
    if (r.ruledSjis < 0x86A2 || r.ruledSjis > 0x86ED || seen[r.ruledSjis - 0x86A2]) return false;
    seen[r.ruledSjis - 0x86A2] = true;
    if (r.boxSjis < 0x849F || r.boxSjis > 0x84BE) return false;
    if (i > 0 && r.boxSjis < RuledLineTable[i - 1].boxSjis) return false;
    if (LowLeadSjisToJis(r.boxSjis) != r.boxJis) return false;
    if (LowLeadSjisToJis(r.ruledSjis) != r.ruledJis) return false;
  }
  for (bool s : seen)
    if (!s) return false;
  const RuledLineRecord& end = RuledLineTable.back();
  return end.boxJis == 0 && end.boxSjis == 0 && end.ruledJis == 0 && end.ruledSjis == 0;
}

constexpr bool EveryBoxDrawingCharacterListed() {
  for (int32_t box = 0x849F; box <= 0x84BE; ++box) {
    bool found = false;
    for (const RuledLineRecord& r : RuledLineTable) found = found || r.boxSjis == box;
    if (!found) return false;
  }
  return true;
}

}  // namespace kana_detail

static_assert(AsciiRow.size() == 95 + 1 && AsciiRow[0] == 0x20 && AsciiRow[94] == 0x7E);
static_assert(HalfKanaRow.size() == 63 + 1 && HalfKanaRow[0] == 0xA1 && HalfKanaRow[62] == 0xDF);
static_assert(WideAsciiRow.size() == 95 + 1 && WideKanaRow.size() == 63 + 1 &&
              HiraganaRow.size() == 63 + 1 && HalfVoicedRow.size() == 25 + 1 &&
              WideVoicedRow.size() == 25 + 1 && VoicedHiraganaRow.size() == 25 + 1);
static_assert(kana_detail::ZeroEnded(AsciiRow) && kana_detail::ZeroEnded(WideAsciiRow) &&
              kana_detail::ZeroEnded(HalfKanaRow) && kana_detail::ZeroEnded(WideKanaRow) &&
              kana_detail::ZeroEnded(HiraganaRow) && kana_detail::ZeroEnded(HalfVoicedRow) &&
              kana_detail::ZeroEnded(WideVoicedRow) && kana_detail::ZeroEnded(VoicedHiraganaRow));
static_assert(kana_detail::InLeadRows81To83(WideAsciiRow) &&
              kana_detail::InLeadRows81To83(WideKanaRow) &&
              kana_detail::InLeadRows81To83(HiraganaRow) &&
              kana_detail::InLeadRows81To83(WideVoicedRow) &&
              kana_detail::InLeadRows81To83(VoicedHiraganaRow));
static_assert(kana_detail::Distinct(WideAsciiRow) && kana_detail::Distinct(WideKanaRow) &&
              kana_detail::Distinct(HiraganaRow) && kana_detail::Distinct(HalfVoicedRow) &&
              kana_detail::Distinct(WideVoicedRow) && kana_detail::Distinct(VoicedHiraganaRow));
static_assert(kana_detail::VoicedPairsSound());
static_assert(RuledLineTable.size() == 76 + 1 && kana_detail::RuledLinesSound() &&
              kana_detail::EveryBoxDrawingCharacterListed());

}  // namespace morvane
