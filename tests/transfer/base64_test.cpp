/*
 * Checks the Base64 block encoder and decoder, then the conversion modes that read and write
 * Base64. Encode and Decode wrap the block calls: the capacity goes in through `produced`, which
 * comes back as the number of bytes written, while `result` tells whether the whole input was
 * handled. Fixed cases come first, then capacity limits and comparisons with simple
 * implementations written out here, and finally whole conversions against stored files and the
 * base64 tool. Random data comes from fixed seeds, so a failing round can be repeated.
 */
#include "transfer/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane {
namespace {

using test::CaseName;

const Byte* Bytes(const std::string& s) {
  return reinterpret_cast<const Byte*>(s.data());
}

// At least one byte is allocated even for capacity 0, so the output pointer stays non-null while
// the capacity passed on is still 0. The 0xEE fill is outside the Base64 alphabet, so a byte that
// is counted but was not written shows up in the returned text.
std::string Encode(const std::string& input, int32_t capacity, int& result) {
  std::vector<Byte> out(static_cast<size_t>(capacity > 0 ? capacity : 1), 0xEE);
  int32_t produced = capacity;
  result =
      Base64EncodeBlock(Bytes(input), static_cast<int32_t>(input.size()), out.data(), produced);
  EXPECT_GE(produced, 0);
  EXPECT_LE(produced, capacity < 0 ? 0 : capacity);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(produced));
}

// Decodes `input`; with `readAhead`, from a text that goes on with those bytes, which the decoder
// may read but must not take.
std::string Decode(const std::string& input, int32_t capacity, Base64State& state, int& result,
                   const std::string& readAhead = "") {
  std::vector<Byte> out(static_cast<size_t>(capacity > 0 ? capacity : 1), 0xEE);
  int32_t produced = capacity;
  const std::string text = input + readAhead;
  // The longer overload takes two lengths: first the characters to decode, then the bytes that may
  // be read. Without read-ahead the shorter overload runs, so both entry points are exercised.
  result = readAhead.empty()
               ? Base64DecodeBlock(Bytes(input), static_cast<int32_t>(input.size()), out.data(),
                                   produced, state)
               : Base64DecodeBlock(Bytes(text), static_cast<int32_t>(input.size()),
                                   static_cast<int32_t>(text.size()), out.data(), produced, state);
  EXPECT_GE(produced, 0);
  EXPECT_LE(produced, capacity < 0 ? 0 : capacity);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(produced));
}

// The output of std::mt19937 is fixed by the C++ standard, so the same length and seed give the
// same bytes on any platform.
std::string SomeBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

struct EncodeCase {
  const char* name;
  std::string input;
  std::string expected;
};
// GoogleTest calls this when it prints a parameter; the case name stands in for the raw, partly
// unprintable bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) {
  *os << c.name;
}

class Base64EncodeBlockTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(Base64EncodeBlockTest, EncodesWithPaddingOnlyAtTheEnd) {
  int result = 0;
  EXPECT_EQ(Encode(GetParam().input, 1024, result), GetParam().expected);
  EXPECT_EQ(result, 1);
}

// The inputs are chosen for their six-bit values: FB EF BE is 111110 four times, index 62, hence
// "++++". Inputs with NUL bytes pass an explicit length, because a std::string built from a bare
// literal stops at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64EncodeBlockTest,
    testing::Values(EncodeCase{"Empty", "", ""}, EncodeCase{"OneBytePadsTwice", "A", "QQ=="},
                    EncodeCase{"TwoBytesPadOnce", "AB", "QUI="},
                    EncodeCase{"ThreeBytes", "ABC", "QUJD"},
                    EncodeCase{"FourBytes", "ABCD", "QUJDRA=="},
                    EncodeCase{"Zeros", std::string("\x00\x00\x00", 3), "AAAA"},
                    EncodeCase{"HighBytesUseSlashes", "\xFF\xFE\xFD\xFC", "//79/A=="},
                    EncodeCase{"PlusSigns", "\xFB\xEF\xBE", "++++"},
                    // 57 bytes make one mail line of 76 characters; nothing follows it.
                    EncodeCase{"OneMailLine",
                               std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b"
                                           "\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
                                           "\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f !\"#$%&'()*+,-./"
                                           "012345678",
                                           57),
                               "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKiss"
                               "LS4vMDEyMzQ1Njc4"}),
    CaseName);

