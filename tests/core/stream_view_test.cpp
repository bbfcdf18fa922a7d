// A source read through a view of its bytes must give exactly the bytes that reads give: over
// the memory backend, big files with CR, LF and 0x1A placed around the view's steps and its tail,
// read by any mix of line, byte and block reads, and a viewed file cut short while it is read;
// over real files (read, not viewed), a file cut short or grown while it is read, an empty file,
// and a named pipe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "core/io.h"
#include "core/stream.h"
#include "support/bytes.h"

namespace morvane {
namespace {

// Big byte strings compared without printing them: where they first differ, and their sizes.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& got) {
  if (expected == got) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
  return ::testing::AssertionFailure() << "first difference at byte " << at << " of "
                                       << expected.size() << " expected, " << got.size() << " got";
}

// Reads the whole source with reads drawn from `seed`: lines, bytes (some pushed back and read
// again) and blocks of any size, copied or in place.
std::string ReadMixed(FileHandle& handle, bool text, uint32_t seed) {
  InStream in;
  in.Attach(&handle, text);
  std::mt19937 draw(seed);
  std::string got;
  for (;;) {
    const uint32_t way = draw() % 8;
    if (way < 5) {
      const Byte* line = nullptr;
      const int32_t n = in.ReadLine(line);
      if (n == 0) break;
      got.append(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
    } else if (way < 7) {
      const int c = in.GetByte();
      if (c < 0) break;
      if (draw() % 2) {
        in.UngetByte(c);
        EXPECT_EQ(in.GetByte(), c);
      }
      got += static_cast<char>(c);
    } else {
      // A block, copied or (where the view holds it) handed out in place.
      std::string block(draw() % 300000, '\0');
      Byte* area = reinterpret_cast<Byte*>(block.data());
      size_t n = 0;
      if (draw() % 2) {
        n = in.ReadBlock(area, block.size());
        got.append(block, 0, n);
      } else {
        const Byte* bytes = in.ReadBlockView(area, block.size(), n);
        got.append(reinterpret_cast<const char*>(bytes), n);
      }
      if (n < block.size()) break;
    }
  }
  EXPECT_FALSE(in.failed());
  return got;
}

std::string ReadWhole(MemoryIo& io, bool viewed, bool text, uint32_t seed) {
  io.files["f"].mappable = viewed;
  int error = 0;
  std::unique_ptr<FileHandle> handle = io.OpenRead("f", error);
  return ReadMixed(*handle, text, seed);
}

// About 3.3 MB of lines, with `marks` (CR, LF, 0x1A) placed at and around the view's
// 1 MiB steps and its last 64 bytes.
std::string BigSource(const std::string& marks, uint32_t seed) {
  std::mt19937 draw(seed);
  std::string bytes(3 * 1024 * 1024 + 300000, 'a');
  for (size_t i = 0; i < bytes.size(); i += 1 + draw() % 200) bytes[i] = '\n';
  const size_t size = bytes.size();
  for (size_t edge : {size_t{1} << 20, size_t{2} << 20, size_t{3} << 20, size - 64, size - 16})
    for (size_t at = edge - 3; at < edge + 3 && at < size; ++at)
      bytes[at] = marks[draw() % marks.size()];
  for (int k = 0; k < 20; ++k) bytes[draw() % size] = marks[draw() % marks.size()];
  return bytes;
}

struct ViewCase {
  const char* name;
  std::string marks;
  bool text;
};
void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << c.name;
}

class ViewedSource : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ViewedSource, GivesTheBytesThatReadsGive) {
  const ViewCase& c = GetParam();
  for (uint32_t seed : {1u, 2u, 3u}) {
    MemoryIo io;
    io.Add("f", BigSource(c.marks, seed));
    const std::string read = ReadWhole(io, false, c.text, seed);
    EXPECT_TRUE(SameBytes(read, ReadWhole(io, true, c.text, seed))) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ViewedSource,
    ::testing::Values(ViewCase{"TextLfOnly", "\n", true}, ViewCase{"TextCrLf", "\r\n", true},
                      ViewCase{"TextLoneCr", "\r", true}, ViewCase{"TextCtrlZ", "\n\x1a", true},
                      ViewCase{"TextAll", "\r\n\x1a", true}, ViewCase{"Binary", "\r\n\x1a", false}),
    [](const auto& info) { return info.param.name; });

// Real files in a directory of their own, removed at the end.
class RealFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.File(name);
    test::WriteFile(path, bytes);
    return path;
  }
  std::unique_ptr<FileHandle> Open(const std::string& path) {
    int error = 0;
    auto handle = PlatformIo().OpenRead(path.c_str(), error);
    EXPECT_NE(handle, nullptr) << path << ": " << error;
    return handle;
  }
  test::TempDir dir_;
};

