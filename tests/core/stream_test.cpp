// The streams' text and binary behaviour, line chunking and push-back, over the memory backend
// (including reads that return one byte at a time, so a CR LF pair is split across fills).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/call_context.h"
#include "core/io.h"
#include "core/stream.h"
#include "support/bytes.h"

namespace morvane {
namespace {

struct StreamCase {
  const char* name;
  std::string input;
  bool text;
  std::string expected;
};
void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

std::string ReadAllLines(MemoryIo& io, bool text, std::vector<int32_t>* lengths = nullptr) {
  std::unique_ptr<FileHandle> handle;
  int error = 0;
  handle = io.OpenRead("f", error);
  InStream in;
  in.Attach(handle.get(), text);
  std::string out;
  const Byte* line;
  while (int32_t n = in.ReadLine(line)) {
    out.append(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
    if (lengths) lengths->push_back(n);
  }
  return out;
}

class ReadTranslation : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReadTranslation, WholeAndByteByByteReadsAgree) {
  const StreamCase& c = GetParam();
  for (size_t chunk : {size_t{0}, size_t{1}, size_t{3}}) {
    MemoryIo io;
    io.Add("f", c.input).readChunk = chunk;
    EXPECT_BYTES_EQ(c.expected, ReadAllLines(io, c.text)) << "read chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReadTranslation,
    ::testing::Values(StreamCase{"CrLfBecomesLf", "a\r\nb\r\n", true, "a\nb\n"},
                      StreamCase{"LoneCrKept", "a\rb\r\r\nc", true, "a\rb\r\nc"},
                      StreamCase{"FinalCrKept", "ab\r", true, "ab\r"},
                      StreamCase{"CrCrLf", "\r\r\n", true, "\r\n"},
                      StreamCase{"CtrlZEnds",
                                 "ab\x1a"
                                 "cd\r\n",
                                 true, "ab"},
                      StreamCase{"CrBeforeCtrlZKept", "ab\r\x1a\n", true, "ab\r"},
                      StreamCase{"BinaryUnchanged", std::string("a\r\nb\x1a\0c\r", 8), false,
                                 std::string("a\r\nb\x1a\0c\r", 8)}),
    [](const auto& info) { return info.param.name; });

TEST(InStream, LongLinesArriveInChunksOf16383) {
  MemoryIo io;
  io.Add("f", std::string(20000, 'x') + "\n" + std::string(16383, 'y') + "\nz");
  std::vector<int32_t> lengths;
  ReadAllLines(io, false, &lengths);
  EXPECT_EQ(lengths, (std::vector<int32_t>{16383, 3618, 16383, 1, 1}));
}

// Blocks of whole lines: never longer than a line read alone, never past an LF's line that
// holds a NUL byte (that line comes alone, its text cut at the NUL), the rest as ReadLine.
TEST(InStream, ReadLinesGivesWholeLinesAndStopsAtNul) {
  MemoryIo io;
  const std::string input = std::string("ab\ncd\nef\0g\nhi\n", 14) + std::string(20000, 'x') +
                            "\n" + std::string(16000, 'y') + "\n" + std::string(1000, 'z') +
                            "\nend";
  io.Add("f", input);
  int error = 0;
  auto handle = io.OpenRead("f", error);
  InStream in;
  in.Attach(handle.get(), false);
  std::vector<std::pair<int32_t, int32_t>> calls;  // length, text length
  std::string all;
  const Byte* block;
  int32_t textLength;
  while (int32_t n = in.ReadLines(block, textLength)) {
    calls.emplace_back(n, textLength);
    all.append(reinterpret_cast<const char*>(block), static_cast<size_t>(n));
  }
  EXPECT_EQ(all, input);
  // The first line comes alone (nothing is buffered yet), as does a line longer than a read;
  // two lines of 16001 and 1001 bytes are more than one block holds.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {3, 3},       {3, 3},         {5, 2},       {3, 3}, {16383, 16383},
      {3618, 3618}, {16001, 16001}, {1001, 1001}, {3, 3}};
  EXPECT_EQ(calls, expected);
}

TEST(InStream, CrLfSplitAtBufferEdgeIsStillOnePair) {
  // Place a CR LF pair across every plausible fill boundary of a large file.
  std::string input;
  while (input.size() < 600000) input += std::string(97, 'a') + "\r\n";
  std::string expected;
  for (size_t i = 0; i < input.size(); ++i)
    if (!(input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n')) expected += input[i];
  MemoryIo io;
  io.Add("f", input).readChunk = 65537;
  EXPECT_EQ(ReadAllLines(io, true), expected);
}

// Text dense in CR and LF (so CR CR LF, CR LF pairs and lone CRs fall on every place in a
// translation block and at every end of a read), with a 0x1A at any place or none, against a
// plain translation: the bytes end at the first 0x1A, and each CR that an LF follows is left out.
TEST(InStream, DenseCrLfTextMatchesAPlainTranslation) {
  std::mt19937 rng(21);
  for (int round = 0; round < 48; ++round) {
    std::string input(3000 + rng() % 200, 'a');
    for (char& c : input) c = "aa\r\n"[rng() % 4];
    if (round > 0) input[static_cast<size_t>(round) * 61 % input.size()] = '\x1a';
    const std::string kept = input.substr(0, input.find('\x1a'));
    std::string expected;
    for (size_t i = 0; i < kept.size(); ++i)
      if (!(kept[i] == '\r' && i + 1 < kept.size() && kept[i + 1] == '\n')) expected += kept[i];
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{17}, size_t{32}, size_t{33}, size_t{95}}) {
      for (bool viewed : {false, true}) {
        MemoryIo io;
        auto& file = io.Add("f", input);
        file.readChunk = chunk;
        file.mappable = viewed;
        ASSERT_EQ(ReadAllLines(io, true), expected)
            << "round " << round << " chunk " << chunk << " viewed " << viewed;
      }
    }
  }
}

TEST(InStream, GetUngetAndBlocks) {
  MemoryIo io;
  io.Add("f", "ab\r\ncd");
  int error = 0;
  auto handle = io.OpenRead("f", error);
  InStream in;
  in.Attach(handle.get(), true);
  EXPECT_EQ(in.GetByte(), 'a');
  in.UngetByte('a');
  EXPECT_EQ(in.GetByte(), 'a');
  Byte block[8];
  EXPECT_EQ(in.ReadBlock(block, sizeof block), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "b\ncd");
  EXPECT_EQ(in.GetByte(), -1);
  EXPECT_FALSE(in.failed());
}

// Peeks after one line, then reads the rest: the peek sees the bytes that follow and consumes
// none of them. `expected` is what the stream delivers of the file "f" of `io`.
void PeekThenRead(IoBackend& io, const std::string& path, bool text, const std::string& expected,
                  const std::string& what) {
  int error = 0;
  std::unique_ptr<FileHandle> handle = io.OpenRead(path.c_str(), error);
  ASSERT_TRUE(handle) << what;
  InStream in;
  in.Attach(handle.get(), text);
  const Byte* line;
  const size_t first = static_cast<size_t>(in.ReadLine(line));
  ASSERT_EQ(first, expected.find('\n') + 1) << what;
  const Byte* ahead;
  const size_t n = in.Peek(65536, ahead);
  ASSERT_GE(n, 65536u) << what;
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(ahead), n) == expected.substr(first, n))
      << what;
  EXPECT_GE(in.Peek(InStream::kMaxPeek + 1, ahead), InStream::kMaxPeek) << what;
  EXPECT_EQ(ahead[0], expected[first]) << what;
  std::string rest(expected.size(), '\0');
  rest.resize(in.ReadBlock(reinterpret_cast<Byte*>(rest.data()), rest.size()));
  EXPECT_TRUE(rest == expected.substr(first)) << what;
  // At the end a peek finds nothing, and says so.
  EXPECT_EQ(in.Peek(10, ahead), 0u) << what;
  handle->Close();
}