// A group of four goes out only if it leaves at least one byte of the capacity unused. "A" needs 4
// characters, so capacity 4 gives nothing and result 0, while 5 gives "QQ==" and 1. With "ABCDEF"
// in 8 the first group fits, but the second would end exactly at 8, so the encoder stops after
// "QUJD".
TEST(Base64EncodeBlock, WritesAGroupOnlyWhileItStaysBelowTheCapacity) {
  struct Room {
    std::string input;
    int32_t capacity;
    std::string expected;
    int result;
  };
  // Capacity 0 is a case of its own: nothing is written, yet the result is 1, even with "ABC" as
  // input.
  const Room rooms[] = {
      {"A", 4, "", 0},          {"A", 5, "QQ==", 1},
      {"ABCDEF", 8, "QUJD", 0}, {"ABCDEF", 9, "QUJDREVG", 1},
      {"ABCD", 8, "QUJD", 0},   {"ABC", 0, "", 1},
      {"", 0, "", 1},
  };
  for (const Room& room : rooms) {
    int result = -1;
    EXPECT_EQ(Encode(room.input, room.capacity, result), room.expected)
        << room.input << " in " << room.capacity;
    EXPECT_EQ(result, room.result) << room.input << " in " << room.capacity;
  }
}

// 145 bytes are 48 full groups and one byte: 192 characters plus "QQ=="-style padding, 196 in all,
// with the first "=" at 194. Cutting the input at 144, a multiple of three, must give the same
// text in two parts.
TEST(Base64EncodeBlock, LongBlockEndsWithItsOnlyPadding) {
  const std::string input = SomeBytes(145, 7);
  int result = 0;
  const std::string whole = Encode(input, 4096, result);
  ASSERT_EQ(whole.size(), 196u);
  EXPECT_EQ(whole.find('='), 194u);
  EXPECT_EQ(whole.substr(0, 192), Encode(input.substr(0, 144), 4096, result));
  EXPECT_EQ(whole.substr(192), Encode(input.substr(144), 4096, result));
}

// Every length up to past a few vector blocks (eight groups each), at every capacity: the groups
// that stay below the capacity, exactly as the plain encoding has them.
TEST(Base64EncodeBlock, AnyLengthAndCapacityGivesThePlainEncodingsGroups) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t length = 0; length <= 100; ++length) {
    const std::string input = SomeBytes(length, static_cast<uint32_t>(length));
    std::string plain;
    // Three bytes form a 24-bit number, read off six bits at a time from the top. A lone 0x41
    // gives v = 0x410000 and the indexes 16, 16, 0, 0, so "QQAA", whose last two characters then
    // become "==".
    for (size_t at = 0; at < length; at += 3) {
      const size_t left = length - at;
      uint32_t v = static_cast<uint32_t>(static_cast<Byte>(input[at])) << 16;
      if (left > 1) v |= static_cast<uint32_t>(static_cast<Byte>(input[at + 1])) << 8;
      if (left > 2) v |= static_cast<Byte>(input[at + 2]);
      for (int k = 0; k < 4; ++k) plain += kAlphabet[(v >> (18 - 6 * k)) & 0x3F];
      if (left == 1) plain.replace(plain.size() - 2, 2, "==");
      if (left == 2) plain.back() = '=';
    }
    // Starts at 1 because capacity - 1 would turn into a huge size_t for 0 and every group would
    // be expected. The upper end goes past plain.size() + 1, the first capacity that holds the
    // whole text.
    for (int32_t capacity = 1; capacity <= static_cast<int32_t>(plain.size()) + 2; ++capacity) {
      int result = -1;
      // The spare byte is what the -1 stands for: capacity 9 allows (9 - 1) / 4 = 2 groups,
      // capacity 8 only one.
      const size_t groups = std::min(plain.size() / 4, static_cast<size_t>(capacity - 1) / 4);
      ASSERT_EQ(Encode(input, capacity, result), plain.substr(0, 4 * groups))
          << length << " bytes in " << capacity;
    }
  }
}

struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class Base64DecodeBlockTest : public testing::TestWithParam<DecodeCase> {};

// The final states are compared as well as the bytes, so bits left over from an unfinished group
// must not depend on how the input was cut.
TEST_P(Base64DecodeBlockTest, DecodesInOneCallAndOneCharacterAtATime) {
  const DecodeCase& c = GetParam();
  Base64State state{};
  int result = 0;
  EXPECT_EQ(Decode(c.input, 1024, state, result), c.expected) << c.input;
  EXPECT_EQ(result, 1);
  // Fed one character per call, the state carries every group over.
  Base64State split{};
  std::string pieces;
  for (char ch : c.input) pieces += Decode(std::string(1, ch), 16, split, result);
  EXPECT_EQ(pieces, c.expected) << c.input;
  EXPECT_EQ(split.pending, state.pending);
  EXPECT_EQ(split.bits, state.bits);
}

// In "QQ=QQ=" the second Q completes 0x41 and leaves four bits, which a single "=" drops, so the
// next Q starts a new byte. In "Subject: QUJD" the colon and space are skipped; the remaining 11
// characters carry 66 bits, giving eight bytes and two bits left over.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64DecodeBlockTest,
    testing::Values(DecodeCase{"TwoPads", "QQ==", "A"}, DecodeCase{"OnePad", "QUI=", "AB"},
                    DecodeCase{"NoPad", "QUJD", "ABC"},
                    DecodeCase{"GroupCutShort", "QUI",
                               "AB"},  // a group cut short still gives its whole bytes
                    DecodeCase{"PaddedGroupsInARow", "QQ==QQ==", "AA"},
                    DecodeCase{"ShortPadsInARow", "QQ=QQ=", "AA"},
                    DecodeCase{"SlashesGiveHighBytes", "//79/A==", "\xFF\xFE\xFD\xFC"},
                    // Everything outside the alphabet is skipped, wherever it stands.
                    DecodeCase{"OutsideTheAlphabetSkipped", "Q\r\nU J\tD\x80\xFF-_.", "ABC"},
                    DecodeCase{"Lines", "QUJD\r\nREVG\r\n", "ABCDEF"},
                    // Letters of a header in front of the data are taken as data.
                    DecodeCase{"HeaderLettersAreData", "Subject: QUJD", "J\xE6\xE3y\xCBPP\x90"},
                    DecodeCase{"OnlySpaces", "  ", ""}, DecodeCase{"OnlyPadding", "====", ""},
                    DecodeCase{"OneCharacter", "Q", ""}),
    CaseName);

// `bits` counts the bits already known of the next byte, and `pending` holds them at its top. Q is
// 010000, so six bits are kept as 0x40. U is 010100: its first two bits complete 0x41, "A", and
// the other four, 0100, move to the top as 0x40 again.
TEST(Base64DecodeBlock, CarriesTheKnownBitsAndDropsThemAtPadding) {
  Base64State state{};
  int result = 0;
  EXPECT_EQ(Decode("Q", 16, state, result), "");
  EXPECT_EQ(state.bits, 6);
  EXPECT_EQ(state.pending, 0x40);
  EXPECT_EQ(Decode("U", 16, state, result), "A");
  EXPECT_EQ(state.bits, 4);
  EXPECT_EQ(state.pending, 0x40);
  EXPECT_EQ(Decode("=", 16, state, result), "");
  EXPECT_EQ(state.bits, 0);
  EXPECT_EQ(state.pending, 0);
}

