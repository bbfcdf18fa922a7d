// The decoders' and encoders' error cases as the Encoding Standard writes them, what they record
// of the first error, and that a text cut into blocks anywhere converts as the whole text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"
#include "unicode/codec_support.h"

namespace morvane::test {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct DecodeCase {
  const char* name;
  Encoding encoding;
  std::string input;
  std::string expected;  // UTF-8
  int64_t errors;        // U+FFFD written
  int64_t firstOffset;   // of the first error, -1 when none
  int32_t firstLength;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class DecoderErrors : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecoderErrors, ReplaceAsTheStandard) {
  const DecodeCase& c = GetParam();
  CodingErrors errors;
  EXPECT_BYTES_EQ(c.expected, DecodeAll(c.encoding, c.input, &errors));
  EXPECT_EQ(errors.count, c.errors);
  EXPECT_EQ(errors.firstOffset, c.firstOffset);
  if (c.errors != 0) {
    EXPECT_EQ(errors.firstLength, c.firstLength);
  }
}

constexpr Encoding kSjis = Encoding::ShiftJis;
constexpr Encoding kEuc = Encoding::EucJp;
constexpr Encoding kJis = Encoding::Iso2022Jp;

const DecodeCase kDecodeCases[] = {
    // Shift_JIS single bytes: 0x80 is U+0080, 0xA0 and 0xFD to 0xFF are errors.
    {"sjis_80_is_u0080", kSjis, "\x80", "\xC2\x80", 0, -1, 0},
    {"sjis_a0", kSjis, "a\xA0", "a" + kFffd, 1, 1, 1},
    {"sjis_fd_fe_ff", kSjis, "\xFD\xFE\xFF", kFffd + kFffd + kFffd, 3, 0, 1},
    {"sjis_half_width_ends", kSjis, "\xA1\xDF", "\xEF\xBD\xA1\xEF\xBE\x9F", 0, -1, 0},
    {"sjis_backslash_and_tilde_stay", kSjis, "\\~", "\\~", 0, -1, 0},
    {"sjis_lead_at_end", kSjis, "\x82\xA0\x82", "\xE3\x81\x82" + kFffd, 1, 2, 1},
    {"sjis_ascii_trail_read_again", kSjis, "\x81\x39", kFffd + "9", 1, 0, 1},
    {"sjis_7f_trail_read_again", kSjis, "\x81\x7F", kFffd + "\x7F", 1, 0, 1},
    {"sjis_fd_trail_taken", kSjis, "\x81\xFDz", kFffd + "z", 1, 0, 2},
    {"sjis_empty_row_ascii_trail", kSjis, "\x85\x40", kFffd + "@", 1, 0, 1},
    // The vendor ruled-line codes are not in the index.
    {"sjis_ruled_line_86a2", kSjis, "\x86\xA2", kFffd, 1, 0, 2},
    {"sjis_ruled_line_86ed", kSjis, "\x86\xED", kFffd, 1, 0, 2},
    {"sjis_nec_row_13", kSjis, "\x87\x40", "\xE2\x91\xA0", 0, -1, 0},
    {"sjis_nec_selected_ibm", kSjis, "\xED\x40", "\xE7\xBA\x8A", 0, -1, 0},
    {"sjis_ibm_extension", kSjis, "\xFA\x40", "\xE2\x85\xB0", 0, -1, 0},
    {"sjis_user_defined_first", kSjis, "\xF0\x40", "\xEE\x80\x80", 0, -1, 0},
    {"sjis_user_defined_last", kSjis, "\xF9\xFC", "\xEE\x9D\x97", 0, -1, 0},
    {"sjis_nul_cr_lf_1a_pass", kSjis, std::string("\0\r\n\x1A", 4), std::string("\0\r\n\x1A", 4), 0,
     -1, 0},
    // EUC-JP.
    {"euc_80_a0_ff", kEuc, "\x80\xA0\xFF", kFffd + kFffd + kFffd, 3, 0, 1},
    {"euc_8d", kEuc, "\x8D", kFffd, 1, 0, 1},
    {"euc_half_width", kEuc, "\x8E\xA1\x8E\xDF", "\xEF\xBD\xA1\xEF\xBE\x9F", 0, -1, 0},
    {"euc_8e_bad_trail_taken", kEuc, "\x8E\xE0", kFffd, 1, 0, 2},
    {"euc_8e_ascii_read_again", kEuc, "\x8E\x41", kFffd + "A", 1, 0, 1},
    {"euc_8e_8e_a1", kEuc, "\x8E\x8E\xA1", kFffd + kFffd, 2, 0, 2},
    {"euc_jis0212", kEuc, "\x8F\xA2\xAF", "\xCB\x98", 0, -1, 0},
    {"euc_jis0212_empty", kEuc, "\x8F\xA1\xA1", kFffd, 1, 0, 3},
    {"euc_8f_row_then_ascii", kEuc, "\x8F\xA1\x41", kFffd + "A", 1, 0, 2},
    {"euc_8f_then_ascii", kEuc, "\x8F\x41", kFffd + "A", 1, 0, 1},
    {"euc_8f_at_end", kEuc, "x\x8F", "x" + kFffd, 1, 1, 1},
    {"euc_8f_row_at_end", kEuc, "\x8F\xA2", kFffd, 1, 0, 2},
    {"euc_lead_at_end", kEuc, "\xA4\xA2\xA4", "\xE3\x81\x82" + kFffd, 1, 2, 1},
    {"euc_lead_ascii_read_again", kEuc, "\xA1\x41", kFffd + "A", 1, 0, 1},
    {"euc_empty_row", kEuc, "\xA9\xA1", kFffd, 1, 0, 2},
    // ISO-2022-JP.
    {"jis_so_si_high", kJis, "\x0E\x0F\x80", kFffd + kFffd + kFffd, 3, 0, 1},
    {"jis_roman", kJis, "\x1B(J\\~a\x1B(B\\",
     "\xC2\xA5\xE2\x80\xBE"
     "a\\",
     0, -1, 0},
    {"jis_katakana", kJis, "\x1B(I!_\x1B(B", "\xEF\xBD\xA1\xEF\xBE\x9F", 0, -1, 0},
    {"jis_katakana_out_of_range", kJis, "\x1B(I`\n", kFffd + kFffd, 2, 3, 1},
    {"jis_0208", kJis, "\x1B$B0!\x1B(B", "\xE4\xBA\x9C", 0, -1, 0},
    {"jis_0208_at_sign", kJis, "\x1B$@0!\x1B(B", "\xE4\xBA\x9C", 0, -1, 0},
    {"jis_0208_empty_cell", kJis, "\x1B$B\"/\x1B(B", kFffd, 1, 3, 2},
    {"jis_0208_lf", kJis, "\x1B$B\n\x1B(B", kFffd, 1, 3, 1},
    {"jis_0208_lead_then_lf", kJis, "\x1B$B0\n\x1B(B", kFffd, 1, 3, 2},
    {"jis_0208_lead_at_end", kJis, "\x1B$B0", kFffd, 1, 3, 1},
    {"jis_0208_lead_then_escape", kJis, "\x1B$B0\x1B(BA", kFffd + "A", 1, 3, 1},
    {"jis_escape_alone_is_no_error", kJis, "\x1B(B", "", 0, -1, 0},
    {"jis_two_escapes_in_a_row", kJis, "\x1B(B\x1B(B", kFffd, 1, 3, 3},
    {"jis_escapes_with_text_between", kJis, "\x1B(Ba\x1B(B", "a", 0, -1, 0},
    {"jis_esc_at_end", kJis, "a\x1B", "a" + kFffd, 1, 1, 1},
    {"jis_esc_dollar_at_end", kJis, "\x1B$", kFffd + "$", 1, 0, 1},
    {"jis_unknown_escape", kJis, "\x1B$A", kFffd + "$A", 1, 0, 1},
    {"jis_esc_then_letter", kJis,
     "\x1B"
     "A",
     kFffd + "A", 1, 0, 1},
    // The bytes after an unknown escape are read in the state before it.
    {"jis_unknown_escape_in_katakana", kJis, "\x1B(I\x1B$X\x1B(B",
     kFffd + "\xEF\xBD\xA4\xEF\xBE\x98", 1, 3, 1},
    {"jis_unknown_escape_in_0208", kJis, "\x1B$B\x1B$X\x1B(B", kFffd + "\xE3\x81\xB8", 1, 3, 1},
};

INSTANTIATE_TEST_SUITE_P(Codecs, DecoderErrors, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
  const char* name;
  Encoding encoding;
  std::string input;     // UTF-8
  std::string expected;  // with references
  int64_t errors;
  int64_t firstOffset;
  int32_t firstLength;
  char32_t firstCharacter;
  std::string strictPrefix;  // what the strict encoder writes before it stops
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
  *os << c.name;
}

class EncoderErrors : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncoderErrors, WriteReferencesOrStop) {
  const EncodeCase& c = GetParam();
  const Encoded refs = EncodeAll(c.encoding, true, c.input);
  EXPECT_BYTES_EQ(c.expected, refs.bytes);
  EXPECT_EQ(refs.errors.count, c.errors);
  const Encoded strict = EncodeAll(c.encoding, false, c.input);
  EXPECT_EQ(strict.stopped, c.errors != 0);
  if (c.errors == 0) {
    EXPECT_BYTES_EQ(c.expected, strict.bytes);
    return;
  }
  EXPECT_BYTES_EQ(c.strictPrefix, strict.bytes);
  EXPECT_EQ(strict.errors.count, 1);
  EXPECT_EQ(strict.errors.firstOffset, c.firstOffset);
  EXPECT_EQ(strict.errors.firstLength, c.firstLength);
  EXPECT_EQ(strict.errors.firstCharacter, c.firstCharacter);
}