// Over short reads, and over a real file (which the stream may view instead of reading).
TEST(InStream, PeekLooksAheadWithoutConsuming) {
  std::string input, crlf, lf;
  for (int i = 0; input.size() < 700000; ++i) {
    input += std::to_string(i) + "\n";
    crlf += std::to_string(i) + (i % 1000 == 0 ? "\r\n" : "\n");
  }
  lf = crlf;
  std::erase(lf, '\r');
  for (size_t chunk : {size_t{0}, size_t{1000}}) {
    MemoryIo io;
    io.Add("f", input).readChunk = chunk;
    PeekThenRead(io, "f", false, input, "read chunk " + std::to_string(chunk));
  }
  test::TempDir dir;
  test::WriteFile(dir.File("f"), input);
  test::WriteFile(dir.File("t"), crlf);
  PeekThenRead(PlatformIo(), dir.File("f"), false, input, "a real file");
  PeekThenRead(PlatformIo(), dir.File("t"), true, lf, "a real text file");

  MemoryIo io;
  io.Add("f", "short");
  int error = 0;
  std::unique_ptr<FileHandle> handle = io.OpenRead("f", error);
  InStream in;
  in.Attach(handle.get(), false);
  const Byte* ahead;
  EXPECT_EQ(in.Peek(65536, ahead), 5u);
  EXPECT_EQ(in.GetByte(), 's');
}

TEST(InStream, ReadErrorIsReported) {
  MemoryIo io;
  io.Add("f", std::string(1000, 'a')).failReadAt = 500;
  int error = 0;
  auto handle = io.OpenRead("f", error);
  InStream in;
  in.Attach(handle.get(), false);
  Byte block[1000];
  EXPECT_EQ(in.ReadBlock(block, sizeof block), 500u);
  EXPECT_TRUE(in.failed());
}