// Zero length, a null input and a null output each give result 0 and no bytes, and leave the
// carried bits alone. Input that is present but holds only skipped characters is different: "  "
// gives result 1.
TEST(Base64DecodeBlock, EmptyOrMissingInputProducesNothingAndKeepsTheState) {
  Base64State state{0x40, 6};
  Byte out[8];
  int32_t produced = 8;
  EXPECT_EQ(Base64DecodeBlock(Bytes("QQ"), 0, out, produced, state), 0);
  EXPECT_EQ(produced, 0);
  // Reset before each call, since the call before has set it to 0.
  produced = 8;
  EXPECT_EQ(Base64DecodeBlock(nullptr, 2, out, produced, state), 0);
  EXPECT_EQ(produced, 0);
  produced = 8;
  EXPECT_EQ(Base64DecodeBlock(Bytes("QQ"), 2, nullptr, produced, state), 0);
  EXPECT_EQ(produced, 0);
  EXPECT_EQ(state.pending, 0x40);
  EXPECT_EQ(state.bits, 6);
}

// Unlike the encoder, the decoder may fill its output to the last byte. "QUJD" in 3 succeeds
// because the third byte comes from the last character; anything after it turns the result into 0.
TEST(Base64DecodeBlock, StopsWhenTheOutputIsFullWhileCharactersRemain) {
  struct Room {
    std::string input;
    int32_t capacity;
    std::string expected;
    int result;
  };
  const Room rooms[] = {
      {"QUJD", 3, "ABC", 1},
      {"QUJD\n", 3, "ABC", 0},  // even a skipped byte counts as a
                                // remaining character
      {"QUJD==", 3, "ABC", 0},
      {"QUJDREVG", 3, "ABC", 0},
      {"QUJDREVG", 5, "ABCDE", 0},
      {"QUJDREVG", 0, "", 0},
  };
  for (const Room& room : rooms) {
    Base64State state{};
    int result = -1;
    EXPECT_EQ(Decode(room.input, room.capacity, state, result), room.expected)
        << room.input << " in " << room.capacity;
    EXPECT_EQ(result, room.result) << room.input << " in " << room.capacity;
  }
  // The state where it stopped is kept: after "ABCDE" the next byte's high bits are known.
  Base64State state{};
  int result = 0;
  Decode("QUJDREVG", 5, state, result);
  EXPECT_EQ(state.bits, 2);
}

// Plain decoding, one character at a time, stopping (with 0) before a character once the output
// is full; no characters give 0 as well.
std::string PlainDecode(const std::string& text, int32_t capacity, Base64State& state,
                        int& result) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  result = text.empty() ? 0 : 1;
  for (const char c : text) {
    // Tested before the character is looked at, so a line end or "=" also stops the decoder when
    // the output is full.
    if (static_cast<int32_t>(out.size()) >= capacity) {
      result = 0;
      break;
    }
    if (c == '=') {
      state = Base64State{};
      continue;
    }
    const size_t found = kAlphabet.find(c);
    if (found == std::string_view::npos) continue;
    const int32_t v = static_cast<int32_t>(found);
    if (state.bits == 0) {
      state = Base64State{(v << 2) & 0xFF, 6};
    } else {
      // With Q pending (0x40, six bits) and U as v = 20, kept is 2: 20 >> 4 = 1 completes 0x41.
      // The four unused bits become (20 << 4) & 0xFF = 0x40. When only two bits were pending, all
      // six bits of v are used up and the state returns to empty.
      const int32_t kept = 8 - state.bits;  // bits of v that finish the byte
      out += static_cast<char>(state.pending | v >> (6 - kept));
      state.bits = state.bits == 2 ? 0 : state.bits - 2;
      state.pending = state.bits == 0 ? 0 : (v << (8 - state.bits)) & 0xFF;
    }
  }
  return out;
}