std::string Lines(size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += "line " + std::to_string(bytes.size()) + "\r\n";
  bytes.resize(size);
  return bytes;
}

TEST_F(RealFiles, FileCutShortWhileReadEndsWhereTheFileEnds) {
  const std::string bytes = Lines(5 * 1024 * 1024);
  const std::string path = Write("cut", bytes);
  for (bool text : {false, true}) {
    test::WriteFile(path, bytes);
    auto handle = Open(path);
    InStream in;
    in.Attach(handle.get(), text);
    const Byte* line = nullptr;
    std::string got;
    const int32_t first = in.ReadLine(line);
    got.append(reinterpret_cast<const char*>(line), static_cast<size_t>(first));
    const size_t cut = 2 * 1024 * 1024 + 100;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    while (const int32_t n = in.ReadLine(line))
      got.append(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
    EXPECT_FALSE(in.failed());
    // The bytes of the file as it is now, translated as text where asked.
    std::string expected = bytes.substr(0, cut);
    if (text) {
      std::string joined;
      for (size_t i = 0; i < expected.size(); ++i)
        if (!(expected[i] == '\r' && i + 1 < expected.size() && expected[i + 1] == '\n'))
          joined += expected[i];
      expected = joined;
    }
    EXPECT_TRUE(SameBytes(expected, got)) << (text ? "text" : "binary");
  }
}

TEST(ViewedFile, CutShortWhileReadEndsWhereTheFileEnds) {
  const std::string bytes = Lines(5 * 1024 * 1024);
  const size_t cut = 2 * 1024 * 1024 + 100;
  MemoryIo io;
  io.Add("f", bytes);
  int error = 0;
  auto handle = io.OpenRead("f", error);
  InStream in;
  in.Attach(handle.get(), false);
  const Byte* line = nullptr;
  std::string got;
  const int32_t first = in.ReadLine(line);
  got.append(reinterpret_cast<const char*>(line), static_cast<size_t>(first));
  io.Bytes("f").resize(cut);  // the bytes stay where the view has them
  while (const int32_t n = in.ReadLine(line))
    got.append(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
  EXPECT_FALSE(in.failed());
  EXPECT_TRUE(SameBytes(bytes.substr(0, cut), got));
}

TEST_F(RealFiles, FileThatGrowsWhileReadGivesItsNewBytes) {
  const std::string bytes = Lines(3 * 1024 * 1024 + 5);
  const std::string more = "and more\nbytes at the end";
  const std::string path = Write("grow", bytes);
  auto handle = Open(path);
  InStream in;
  in.Attach(handle.get(), false);
  const Byte* line = nullptr;
  std::string got;
  const int32_t first = in.ReadLine(line);
  got.append(reinterpret_cast<const char*>(line), static_cast<size_t>(first));
  FILE* f = std::fopen(path.c_str(), "ab");
  std::fwrite(more.data(), 1, more.size(), f);
  std::fclose(f);
  while (const int32_t n = in.ReadLine(line))
    got.append(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
  EXPECT_FALSE(in.failed());
  EXPECT_TRUE(SameBytes(bytes + more, got));
}

TEST_F(RealFiles, EmptyFileAndNamedPipeAreReadToTheirEnd) {
  {
    auto handle = Open(Write("empty", ""));
    EXPECT_EQ(ReadMixed(*handle, true, 7), "");
  }
  const std::string path = dir_.File("pipe");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::string bytes = Lines(200000);
  std::thread writer([&] {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  });
  auto handle = Open(path);
  const std::string got = ReadMixed(*handle, false, 8);
  writer.join();
  EXPECT_TRUE(SameBytes(bytes, got));
}

}  // namespace
}  // namespace morvane