TEST(OutStream, TextWritesLfAsCrLf) {
  MemoryIo io;
  int error = 0;
  auto handle = io.OpenWrite("o", error);
  OutStream out;
  out.Attach(handle.get(), true);
  out.Write("a\nb");
  out.Put('\n');
  out.Put('\r');
  std::string big(300000, 'z');
  big[150000] = '\n';
  out.Write(big);
  ASSERT_TRUE(out.Flush());
  std::string expected = "a\r\nb\r\n\r" + big.substr(0, 150000) + "\r\n" + big.substr(150001);
  EXPECT_EQ(io.Bytes("o"), expected);
}

// Text whose writer ended its lines with CR LF, handed on with LF line ends to a handle that
// ends lines itself: the same bytes as that text written with LF, whether a CR LF is cut between
// two writes or not, with a CR that no LF follows kept (also as the very last byte).
TEST(OutStream, CrLfGoesOnAsLf) {
  MemoryIo io;
  int error = 0;
  auto handle = io.OpenWrite("o", error);
  OutStream out;
  out.Attach(handle.get(), false, true);
  out.Write("a\r\nb\r");
  out.Put('\n');
  out.Write("\r\r\n\r");
  out.Write("x\r");
  out.Write("\r");
  out.Write("\n");
  out.Put('\r');
  out.Write("\n");
  out.Write("y\r");
  out.Put('y');
  std::string big(300000, 'z');
  big[150000] = '\r';
  big[150001] = '\n';
  big.back() = '\r';
  out.Write(big);
  EXPECT_EQ(out.Reserve(16), nullptr);
  ASSERT_TRUE(out.Flush());
  std::string expected = "a\nb\n\r\n\rx\r\n\ny\ry" + big.substr(0, 150000) + big.substr(150001);
  EXPECT_EQ(io.Bytes("o"), expected);
}

TEST(OutStream, WriteErrorIsReported) {
  MemoryIo io;
  int error = 0;
  auto handle = io.OpenWrite("o", error);
  io.files["o"].failWriteAt = 10;
  OutStream out;
  out.Attach(handle.get(), false);
  out.Write(std::string(20, 'x'));
  EXPECT_FALSE(out.Flush());
  EXPECT_TRUE(out.failed());
}

// Output of several buffers, written behind on a thread or straight, in pieces of every kind
// (small writes, single bytes, reserved room, writes larger than the buffer). `failAt` (-1 for
// none) makes the file's write fail there. Returns the file's bytes; `flushed` is Flush's answer.
std::string WriteManyBuffers(bool behind, bool text, int64_t failAt, bool& flushed) {
  CallContext call;
  call.options.writeBehind = behind;
  CallScope scope(call);
  MemoryIo io;
  int error = 0;
  auto handle = io.OpenWrite("o", error);
  io.files["o"].failWriteAt = failAt;
  OutStream out;
  out.Attach(handle.get(), text);
  for (int i = 0; i < 150; ++i) {
    std::string piece(static_cast<size_t>(1 + i * 977 % 30011), static_cast<char>('a' + i % 26));
    piece[piece.size() / 2] = '\n';
    out.Write(piece);
    out.Put(static_cast<Byte>('0' + i % 10));
    if (Byte* room = out.Reserve(5000)) {
      std::memset(room, 'r', 4000);
      out.Commit(4000);
    }
    if (i % 9 == 0) out.Write(std::string(300000 + static_cast<size_t>(i), 'B'));
  }
  flushed = out.Flush();
  EXPECT_EQ(flushed, !out.failed());
  out.Detach();
  return io.Bytes("o");
}

class WrittenBehind : public ::testing::TestWithParam<bool> {};

TEST_P(WrittenBehind, SameBytesAsWritingStraightAndStopsAtAFailedWrite) {
  const bool text = GetParam();
  bool flushed = false;
  const std::string straight = WriteManyBuffers(false, text, -1, flushed);
  ASSERT_TRUE(flushed);
  ASSERT_GT(straight.size(), 4u << 20);  // several buffers of 1 MiB
  EXPECT_EQ(WriteManyBuffers(true, text, -1, flushed), straight);
  EXPECT_TRUE(flushed);
  // A write that fails leaves what came before it and nothing after, in the first buffer, at a
  // buffer's edge, in a later buffer and in a write larger than the buffer.
  for (int64_t at : {int64_t{100}, int64_t{1} << 20, (int64_t{1} << 20) + 1, int64_t{3000001},
                     static_cast<int64_t>(straight.size()) - 1}) {
    for (bool behind : {false, true}) {
      const std::string cut = WriteManyBuffers(behind, text, at, flushed);
      EXPECT_FALSE(flushed) << at << (behind ? " behind" : " straight");
      EXPECT_EQ(cut, straight.substr(0, static_cast<size_t>(at)))
          << at << (behind ? " behind" : " straight");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WriterThreads, WrittenBehind, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Text" : "Binary");
                         });

}  // namespace
}  // namespace morvane