// Long runs of the alphabet broken by line ends, "=", padded groups, spaces and bytes from 0x80
// up, at every capacity, alone and with more characters after them that may be read: the same
// bytes, result and state as the plain decoder.
TEST(Base64DecodeBlock, AgreesWithAPlainDecoderAtAnyCapacity) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string noises[] = {"\n", "\r", "=", " ", "\x80", "\xFF", "*", "==", "Qg==", "QUI="};
  std::mt19937 rng(414);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t size = rng() % 200;
    // One draw in `noise` is a break, with `noise` from 2 to 61, so rounds range from constant
    // interruptions to long clean runs.
    const uint32_t noise = 2 + rng() % 60;
    while (text.size() < size) {
      if (rng() % noise == 0) {
        text += noises[rng() % std::size(noises)];
      } else {
        text += kAlphabet[rng() % 64];
      }
    }
    // The read-ahead consists of alphabet characters, so a decoder that took some of them would
    // show it in its bytes or its state.
    std::string readAhead(rng() % 40, 'Q');
    for (char& c : readAhead) c = kAlphabet[rng() % 64];
    for (int32_t capacity = 0; capacity <= static_cast<int32_t>(text.size()) + 1; ++capacity) {
      Base64State expectedState{};
      int expectedResult = 0;
      const std::string expected = PlainDecode(text, capacity, expectedState, expectedResult);
      Base64State state{};
      int result = -1;
      ASSERT_EQ(test::Hex(Decode(text, capacity, state, result)), test::Hex(expected))
          << text << " in " << capacity;
      ASSERT_EQ(result, expectedResult) << text << " in " << capacity;
      ASSERT_EQ(state.bits, expectedState.bits) << text << " in " << capacity;
      ASSERT_EQ(state.pending, expectedState.pending) << text << " in " << capacity;
      Base64State aheadState{};
      int aheadResult = -1;
      ASSERT_EQ(test::Hex(Decode(text, capacity, aheadState, aheadResult, readAhead)),
                test::Hex(expected))
          << text << " in " << capacity << " before " << readAhead;
      ASSERT_EQ(aheadResult, expectedResult) << text << " in " << capacity;
      ASSERT_EQ(aheadState.bits, expectedState.bits) << text << " in " << capacity;
      ASSERT_EQ(aheadState.pending, expectedState.pending) << text << " in " << capacity;
    }
  }
}

TEST(Base64, RandomBytesSurviveEncodingFoldingNoiseAndAnySplit) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    const std::string input = SomeBytes(rng() % 400, static_cast<uint32_t>(round));
    int result = 0;
    const std::string text = Encode(input, 1024, result);
    ASSERT_EQ(result, 1);
    ASSERT_EQ(text.size(), (input.size() + 2) / 3 * 4);
    // Fold at a random width and sprinkle bytes outside the alphabet.
    std::string noisy;
    const size_t width = 1 + rng() % 80;
    // Noise goes in front of characters of the text and contains neither alphabet characters nor
    // "=", which would change the decoded bytes.
    for (size_t i = 0; i < text.size(); ++i) {
      if (i % width == 0 && i != 0) noisy += (rng() & 1) ? "\r\n" : "\n";
      if (rng() % 17 == 0) noisy += static_cast<char>("\t !*\x80\xC3\xFF"[rng() % 7]);
      noisy += text[i];
    }
    Base64State state{};
    std::string back;
    // One state runs through the calls because a cut may fall inside a group. substr shortens the
    // last piece, so `at` may step past the end.
    for (size_t at = 0; at < noisy.size();) {
      const size_t piece = 1 + rng() % 97;
      back += Decode(noisy.substr(at, piece), 1024, state, result);
      at += piece;
    }
    ASSERT_EQ(back, input) << "round " << round;
  }
}

