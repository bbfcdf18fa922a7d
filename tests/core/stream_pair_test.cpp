// Opening and closing stream pairs on real files: the same-file conversion with its backup, every
// way a path can name the source, and the failures with their result values and codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/line_loop.h"
#include "core/stream_pair.h"
#include "morvane/morvane.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

// A converter that copies its source in binary, failing with 0 like most converters.
int CopyConvert(const char* source, const char* destination) {
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
    ForEachLine(pair, [&](const Byte* line, int32_t length) { pair.out.Write(line, length); });
  });
}

int64_t LastWrite(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void SetLastWrite(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(MakeBackupName, Rules) {
  struct {
    const char* path;
    const char* backup;
  } cases[] = {{"a.txt", "a.bak"},
               {"dir.old\\file", "dir.old\\file.bak"},
               {"dir.old/file", "dir.old/file.bak"},
               {"noext", "noext.bak"},
               {".profile", ".bak"},
               {"x.tar.gz", "x.tar.bak"},
               {"a.bak", "a.bak"}};
  for (const auto& c : cases) {
    char buffer[300];
    std::snprintf(buffer, sizeof buffer, "%s", c.path);
    MakeBackupName(buffer);
    EXPECT_STREQ(buffer, c.backup) << c.path;
  }
}

class SameFile : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(source_, "line 1\r\nline 2\r\n");
    SetLastWrite(source_, 1000000000);
  }
  void ExpectConvertedInPlace() {
    EXPECT_EQ(ReadFile(dir_.File("a.bak")), "line 1\r\nline 2\r\n");
    EXPECT_EQ(LastWrite(dir_.File("a.bak")), 1000000000LL * 1000000000 + 123456789);
    EXPECT_EQ(ReadFile(source_), "line 1\r\nline 2\r\n");
  }
  TempDir dir_;
  std::string source_ = dir_.File("a.txt");
};

TEST_F(SameFile, EqualStringsReadTheBackup) {
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 1);
  EXPECT_EQ(Zul_GetError(), 0);
  ExpectConvertedInPlace();
}

TEST_F(SameFile, OtherSpellingsOfTheSameFile) {
  std::string dotted = dir_.path().string() + "/./a.txt";
  EXPECT_EQ(CopyConvert(source_.c_str(), dotted.c_str()), 1);
  ExpectConvertedInPlace();

  SetLastWrite(source_, 1000000000);
  fs::create_symlink(source_, dir_.File("link.txt"));
  std::string link = dir_.File("link.txt");
  EXPECT_EQ(CopyConvert(source_.c_str(), link.c_str()), 1);
  ExpectConvertedInPlace();

  fs::create_hard_link(source_, dir_.File("hard.txt"));
  std::string hard = dir_.File("hard.txt");
  EXPECT_EQ(CopyConvert(hard.c_str(), source_.c_str()), 1);
  EXPECT_EQ(ReadFile(dir_.File("hard.bak")), "line 1\r\nline 2\r\n");
  EXPECT_EQ(ReadFile(source_), "line 1\r\nline 2\r\n");
}

TEST_F(SameFile, CaseDiffersMeansAnotherFileHere) {
  std::string upper = dir_.File("A.TXT");
  EXPECT_EQ(CopyConvert(upper.c_str(), source_.c_str()), 0);  // A.TXT does not exist
  EXPECT_EQ(Zul_GetError(), ResultSourceOpen);
  EXPECT_FALSE(fs::exists(dir_.File("A.bak")));
  EXPECT_EQ(ReadFile(source_), "line 1\r\nline 2\r\n");
}

TEST(SameFileFailures, BackupThatWouldBeTheSourceIsRefused) {
  TempDir dir;
  std::string source = dir.File("keep.bak");
  WriteFile(source, "precious");
  EXPECT_EQ(CopyConvert(source.c_str(), source.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultDestinationOpen);
  EXPECT_EQ(ReadFile(source), "precious");
}

TEST(SameFileFailures, SourceTooLongForItsBackupName) {
  TempDir dir;
  std::string source = dir.File("");
  source += std::string(252 - source.size(), 'n');
  ASSERT_EQ(source.size(), 252u);
  WriteFile(source, "precious");
  EXPECT_EQ(CopyConvert(source.c_str(), source.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultSourceOpen);
  EXPECT_EQ(ReadFile(source), "precious");
}

TEST(PairFailures, MissingSourceMissingDirectoryAndDirectorySource) {
  TempDir dir;
  std::string source = dir.File("in.txt");
  WriteFile(source, "abc\n");
  std::string missing = dir.File("nothing.txt");
  std::string inMissingDir = dir.File("no/such/out.txt");
  std::string out = dir.File("out.txt");

  EXPECT_EQ(CopyConvert(missing.c_str(), out.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultSourceOpen);
  EXPECT_FALSE(fs::exists(out));

  int before = OpenDescriptors();
  EXPECT_EQ(CopyConvert(source.c_str(), inMissingDir.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultDestinationOpen);
  EXPECT_EQ(OpenDescriptors(), before);  // the source is not held open

  EXPECT_EQ(CopyConvert(dir.path().c_str(), out.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultSourceOpen);
}

TEST(PairFailures, FullDiskIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  std::string source = dir.File("in.txt");
  WriteFile(source, std::string(1000, 'x'));
  EXPECT_EQ(CopyConvert(source.c_str(), "/dev/full"), 0);
  EXPECT_EQ(Zul_GetError(), ResultDestinationOpen);
  EXPECT_EQ(LastSystemError(), ENOSPC);
}

TEST(PairFailures, InjectedFaultsAreFailures) {
  struct {
    const char* name;
    int64_t readAt, writeAt;
    bool failClose;
    int32_t code;
  } cases[] = {{"read", 100, -1, false, ResultSourceOpen},
               {"write", -1, 100, false, ResultDestinationOpen},
               {"close", -1, -1, true, ResultDestinationOpen}};
  for (const auto& c : cases) {
    MemoryIo io;
    io.Add("in", std::string(1000, 'x')).failReadAt = c.readAt;
    io.Add("out", "").failWriteAt = c.writeAt;
    io.files["out"].failClose = c.failClose;
    ScopedIoBackend scope(io);
    EXPECT_EQ(CopyConvert("in", "out"), 0) << c.name;
    EXPECT_EQ(Zul_GetError(), c.code) << c.name;
  }
}

TEST(PairFailures, WriteFailureOnTheSameFileKeepsTheBackup) {
  MemoryIo io;
  io.Add("a.txt", "original").stamp.lastWrite = 42;
  ScopedIoBackend scope(io);
  // The backup is made before the destination is opened; fail the destination's writes then.
  io.files["a.txt"].failWriteAt = 3;
  EXPECT_EQ(CopyConvert("a.txt", "a.txt"), 0);
  EXPECT_EQ(Zul_GetError(), ResultDestinationOpen);
  EXPECT_EQ(io.Bytes("a.bak"), "original");
  EXPECT_EQ(io.files["a.bak"].stamp.lastWrite, 42);
}

TEST(StandardStreams, UsableAgainAfterACall) {
  MemoryIo io;
  io.Add("<stdin>", "one\n");
  ScopedIoBackend scope(io);
  EXPECT_EQ(CopyConvert("", nullptr), 1);
  EXPECT_EQ(CopyConvert(nullptr, ""), 1);  // standard input is at its end now
  io.Add("in", "two\n");
  EXPECT_EQ(CopyConvert("in", ""), 1);
  EXPECT_EQ(io.Bytes("<stdout>"), "one\ntwo\n");
}

}  // namespace
}  // namespace morvane
