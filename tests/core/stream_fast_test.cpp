// The streams' fast paths against plain references over random inputs: the line reader that
// finds NUL bytes once per fill, the buffer lent to a writer (Reserve/Commit), the text writer's
// worst-case-room path, and TransformLines writing straight into the destination's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/io.h"
#include "core/line_loop.h"
#include "core/stream.h"
#include "core/stream_pair.h"
#include "support/bytes.h"

namespace morvane {
namespace {

// Random bytes rich in the ones the streams look at: LF, CR, NUL and 0x1A. Some lines are far
// longer than one line read, so they arrive in 16383-byte chunks.
std::string RandomText(std::mt19937& rng, size_t size) {
  static const char kSpecial[] = {'\n', '\r', '\0', '\x1a', 'a', '\x82'};
  std::string text;
  while (text.size() < size) {
    const size_t run = rng() % 40 == 0 ? 20000 + rng() % 30000 : rng() % 80;
    text.append(run, static_cast<char>('a' + rng() % 26));
    if (rng() % 3 == 0) text.insert(text.size() - rng() % (run + 1), 1, kSpecial[rng() % 6]);
    text.push_back(rng() % 3 == 0 ? '\r' : '\n');
    if (rng() % 5 == 0) text.push_back('\n');
  }
  return text;
}

struct LineRead {
  std::string bytes;
  int32_t textLength;
  bool operator==(const LineRead&) const = default;
};

// Reads every line; every seventh line is followed by a byte read and pushed back.
std::vector<LineRead> ReadLines(MemoryIo& io, bool text, bool counted) {
  int error = 0;
  auto handle = io.OpenRead("f", error);
  InStream in;
  in.Attach(handle.get(), text);
  std::vector<LineRead> lines;
  const Byte* line;
  for (;;) {
    int32_t n, textLength;
    if (counted) {
      n = in.ReadLine(line, textLength);
    } else {
      n = in.ReadLine(line);
      const void* nul = n ? std::memchr(line, 0, static_cast<size_t>(n)) : nullptr;
      textLength = nul ? static_cast<int32_t>(static_cast<const Byte*>(nul) - line) : n;
    }
    if (n == 0) break;
    lines.push_back(
        {std::string(reinterpret_cast<const char*>(line), static_cast<size_t>(n)), textLength});
    if (lines.size() % 7 == 0) in.UngetByte(in.GetByte());
  }
  return lines;
}

TEST(StreamFastPaths, NulLengthsMatchAPlainSearchPerLine) {
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    const std::string input = RandomText(rng, 300000 + rng() % 700000);
    for (size_t chunk : {size_t{0}, size_t{1} + rng() % 5, size_t{4093}, size_t{70001}}) {
      if (chunk < 10 && round > 1) continue;  // slow under the sanitizers
      for (bool text : {false, true}) {
        MemoryIo io;
        io.Add("f", input).readChunk = chunk;
        const auto expected = ReadLines(io, text, false);
        const auto actual = ReadLines(io, text, true);
        ASSERT_EQ(expected.size(), actual.size()) << "chunk " << chunk << " text " << text;
        for (size_t i = 0; i < expected.size(); ++i)
          ASSERT_TRUE(expected[i] == actual[i]) << "line " << i << " chunk " << chunk;
      }
    }
  }
}

// Writes a random mix of Write, Put and Reserve/Commit pieces; returns what reached the file.
std::string WriteMixed(std::mt19937& rng, bool text, std::string& expected) {
  MemoryIo io;
  int error = 0;
  auto handle = io.OpenWrite("o", error);
  OutStream out;
  out.Attach(handle.get(), text);
  for (int piece = 0; piece < 300; ++piece) {
    const size_t size = rng() % 16 == 0 ? rng() % 200000 : rng() % 100;
    std::string bytes(size, 'x');
    for (size_t i = 0; i < size; i += 1 + rng() % 17) bytes[i] = '\n';
    std::string translated;
    for (char c : bytes) {
      if (text && c == '\n') translated.push_back('\r');
      translated.push_back(c);
    }
    switch (size < 1000 ? rng() % 3 : rng() % 2 * 2) {
      case 0:
        out.Write(bytes);
        break;
      case 1:
        for (char c : bytes) out.Put(static_cast<Byte>(c));
        break;
      default:
        if (Byte* room = out.Reserve(size + 1)) {
          EXPECT_FALSE(text);
          std::memcpy(room, bytes.data(), size);
          room[size] = 0;  // the spare byte is the writer's, and not written
          out.Commit(size);
        } else {
          EXPECT_TRUE(text);
          out.Write(bytes);
        }
    }
    expected += translated;
  }
  EXPECT_TRUE(out.Flush());
  return io.Bytes("o");
}

TEST(StreamFastPaths, LentBufferAndTextWritesMatchTheBytesGiven) {
  std::mt19937 rng(12);
  for (bool text : {false, true}) {
    for (int round = 0; round < 4; ++round) {
      std::string expected;
      const std::string actual = WriteMixed(rng, text, expected);
      ASSERT_EQ(expected.size(), actual.size());
      ASSERT_TRUE(expected == actual) << "text " << text << " round " << round;
    }
  }
}

TEST(StreamFastPaths, TransformLinesWritesTheSameBytesToBinaryAndTextDestinations) {
  std::mt19937 rng(13);
  const std::string input = RandomText(rng, 300000);
  // A worker that writes each line backwards and ends it with its length.
  auto worker = [](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
    const int32_t n = std::min(length, produced - 1);
    for (int32_t i = 0; i < n; ++i) output[i] = line[length - 1 - i];
    output[n] = static_cast<Byte>('0' + length % 10);
    produced = n + 1;
  };
  std::string expected;
  {
    MemoryIo io;
    io.Add("f", input);
    int error = 0;
    auto handle = io.OpenRead("f", error);
    InStream in;
    in.Attach(handle.get(), false);
    Byte output[kBufferSize];
    const Byte* line;
    int32_t length;
    while (in.ReadLine(line, length) != 0) {
      int32_t produced = kBufferSize - 1;
      worker(line, length, output, produced);
      expected.append(reinterpret_cast<const char*>(output), static_cast<size_t>(produced));
    }
  }
  for (bool textOut : {false, true}) {
    MemoryIo io;
    io.Add("in", input);
    ScopedIoBackend scoped(io);
    StreamPair pair;
    ASSERT_EQ(1, OpenStreamPair("in", "out", OpenKind::OpenBinary, pair));
    pair.out.Attach(pair.destinationFile.get(), textOut);
    TransformLines(pair, kBufferSize - 1, worker);
    ASSERT_EQ(ResultOk, CloseStreamPair(pair));
    std::string want = expected;
    if (textOut) {
      want.clear();
      for (char c : expected) {
        if (c == '\n') want.push_back('\r');
        want.push_back(c);
      }
    }
    ASSERT_TRUE(want == io.Bytes("out")) << "text destination " << textOut;
  }
}

}  // namespace
}  // namespace morvane