const EncodeCase kEncodeCases[] = {
    // Invalid UTF-8: one U+FFFD for each maximal invalid subpart.
    {"cut_sequence_then_ascii", kSjis,
     "\xE3\x81"
     "A",
     "&#65533;A", 1, 0, 2, 0xFFFD, ""},
    {"overlong", kSjis, "x\xC0\x80", "x&#65533;&#65533;", 2, 1, 1, 0xFFFD, "x"},
    {"surrogate", kEuc, "\xED\xA0\x80", "&#65533;&#65533;&#65533;", 3, 0, 1, 0xFFFD, ""},
    {"above_u10ffff", kSjis, "\xF4\x90\x80\x80", "&#65533;&#65533;&#65533;&#65533;", 4, 0, 1,
     0xFFFD, ""},
    {"cut_at_end", kJis, "a\xF0\x9F\x98", "a&#65533;", 1, 1, 3, 0xFFFD, "a"},
    {"lone_continuation", kSjis, "\x80", "&#65533;", 1, 0, 1, 0xFFFD, ""},
    // Characters without a code.
    {"sjis_emoji", kSjis, "ok \xF0\x9F\x98\x80!", "ok &#128512;!", 1, 3, 4, 0x1F600, "ok "},
    {"sjis_euro", kSjis, "\xE2\x82\xAC", "&#8364;", 1, 0, 3, 0x20AC, ""},
    {"sjis_private_use", kSjis, "\xEE\x80\x80", "&#57344;", 1, 0, 3, 0xE000, ""},
    {"euc_u0080", kEuc, "\xC2\x80", "&#128;", 1, 0, 2, 0x80, ""},
    {"euc_jis0212_only", kEuc, "\xCB\x98", "&#728;", 1, 0, 2, 0x2D8, ""},
    // Characters that the encoders write on purpose.
    {"sjis_u0080", kSjis, "\xC2\x80", "\x80", 0, -1, 0, 0, ""},
    {"sjis_yen_overline_minus", kSjis, "\xC2\xA5\xE2\x80\xBE\xE2\x88\x92", "\\~\x81\x7C", 0, -1, 0,
     0, ""},
    {"euc_yen_overline_minus", kEuc, "\xC2\xA5\xE2\x80\xBE\xE2\x88\x92", "\\~\xA1\xDD", 0, -1, 0, 0,
     ""},
    {"sjis_half_width", kSjis, "\xEF\xBD\xA1", "\xA1", 0, -1, 0, 0, ""},
    {"euc_half_width", kEuc, "\xEF\xBD\xA1", "\x8E\xA1", 0, -1, 0, 0, ""},
    {"sjis_ibm_extension_first_pointer", kSjis, "\xE2\x85\xB0", "\xFA\x40", 0, -1, 0, 0, ""},
    {"euc_nec_selected_ibm", kEuc, "\xE2\x85\xB0", "\xFC\xF1", 0, -1, 0, 0, ""},
    // ISO-2022-JP escapes.
    {"jis_ascii_only", kJis, "abc\n", "abc\n", 0, -1, 0, 0, ""},
    {"jis_kanji_then_ascii", kJis,
     "\xE4\xBA\x9C"
     "a",
     "\x1B$B0!\x1B(Ba", 0, -1, 0, 0, ""},
    {"jis_kanji_at_end", kJis, "\xE4\xBA\x9C", "\x1B$B0!\x1B(B", 0, -1, 0, 0, ""},
    {"jis_minus_sign", kJis, "\xE2\x88\x92", "\x1B$B!]\x1B(B", 0, -1, 0, 0, ""},
    {"jis_half_width_full", kJis, "\xEF\xBD\xB1", "\x1B$B%\"\x1B(B", 0, -1, 0, 0, ""},
    {"jis_roman_keeps_letters", kJis,
     "a\xC2\xA5"
     "b\\",
     "a\x1B(J\\b\x1B(B\\", 0, -1, 0, 0, ""},
    {"jis_overline", kJis, "\xE2\x80\xBE", "\x1B(J~\x1B(B", 0, -1, 0, 0, ""},
    {"jis_esc_is_an_error", kJis,
     "a\x1B"
     "b",
     "a&#65533;b", 1, 1, 1, 0x1B, "a"},
    {"jis_so_after_kanji", kJis, "\xE4\xBA\x9C\x0E", "\x1B$B0!\x1B(B&#65533;", 1, 3, 1, 0x0E,
     "\x1B$B0!\x1B(B"},
    {"jis_reference_after_kanji_in_ascii", kJis, "\xE4\xBA\x9C\xE2\x82\xAC\xE4\xBA\x9C",
     "\x1B$B0!\x1B(B&#8364;\x1B$B0!\x1B(B", 1, 3, 3, 0x20AC, "\x1B$B0!"},
    {"jis_reference_in_roman", kJis, "\xC2\xA5\xE2\x82\xAC", "\x1B(J\\&#8364;\x1B(B", 1, 2, 3,
     0x20AC, "\x1B(J\\"},
};

