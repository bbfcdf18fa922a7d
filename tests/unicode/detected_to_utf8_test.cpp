// Mode 514 as files: the guessed code set converted to UTF-8, UTF-8 passed with its BOM dropped,
// binary and UTF-16 bytes refused but kept, and standard input converted whole although its first
// bytes were read for the guess.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/convert.h"
#include "core/io.h"
#include "core/memory_conversion.h"
#include "morvane/morvane.h"
#include "support/bytes.h"

namespace morvane::test {
namespace {

constexpr int32_t kMode = 514;

// 日本語のテキストです。 and its UTF-8.
const std::string kSjis =
    "\x93\xFA\x96{\x8C\xEA\x82\xCC\x83"
    "e\x83L\x83X\x83g\x82\xC5\x82\xB7\x81"
    "B";
const std::string kEuc =
    "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8\xA4\xC7\xA4\xB9\xA1\xA3";
const std::string kJis = "\x1B$BF|K\\8l$N%F%-%9%H$G$9!#\x1B(B";
const std::string kUtf8 =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83"
    "\x88\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82";
const std::string kBom = "\xEF\xBB\xBF";
const std::string kFffd = "\xEF\xBF\xBD";

struct Case {
  const char* name;
  std::string input;
  std::string expected;
  int32_t code = ResultOk;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Converts : public ::testing::TestWithParam<Case> {};

TEST_P(Converts, ToUtf8OrRefuses) {
  const Case& c = GetParam();
  const MemoryConversion result = ConvertInMemory(kMode, c.input);
  EXPECT_EQ(result.result, c.code == ResultOk ? 1 : 0);
  EXPECT_EQ(result.code, c.code);
  EXPECT_BYTES_EQ(c.expected, result.output);
}

// Bytes that are not text fail with -51 and pass unchanged: nothing is lost.
const std::string kUtf16Le("\xFF\xFE\x42\x30\x0A\x00", 6);
const std::string kUtf16Be("\xFE\xFF\x30\x42\x00\x0A", 6);
const std::string kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);

const Case kCases[] = {
    {"ShiftJis", kSjis + "\r\n" + kSjis + "\r\n", kUtf8 + "\r\n" + kUtf8 + "\r\n"},
    {"ShiftJisEndMarkPasses", kSjis + "\r\n\x1A" + kSjis, kUtf8 + "\r\n\x1A" + kUtf8},
    {"ShiftJisBadByteIsUFffd", kSjis + "\x86\xA2" + kSjis + "\n", kUtf8 + kFffd + kUtf8 + "\n"},
    {"EucJp", kEuc + "\n\x8E\xB1\n", kUtf8 + "\n\xEF\xBD\xB1\n"},
    {"Iso2022Jp", kJis + "\r\n", kUtf8 + "\r\n"},
    {"Utf8Passes", kUtf8 + "\n", kUtf8 + "\n"},
    {"Utf8BomDropped", kBom + kUtf8 + "\r\n" + kBom, kUtf8 + "\r\n" + kBom},
    {"AsciiPasses", "plain\r\ntext\n", "plain\r\ntext\n"},
    {"Empty", "", ""},
    {"Utf16LeRefused", kUtf16Le, kUtf16Le, ResultInvalidSource},
    {"Utf16BeRefused", kUtf16Be, kUtf16Be, ResultInvalidSource},
    {"BinaryRefused", kPng, kPng, ResultInvalidSource},
};

INSTANTIATE_TEST_SUITE_P(DetectedToUtf8, Converts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// Shift_JIS lines, well past the 64 KiB the guess reads and past the stream's buffer.
std::string LongSjis() {
  std::string text;
  for (int i = 0; text.size() < 600000; ++i) text += std::to_string(i) + " " + kSjis + "\r\n";
  return text;
}

// Standard input cannot be read twice: the bytes read for the guess are converted too.
TEST(DetectedToUtf8Streams, StandardInputLosesNothing) {
  const std::string text = LongSjis();
  const std::string expected = ConvertInMemory(511, text).output;
  for (size_t chunk : {size_t{0}, size_t{1000}}) {
    MemoryIo io;
    io.Add("<stdin>", text).readChunk = chunk;
    ScopedIoBackend scope(io);
    EXPECT_EQ(Zul_TxCvt("", "", kMode), 1);
    EXPECT_EQ(Zul_GetError(), ResultOk);
    EXPECT_TRUE(io.Bytes("<stdout>") == expected) << "read chunk " << chunk;
  }
}

TEST(DetectedToUtf8Streams, RealFilesAndOneLongLine) {
  TempDir dir;
  const std::string text = LongSjis();
  WriteFile(dir.File("in.txt"), text);
  ASSERT_EQ(Zul_TxCvt(dir.File("in.txt").c_str(), dir.File("out.txt").c_str(), kMode), 1);
  EXPECT_TRUE(ReadFile(dir.File("out.txt")) == ConvertInMemory(511, text).output);
  // A line of a megabyte, no line end at all: no line limit.
  std::string line;
  while (line.size() < (1u << 20)) line += kEuc;
  WriteFile(dir.File("line.txt"), line);
  ASSERT_EQ(Zul_TxCvt(dir.File("line.txt").c_str(), dir.File("line8.txt").c_str(), kMode), 1);
  EXPECT_TRUE(ReadFile(dir.File("line8.txt")) == ConvertInMemory(512, line).output);
}

// On the same-file road a refused file keeps its bytes (and its backup).
TEST(DetectedToUtf8Streams, SameFileBinaryStaysAsItWas) {
  const std::string bytes(
      "\x7F"
      "ELF\x02\x01\x01\0\0\0\0\0",
      12);
  MemoryIo io;
  io.Add("a.bin", bytes);
  ScopedIoBackend scope(io);
  EXPECT_EQ(Zul_TxCvt("a.bin", "a.bin", kMode), 0);
  EXPECT_EQ(Zul_GetError(), ResultInvalidSource);
  EXPECT_TRUE(io.Bytes("a.bin") == bytes);
  EXPECT_TRUE(io.Bytes("a.bak") == bytes);
}

// The replacements of the decoder it chose are reported as for 511.
TEST(DetectedToUtf8Streams, ReportsReplacements) {
  MemoryIo io;
  io.Add("in", kSjis + "\r\n" + kSjis + "\x86\xA2\r\n");
  ScopedIoBackend scope(io);
  CallDetails details;
  ASSERT_EQ(ConvertFile("in", "out", kMode, {}, &details), 1);
  EXPECT_EQ(details.coding.count, 1);
  EXPECT_EQ(details.coding.line, 2);
  EXPECT_EQ(details.coding.column, 12);
  EXPECT_EQ(details.coding.offset, static_cast<int64_t>(2 * kSjis.size() + 2));
}

// Only the first 64 KiB decide: Japanese text after that much ASCII passes as it is.
TEST(DetectedToUtf8Streams, OnlyTheFirst64KiBDecide) {
  const std::string text = std::string(64 * 1024, 'a') + kEuc;
  EXPECT_TRUE(ConvertInMemory(kMode, text).output == text);
  const std::string later = std::string(64 * 1024 - 100, 'a') + kEuc;
  EXPECT_TRUE(ConvertInMemory(kMode, later).output == ConvertInMemory(512, later).output);
}

}  // namespace
}  // namespace morvane::test
