// Every code point of the indexes both ways, against the tables that encoding_rs wrote
// (data/make_reference.sh): every byte alone and every sequence of the index ranges decoded,
// and every code point below U+10000 encoded, strict and with references.
#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "unicode/codec_support.h"

namespace morvane::test {
namespace {

std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    unsigned value = 0;
    std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    out += static_cast<char>(value);
  }
  return out;
}

char32_t CodePoint(std::string_view hex) {
  unsigned value = 0;
  std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  return value;
}

struct Reference {
  std::vector<std::pair<std::string, std::string>> decodes;  // bytes, UTF-8
  std::map<char32_t, std::string> encodes;                   // code point, bytes
};

Reference Load(Encoding encoding) {
  const std::string text =
      ReadFile(std::string(MORVANE_TEST_DATA_DIR) + "/" + EncodingName(encoding) + ".txt");
  Reference ref;
  std::istringstream lines(text);
  std::string kind, first, second;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    second.clear();
    fields >> kind >> first >> second;
    if (kind == "d") {
      std::string utf8;
      for (size_t at = 0; at < second.size();) {
        size_t plus = second.find('+', at);
        if (plus == std::string::npos) plus = second.size();
        utf8 += Utf8(CodePoint(std::string_view(second).substr(at, plus - at)));
        at = plus + 1;
      }
      ref.decodes.emplace_back(FromHex(first), utf8);
    } else if (kind == "e") {
      ref.encodes[CodePoint(first)] = FromHex(second);
    }
  }
  return ref;
}

class ReferenceTables : public ::testing::TestWithParam<Encoding> {
 public:
  static std::string Name(const ::testing::TestParamInfo<Encoding>& info) {
    return EncodingName(info.param);
  }
};

TEST_P(ReferenceTables, DecodeEverySequenceAsTheReference) {
  const Reference ref = Load(GetParam());
  ASSERT_GT(ref.decodes.size(), 8000u);
  int wrong = 0;
  for (const auto& [bytes, expected] : ref.decodes) {
    const std::string got = DecodeAll(GetParam(), bytes);
    if (got != expected && ++wrong <= 5)
      ADD_FAILURE() << "decoding\n"
                    << Hex(bytes) << "gave\n"
                    << Hex(got) << "not\n"
                    << Hex(expected);
  }
  EXPECT_EQ(wrong, 0);
}

TEST_P(ReferenceTables, EncodeEveryCodePointAsTheReference) {
  const Encoding encoding = GetParam();
  const Reference ref = Load(encoding);
  ASSERT_GT(ref.encodes.size(), 7000u);
  int wrong = 0;
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string text = Utf8(cp);
    const Encoded strict = EncodeAll(encoding, false, text);
    const Encoded refs = EncodeAll(encoding, true, text);
    const auto it = ref.encodes.find(cp);
    bool right;
    if (it != ref.encodes.end()) {
      right = !strict.stopped && strict.bytes == it->second && refs.bytes == it->second &&
              refs.errors.count == 0;
    } else {
      // ISO-2022-JP names SO, SI and ESC as U+FFFD in its references.
      const bool control =
          encoding == Encoding::Iso2022Jp && (cp == 0x0E || cp == 0x0F || cp == 0x1B);
      const std::string reference = "&#" + std::to_string(control ? 0xFFFD : cp) + ";";
      right = strict.stopped && strict.bytes.empty() && strict.errors.count == 1 &&
              strict.errors.firstCharacter == cp && refs.bytes == reference;
    }
    if (!right && ++wrong <= 5) ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp);
  }
  EXPECT_EQ(wrong, 0);
}

// What an encoder writes decodes to the same code point: the round trip the standard promises.
TEST_P(ReferenceTables, EncodedCodePointsDecodeBack) {
  const Reference ref = Load(GetParam());
  for (const auto& [cp, bytes] : ref.encodes) {
    // U+2212 is written as U+FF0D's code; Shift_JIS and EUC-JP write U+00A5 and U+203E as
    // 0x5C and 0x7E, which are ASCII.
    const bool ascii = GetParam() != Encoding::Iso2022Jp;
    const char32_t expected = cp == 0x2212            ? 0xFF0D
                              : ascii && cp == 0xA5   ? 0x5C
                              : ascii && cp == 0x203E ? 0x7E
                                                      : cp;
    // Half-width katakana have no ISO-2022-JP code of their own: they come back full width.
    if (GetParam() == Encoding::Iso2022Jp && cp >= 0xFF61 && cp <= 0xFF9F) continue;
    EXPECT_EQ(Hex(DecodeAll(GetParam(), bytes)), Hex(Utf8(expected)))
        << "U+" << std::hex << static_cast<uint32_t>(cp);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ReferenceTables,
                         ::testing::Values(Encoding::ShiftJis, Encoding::EucJp,
                                           Encoding::Iso2022Jp),
                         ReferenceTables::Name);

}  // namespace
}  // namespace morvane::test