INSTANTIATE_TEST_SUITE_P(Codecs, EncoderErrors, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A text with something of every kind for each decoder, errors included.
std::string Mixed(Encoding encoding) {
  switch (encoding) {
    case Encoding::ShiftJis:
      return "a\x82\xA0\xB1\x81\x39\x86\xA2\xA0\xF0\x40\r\n\x80\xFA\x40\x82";
    case Encoding::EucJp:
      return "a\xA4\xA2\x8E\xB1\x8F\xA2\xAF\x8F\xA1\x41\xA1\x41\x8E\xE0\xFF\n\xA4";
    case Encoding::Iso2022Jp:
      return "a\x1B$B$\"\x1B(I1\x1B(J\\\x1B$A\x1B$B0\n\x1B(B\x1B(B\x0E\x1B$";
  }
  return "";
}

class Streaming : public ::testing::TestWithParam<Encoding> {};

TEST_P(Streaming, DecodeInBlocksAsWhole) {
  const std::string text = Mixed(GetParam());
  CodingErrors whole;
  const std::string expected = DecodeAll(GetParam(), text, &whole);
  ASSERT_GT(whole.count, 2);
  for (size_t chunk = 1; chunk <= text.size(); ++chunk) {
    CodingErrors errors;
    EXPECT_BYTES_EQ(expected, DecodeAll(GetParam(), text, &errors, chunk)) << "blocks of " << chunk;
    EXPECT_EQ(errors.count, whole.count);
    EXPECT_EQ(errors.firstOffset, whole.firstOffset);
    EXPECT_EQ(errors.firstLength, whole.firstLength);
  }
}

TEST_P(Streaming, EncodeInBlocksAsWhole) {
  // Every kind of character and error, each cut by block ends somewhere.
  const std::string text =
      "a\xE4\xBA\x9C\xC2\xA5\xF0\x9F\x98\x80\xEF\xBD\xB1\xE3\x81\n\\\xE2\x80\xBE"
      "\xED\xA0\x80\xE3\x81\x82";
  const Encoded whole = EncodeAll(GetParam(), true, text);
  const Encoded strictWhole = EncodeAll(GetParam(), false, text);
  for (size_t chunk = 1; chunk <= text.size(); ++chunk) {
    const Encoded refs = EncodeAll(GetParam(), true, text, chunk);
    EXPECT_BYTES_EQ(whole.bytes, refs.bytes) << "blocks of " << chunk;
    EXPECT_EQ(refs.errors.count, whole.errors.count);
    const Encoded strict = EncodeAll(GetParam(), false, text, chunk);
    EXPECT_BYTES_EQ(strictWhole.bytes, strict.bytes) << "blocks of " << chunk;
    EXPECT_EQ(strict.errors.firstOffset, strictWhole.errors.firstOffset);
    EXPECT_EQ(strict.errors.firstCharacter, 0x1F600u);
  }
}

// Text long enough for the blocks of the codecs (the decoders take four blocks of 64 bytes at a
// time): kanji, kana of both widths, symbols of two-byte UTF-8, ASCII runs of many lengths and
// line ends, in UTF-8, of at least `size` bytes.
std::string LongUtf8(size_t size) {
  const char* const parts[] = {"\xE6\x97\xA5\xE6\x9C\xAC",  // 日本
                               "a",
                               "bc",
                               "def ",
                               "\r\n",
                               "\xE3\x81\x82",  // あ
                               "\xEF\xBD\xB1",  // ｱ
                               "\xC2\xA7",      // §
                               "word and more ascii words",
                               "\xE3\x80\x82",   // 。
                               "\xEF\xBC\xA1"};  // Ａ
  std::string text;
  for (unsigned i = 0; text.size() < size; i = i * 7 + 3) text += parts[i % std::size(parts)];
  return text;
}

// Bytes that each decoder must take in its byte loops: errors and rare forms.
std::vector<std::string> DecodeTroubles(Encoding encoding) {
  switch (encoding) {
    case Encoding::ShiftJis:
      return {"\x80", "\xA0", "\xFF", "\x81\x39", "\x86\xA2", "\x82", "\xF0\x40"};
    case Encoding::EucJp:
      return {"\x8F\xA2\xAF", "\x8F\xA1\x41", "\xA1\x41", "\x8E\xE0", "\xFF", "\xA4"};
    case Encoding::Iso2022Jp:
      return {"\x1B(J\\~", "\x1B$A", "\x0E", "\x1B", "\x1B(B\x1B(B", "\x1B$B!", "\x80"};
  }
  return {};
}

// Each trouble of the decoder put into `text` at every `step`-th place from `first` to `last`
// decodes whole as it does one byte a call (which takes no block), with the same errors.
void ExpectTroublesDecodeAsByteByByte(Encoding encoding, const std::string& text, size_t first,
                                      size_t last, size_t step) {
  for (const std::string& trouble : DecodeTroubles(encoding)) {
    for (size_t at = first; at <= last; at += step) {
      const std::string input = text.substr(0, at) + trouble + text.substr(at);
      CodingErrors whole;
      CodingErrors bytes;
      const std::string expected = DecodeAll(encoding, input, &bytes, 1);
      EXPECT_BYTES_EQ(expected, DecodeAll(encoding, input, &whole))
          << "trouble " << ::testing::PrintToString(trouble) << " at " << at;
      EXPECT_EQ(whole.count, bytes.count);
      EXPECT_EQ(whole.firstOffset, bytes.firstOffset);
      EXPECT_EQ(whole.firstLength, bytes.firstLength);
    }
  }
}

// The blocks give what the byte loops give, with the troubles of each decoder at every place of
// the first five blocks of a long text (so in each block of a group of four, and after it).
TEST_P(Streaming, LongTextDecodesAsByteByByte) {
  const std::string text = EncodeAll(GetParam(), true, LongUtf8(800)).bytes;
  ASSERT_GT(text.size(), 600u);
  ExpectTroublesDecodeAsByteByByte(GetParam(), text, 0, 320, 1);
}

// After a character of two bytes of UTF-8 (here §, among kanji and kana) the decoders test the
// entries of the next groups of blocks one by one: a trouble in any of them, or in the groups
// after them, is met as in the first, and the § and its group are written whole.
TEST_P(Streaming, TroublesAfterTwoByteCharactersDecodeAsByteByByte) {
  std::string utf8 = "\xC2\xA7";                                  // §
  while (utf8.size() < 4200) utf8 += "\xE6\x97\xA5\xE3\x81\x82";  // 日あ
  ExpectTroublesDecodeAsByteByByte(GetParam(), EncodeAll(GetParam(), true, utf8).bytes, 2, 2700,
                                   30);
}

// The same for the encoders, with UTF-8 that the blocks leave to the byte loops.
TEST_P(Streaming, LongTextEncodesAsByteByByte) {
  const std::string text = LongUtf8(400);
  const std::string troubles[] = {
      "\xF0\x9F\x98\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xE3\x81",     "\x80",
      "\xC2\xA5",         "\xE2\x80\xBE", "\x1B",         "\x0E\x0F",     "\xE2\x88\x92",
      "\xEF\xBF\xBF",     "\xFF",         "\xE0\xA0\x80", "\xE3\x81\x61", "\xE3\xE3\x81\x82"};
  for (const std::string& trouble : troubles) {
    for (size_t at = 0; at <= 160; ++at) {
      const std::string input = text.substr(0, at) + trouble + text.substr(at);
      for (bool refs : {true, false}) {
        const Encoded whole = EncodeAll(GetParam(), refs, input);
        const Encoded bytes = EncodeAll(GetParam(), refs, input, 1);
        EXPECT_BYTES_EQ(bytes.bytes, whole.bytes)
            << "trouble " << ::testing::PrintToString(trouble) << " at " << at;
        EXPECT_EQ(whole.errors.count, bytes.errors.count);
        EXPECT_EQ(whole.errors.firstOffset, bytes.errors.firstOffset);
        EXPECT_EQ(whole.errors.firstCharacter, bytes.errors.firstCharacter);
      }
    }
  }
}

// Calls of every size on a long text give the whole text's bytes: the blocks of one call read
// no byte of the next, and ISO-2022-JP's state goes from call to call (an escape is written
// before the character that needs it, whichever call that character is in).
TEST_P(Streaming, LongTextEncodesInCallsOfEverySizeAsWhole) {
  // Runs of kanji and kana of many lengths (so that calls and blocks end between two of them),
  // ASCII runs of every length from none, kanji without a code (U+20AC, U+FFFF) and ESC.
  const char* const kanji[] = {"\xE6\x97\xA5", "\xE3\x81\x82", "\xE6\x9C\xAC"};
  std::string text;
  for (int i = 0; i < 16; ++i) {
    for (int k = 0; k < 8 + 5 * i % 23; ++k) text += kanji[(i + k) % 3];
    text += std::string(i % 5, 'x');
    if (i % 6 == 2) text += "\xE2\x82\xAC";
    if (i % 6 == 5) text += "\xEF\xBF\xBF";
    if (i == 9) text += "\x1B";
  }
  ASSERT_GT(text.size(), 800u);
  for (bool refs : {true, false}) {
    const Encoded whole = EncodeAll(GetParam(), refs, text);
    for (size_t chunk = 1; chunk <= 300; ++chunk) {
      const Encoded calls = EncodeAll(GetParam(), refs, text, chunk);
      EXPECT_BYTES_EQ(whole.bytes, calls.bytes) << "calls of " << chunk;
      EXPECT_EQ(whole.errors.count, calls.errors.count);
      EXPECT_EQ(whole.errors.firstOffset, calls.errors.firstOffset);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, Streaming,
                         ::testing::Values(Encoding::ShiftJis, Encoding::EucJp,
                                           Encoding::Iso2022Jp),
                         [](const auto& info) { return std::string(EncodingName(info.param)); });

TEST(CountDecodeErrors, CountsWithoutOutputOfTheCaller) {
  const std::string text(5000, '\xA0');
  EXPECT_EQ(unicode::CountDecodeErrors(Encoding::ShiftJis, Bytes(text), text.size(), true), 5000);
  const std::string cut = "\x82\xA0\x82";
  EXPECT_EQ(unicode::CountDecodeErrors(Encoding::ShiftJis, Bytes(cut), cut.size(), false), 0);
  EXPECT_EQ(unicode::CountDecodeErrors(Encoding::ShiftJis, Bytes(cut), cut.size(), true), 1);
}

}  // namespace
}  // namespace morvane::test
