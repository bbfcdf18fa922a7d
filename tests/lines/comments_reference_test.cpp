// The comment conversions against their rules written out byte by byte: random sources dense in
// slashes, asterisks, quotes, backslashes, CR and LF, and each of those constructs placed across
// the 64 KiB steps in which the source is read, in memory and from a file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "core/converters.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;

// A reader with one byte of push-back over a whole source, -1 at its end.
struct Reader {
  std::string_view text;
  size_t at = 0;
  int Get() { return at < text.size() ? static_cast<unsigned char>(text[at++]) : -1; }
  void Unget(int c) {
    if (c >= 0) --at;
  }
};

// Both conversions as one: `toBlock` rewrites line comments as block comments, else every
// comment is removed.
std::string Reference(std::string_view source, bool toBlock) {
  Reader in{source};
  std::string out;
  for (int c; (c = in.Get()) >= 0;) {
    if (c == '\\') {
      out += '\\';
      const int next = in.Get();
      if (next == '"') {
        out += '"';
      } else {
        in.Unget(next);
      }
    } else if (c == '"') {
      out += '"';
      for (int s; (s = in.Get()) >= 0;) {
        out += static_cast<char>(s);
        if (s == '"') break;
        if (s == '\\') {
          const int escaped = in.Get();
          if (escaped < 0) break;
          out += static_cast<char>(escaped);
        }
      }
    } else if (c == '/') {
      const int next = in.Get();
      if (next == '/' && toBlock) {
        out += "/*";
        int k;
        while ((k = in.Get()) >= 0 && k != '\r' && k != '\n') out += static_cast<char>(k);
        out += "*/";
        if (k >= 0) out += static_cast<char>(k);
      } else if (next == '/') {
        int k;
        while ((k = in.Get()) >= 0 && k != '\n') {
        }
        if (k >= 0) out += '\n';
      } else if (next == '*' && !toBlock) {
        for (int k; (k = in.Get()) >= 0;) {
          if (k == '*') {
            const int after = in.Get();
            if (after == '/' || after < 0) break;
            in.Unget(after);
          } else if (k == '\n') {
            out += '\n';
          }
        }
      } else {
        in.Unget(next);
        out += '/';
      }
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

constexpr int32_t kRemove = 231;
constexpr int32_t kToBlock = 232;
constexpr size_t kStep = 64 * 1024;

void ExpectLikeReference(int32_t mode, const std::string& source) {
  const std::string expected = Reference(source, mode == kToBlock);
  const MemoryConversion run = ConvertInMemory(mode, source);
  ASSERT_EQ(run.result, 1);
  ASSERT_EQ(run.output.size(), expected.size()) << "mode " << mode;
  // Only a short window around the first difference is shown.
  const size_t first =
      std::mismatch(expected.begin(), expected.end(), run.output.begin()).first - expected.begin();
  if (first < expected.size()) {
    const size_t from = first < 40 ? 0 : first - 40;
    ADD_FAILURE() << "mode " << mode << " differs at " << first << "\nexpected "
                  << Hex(expected.substr(from, 80)) << "\nwritten  "
                  << Hex(run.output.substr(from, 80));
  }
}

// Text of the bytes that drive the conversions, among letters, spaces and Shift_JIS bytes.
std::string RandomSource(std::mt19937& rng, size_t size) {
  static const char* const kPieces[] = {
      "/",    "*",    "\"", "\\",  "\r", "\n",   "//",       "/*",     "*/",      "**/",
      "\\\"", "\r\n", "x",  "ab ", "\t", "'\"'", "\x95\x5C", "// c\n", "/* a */", "\"s\""};
  std::string text;
  while (text.size() < size) {
    if (rng() % 4 == 0) {
      text.append(rng() % 40, static_cast<char>('a' + rng() % 26));
    } else {
      text += kPieces[rng() % std::size(kPieces)];
    }
  }
  return text;
}

class CommentsReference : public ::testing::TestWithParam<int32_t> {};

TEST_P(CommentsReference, RandomSourcesOfEverySize) {
  std::mt19937 rng(static_cast<unsigned>(GetParam()));
  for (int round = 0; round < 200; ++round) {
    const size_t size = round < 150 ? rng() % 200 : kStep - 300 + rng() % (kStep + 600);
    ExpectLikeReference(GetParam(), RandomSource(rng, size));
  }
}

// Every construct starting at each of the few bytes before a step ends, so that the step falls
// inside it, just after it or in the byte after it: the reader carries where it stands.
TEST_P(CommentsReference, ConstructsAcrossTheReadSteps) {
  static const char* const kConstructs[] = {"//c\n",      "//c\r\n", "/*c\n*/", "/**/", "/***/",
                                            "\"a\\\"b\"", "\\\"x",   "\\\\",    "a/b",  "/\"x\"",
                                            "//",         "/*",      "/",       "\"\\", "*/"};
  for (const char* construct : kConstructs) {
    for (size_t back = 0; back <= 6; ++back) {
      std::string source(kStep - back, 'a');
      source += construct;
      source += " z\n";
      ExpectLikeReference(GetParam(), source);
      // and as the very end of the source
      source.resize(kStep - back + std::string_view(construct).size());
      ExpectLikeReference(GetParam(), source);
    }
  }
}

TEST_P(CommentsReference, FromAFile) {
  std::mt19937 rng(7);
  const std::string source = RandomSource(rng, 3 * kStep + 123);
  test::TempDir dir;
  test::WriteFile(dir.File("in.c"), source);
  const int result =
      GetParam() == kToBlock
          ? ConvertLineCommentsToBlock(dir.File("in.c").c_str(), dir.File("out.c").c_str(), 0)
          : RemoveCComments(dir.File("in.c").c_str(), dir.File("out.c").c_str(), 0);
  ASSERT_EQ(result, 1);
  EXPECT_TRUE(test::ReadFile(dir.File("out.c")) == Reference(source, GetParam() == kToBlock));
}

INSTANTIATE_TEST_SUITE_P(Modes, CommentsReference, ::testing::Values(kRemove, kToBlock),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == kToBlock ? std::string("LineToBlock")
                                                         : std::string("Remove");
                         });

}  // namespace
}  // namespace morvane