// MORVANE_TEST_DATA_DIR has to be a string defined by the build. A file that cannot be opened
// reads as empty, which the size check on the sample turns into a clear failure.
std::string Fixture(const char* name) {
  return test::ReadFile(std::string(MORVANE_TEST_DATA_DIR) + "/" + name);
}

TEST(Base64Files, EncodeLikeTheStandardToolWithoutLineBreaks) {
  const std::string sample = Fixture("sample.bin");
  ASSERT_EQ(sample.size(), 1200u);
  for (int32_t mode : {416, 424, 19}) {
    EXPECT_EQ(test::Convert(mode, sample), Fixture("sample.b64")) << mode;
    const MemoryConversion empty = ConvertInMemory(mode, "");
    EXPECT_EQ(empty.result, 1) << mode;
    EXPECT_EQ(empty.output, "") << mode;
  }
}

TEST(Base64Files, DecodeTheStandardToolsOutputFoldedOrNot) {
  const std::string sample = Fixture("sample.bin");
  for (int32_t mode : {414, 434, 20}) {
    EXPECT_EQ(test::Convert(mode, Fixture("sample.b64-76")), sample) << mode;
    EXPECT_EQ(test::Convert(mode, Fixture("sample.b64")), sample) << mode;
    // An empty conversion succeeds, although Base64DecodeBlock itself returns 0 for empty input.
    const MemoryConversion empty = ConvertInMemory(mode, "");
    EXPECT_EQ(empty.result, 1) << mode;
    EXPECT_EQ(empty.output, "") << mode;
  }
}

TEST(Base64Files, LargeFilesSurviveTheRoundTripOverBlockEdges) {
  // Sizes around the converters' block sizes, so groups and folds straddle every edge.
  for (size_t size : {size_t{196607}, size_t{196608}, size_t{196609}, size_t{600001}}) {
    const std::string input = SomeBytes(size, static_cast<uint32_t>(size));
    const std::string text = test::Convert(416, input);
    ASSERT_EQ(text.size(), (size + 2) / 3 * 4);
    // 196608 is a multiple of three and needs no padding; 196607 leaves two bytes over and takes
    // one "=", while 196609 and 600001 leave one and take two. The check below therefore also
    // rules out a line break or "=" earlier in the text.
    const size_t padding = size % 3 == 0 ? 0 : 3 - size % 3;
    EXPECT_EQ(text.find_first_not_of(kBase64Alphabet),
              padding == 0 ? std::string::npos : text.size() - padding);
    std::string folded;
    // 61 is one more than a multiple of four, so each fold cuts the groups one character further
    // along.
    for (size_t at = 0; at < text.size(); at += 61) folded += text.substr(at, 61) + "\r\n";
    // Comparing inside EXPECT_TRUE keeps a failure from printing hundreds of thousands of bytes.
    EXPECT_TRUE(test::Convert(414, text) == input) << size;
    EXPECT_TRUE(test::Convert(414, folded) == input) << size;
  }
}

// With the standard tool at hand, compare on a larger random file too.
TEST(Base64Files, AgreeWithTheStandardToolOnRandomBytes) {
  if (std::system("command -v base64 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no base64 tool";
  test::TempDir dir;
  // 300007 leaves one byte over after full groups, so the comparison covers "==" at the end too.
  const std::string input = SomeBytes(300007, 99);
  test::WriteFile(dir.File("in"), input);
  // The "&&" makes the status nonzero if either run fails, so the files are compared only when
  // both were written.
  const std::string command = "base64 -w0 '" + dir.File("in") + "' > '" + dir.File("w0") +
                              "' && base64 '" + dir.File("in") + "' > '" + dir.File("w76") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(test::Convert(416, input) == test::ReadFile(dir.File("w0")));
  EXPECT_TRUE(test::Convert(414, test::ReadFile(dir.File("w76"))) == input);
}

}  // namespace
}  // namespace morvane
