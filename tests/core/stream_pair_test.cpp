// Opening and closing stream pairs on real files and in memory: conversion in place with its lock,
// backup and replacement, every way a path can name the source, links of every kind, and the
// failures with their result values, codes and the file they name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/call_context.h"
#include "core/convert.h"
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

// Shift_JIS lead bytes, as the Japanese code page of Windows has them.
bool SjisLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

struct BackupNameCase {
  const char* name;
  const char* path;
  LeadByteTest isLeadByte;
  const char* backup;
};

void PrintTo(const BackupNameCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupNames : public ::testing::TestWithParam<BackupNameCase> {};

TEST_P(BackupNames, ExtensionReplacedOrAppended) {
  const BackupNameCase& c = GetParam();
  EXPECT_EQ(BackupNameOf(c.path, c.isLeadByte), c.backup);
  char buffer[300];
  std::snprintf(buffer, sizeof buffer, "%s", c.path);
  MakeBackupName(buffer, c.isLeadByte);
  EXPECT_STREQ(buffer, c.backup);
}

// "表" is 0x95 0x5C in Shift_JIS: its trail byte is the code of '\'.
INSTANTIATE_TEST_SUITE_P(
    Rules, BackupNames,
    ::testing::Values(
        BackupNameCase{"Extension", "a.txt", nullptr, "a.bak"},
        BackupNameCase{"DotInDirectoryBackslash", "dir.old\\file", nullptr, "dir.old\\file.bak"},
        BackupNameCase{"DotInDirectorySlash", "dir.old/file", nullptr, "dir.old/file.bak"},
        BackupNameCase{"NoExtension", "noext", nullptr, "noext.bak"},
        BackupNameCase{"OnlyAnExtension", ".profile", nullptr, ".bak"},
        BackupNameCase{"LastExtension", "x.tar.gz", nullptr, "x.tar.bak"},
        BackupNameCase{"ItsOwnBackup", "a.bak", nullptr, "a.bak"},
        BackupNameCase{"TrailByteIsNoSeparator", "memo.\x95\x5c", SjisLeadByte, "memo.bak"},
        BackupNameCase{"TrailByteBytewise", "memo.\x95\x5c", nullptr, "memo.\x95\x5c.bak"},
        BackupNameCase{"TwoByteDirectory", "\x95\x5c.d\\memo", SjisLeadByte,
                       "\x95\x5c.d\\memo.bak"},
        BackupNameCase{"TwoByteName", "d\\\x95\x5c.txt", SjisLeadByte, "d\\\x95\x5c.bak"},
        BackupNameCase{"LoneLeadByteAtTheEnd", "a.b\x95", SjisLeadByte, "a.bak"}),
    [](const auto& info) { return std::string(info.param.name); });

uint32_t Permissions(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The names in a directory, sorted: what a run left behind.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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

TEST_F(SameFile, EqualStringsReadTheSourceAndLeaveOnlyTheBackup) {
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 1);
  EXPECT_EQ(Zul_GetError(), 0);
  ExpectConvertedInPlace();
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a.bak", "a.txt"}));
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
}

TEST_F(SameFile, BackupAndNewTextKeepThePermissions) {
  ASSERT_EQ(::chmod(source_.c_str(), 0640), 0);
  WriteFile(dir_.File("a.bak"), "older backup");
  ASSERT_EQ(::chmod(dir_.File("a.bak").c_str(), 0666), 0);
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 1);
  ExpectConvertedInPlace();
  EXPECT_EQ(Permissions(dir_.File("a.bak")), 0640u);
  EXPECT_EQ(Permissions(source_), 0640u);
}

TEST_F(SameFile, LinksNamedLikeTheBackupAreReplacedNotFollowed) {
  const std::string victim = dir_.File("victim.txt");
  WriteFile(victim, "victim");
  fs::create_symlink(victim, dir_.File("a.bak"));
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 1);
  EXPECT_FALSE(fs::is_symlink(dir_.File("a.bak")));
  ExpectConvertedInPlace();
  EXPECT_EQ(ReadFile(victim), "victim");

  fs::remove(dir_.File("a.bak"));
  fs::create_hard_link(victim, dir_.File("a.bak"));
  SetLastWrite(source_, 1000000000);
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 1);
  ExpectConvertedInPlace();
  EXPECT_EQ(ReadFile(victim), "victim");
}

TEST_F(SameFile, SourceThroughASymbolicLinkIsReplacedWhereItIs) {
  fs::create_directory(dir_.File("real"));
  const std::string target = dir_.File("real/t.txt");
  fs::rename(source_, target);
  fs::create_symlink("real/t.txt", source_);
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(source_));
  EXPECT_EQ(fs::read_symlink(source_), "real/t.txt");
  ExpectConvertedInPlace();
  EXPECT_EQ(Names(dir_.File("real")), (std::vector<std::string>{"t.txt"}));
}

TEST_F(SameFile, SourceWithHardLinksIsRewrittenInPlace) {
  const std::string other = dir_.File("other.txt");
  fs::create_hard_link(source_, other);
  struct stat before;
  ASSERT_EQ(::stat(source_.c_str(), &before), 0);
  EXPECT_EQ(CopyConvert(other.c_str(), source_.c_str()), 1);
  EXPECT_EQ(ReadFile(dir_.File("other.bak")), "line 1\r\nline 2\r\n");
  struct stat after;
  ASSERT_EQ(::stat(source_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(ReadFile(other), "line 1\r\nline 2\r\n");
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a.txt", "other.bak", "other.txt"}));
}

TEST_F(SameFile, WithoutBackupNothingIsLeftBeside) {
  CallContext call;
  call.options.keepBackup = false;
  CallScope scope(call);
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 1);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(ReadFile(source_), "line 1\r\nline 2\r\n");

  // Several links: the old bytes go to the disk for the rewrite, and are removed after it.
  fs::create_hard_link(source_, dir_.File("b.txt"));
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 1);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ReadFile(dir_.File("b.txt")), "line 1\r\nline 2\r\n");
}

TEST_F(SameFile, ASourceBeingConvertedIsBusyAndUntouched) {
  int holder = ::open(source_.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultSourceBusy);
  EXPECT_EQ(CurrentDetails().file, FailedFile::Source);
  EXPECT_EQ(CurrentDetails().path, source_);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a.txt"}));
  ::close(holder);
}

TEST_F(SameFile, TheLockIsHeldForTheWholeConversion) {
  // A second conversion of the file started while the first is reading it.
  CallContext outer;
  CallScope scope(outer);
  int32_t second = 1;
  CallDetails secondDetails;
  int result = RunConversion(
      source_.c_str(), source_.c_str(), OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
        ForEachLine(pair, [&](const Byte* line, int32_t length) {
          if (second == 1)
            second = ConvertFile(source_.c_str(), source_.c_str(), 113, {}, &secondDetails);
          pair.out.Write(line, length);
        });
      });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(secondDetails.result, ResultSourceBusy);
  ExpectConvertedInPlace();
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a.bak", "a.txt"}));
}

TEST_F(SameFile, ABackupThatCannotBeMadeIsNamedAndNothingChanges) {
  fs::create_directory(dir_.File("a.bak"));
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultDestinationOpen);
  EXPECT_EQ(CurrentDetails().file, FailedFile::Backup);
  EXPECT_EQ(CurrentDetails().path, dir_.File("a.bak"));
  EXPECT_EQ(LastSystemError(), EISDIR);
  EXPECT_EQ(ReadFile(source_), "line 1\r\nline 2\r\n");
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a.bak", "a.txt"}));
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
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"keep.bak"}));
}

TEST(SameFileFailures, LongPathsHaveBackupsUpToThePathLimit) {
  TempDir dir;
  std::string source = dir.File("");
  source += std::string(252 - source.size(), 'n');  // beyond the old 251-byte limit
  WriteFile(source, "precious");
  EXPECT_EQ(CopyConvert(source.c_str(), source.c_str()), 1);
  EXPECT_EQ(ReadFile(source + ".bak"), "precious");

  MemoryIo io;
  io.pathLimit = 255;
  const std::string name(252, 'n');
  io.Add(name, "precious");
  ScopedIoBackend scope(io);
  EXPECT_EQ(CopyConvert(name.c_str(), name.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultSourceOpen);
  EXPECT_EQ(LastSystemError(), ENAMETOOLONG);
  EXPECT_EQ(io.files.size(), 1u);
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

// Conversion in place over memory: a failure at any step leaves the source as it was (its entry,
// bytes and lock) and no file but a complete backup beside it.
struct InPlaceFaultCase {
  const char* name;
  std::function<void(MemoryIo&)> arrange;
  int32_t code;
  FailedFile file;
  bool backupMade;
};

void PrintTo(const InPlaceFaultCase& c, std::ostream* os) {
  *os << c.name;
}

class InPlaceFaults : public ::testing::TestWithParam<InPlaceFaultCase> {};

TEST_P(InPlaceFaults, LeaveTheSourceAsItWas) {
  const InPlaceFaultCase& c = GetParam();
  MemoryIo io;
  io.Add("d", "").directory = true;
  MemoryIo::File& source = io.Add("d/a.txt", std::string(100000, 'x'));
  source.stamp.lastWrite = 42;
  source.mode = 0600;
  const uint64_t id = source.id;
  c.arrange(io);
  ScopedIoBackend scope(io);
  EXPECT_EQ(CopyConvert("d/a.txt", "d/a.txt"), 0);
  EXPECT_EQ(Zul_GetError(), c.code);
  EXPECT_EQ(CurrentDetails().file, c.file);
  EXPECT_EQ(io.files["d/a.txt"].id, id);
  EXPECT_TRUE(io.Bytes("d/a.txt") == std::string(100000, 'x'));
  EXPECT_EQ(io.files["d/a.txt"].locked, c.code == ResultSourceBusy);  // only the other holder's
  std::vector<std::string> names;
  for (const auto& [name, file] : io.files) names.push_back(name);
  if (c.backupMade) {
    EXPECT_EQ(names, (std::vector<std::string>{"d", "d/a.bak", "d/a.txt"}));
    EXPECT_TRUE(io.Bytes("d/a.bak") == std::string(100000, 'x'));
    EXPECT_EQ(io.files["d/a.bak"].stamp.lastWrite, 42);
    EXPECT_EQ(io.files["d/a.bak"].mode, 0600u);
  } else if (io.Has("d/a.bak")) {
    EXPECT_TRUE(io.files["d/a.bak"].directory || io.Bytes("d/a.bak") == "old backup");
  }
}

// Faults on the n-th file a conversion in place creates: 1 is the backup's, 2 the new text's.
std::function<void(MemoryIo&)> OnCreated(int n, std::function<void(MemoryIo::File&)> fault) {
  return [=](MemoryIo& io) {
    io.onCreate = [=, count = 0](const std::string&, MemoryIo::File& file) mutable {
      if (++count == n) fault(file);
    };
  };
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InPlaceFaults,
    ::testing::Values(
        InPlaceFaultCase{"Busy", [](MemoryIo& io) { io.files["d/a.txt"].locked = true; },
                         ResultSourceBusy, FailedFile::Source, false},
        InPlaceFaultCase{"ReadOnlySource", [](MemoryIo& io) { io.files["d/a.txt"].readOnly = true; },
                         ResultDestinationOpen, FailedFile::Destination, false},
        InPlaceFaultCase{"ReadingForTheBackup",
                         [](MemoryIo& io) { io.files["d/a.txt"].failReadAt = 70000; },
                         ResultSourceOpen, FailedFile::Source, false},
        InPlaceFaultCase{"WritingTheBackup",
                         OnCreated(1, [](MemoryIo::File& f) { f.failWriteAt = 65536; }),
                         ResultDestinationOpen, FailedFile::Backup, false},
        InPlaceFaultCase{"FlushingTheBackup",
                         OnCreated(1, [](MemoryIo::File& f) { f.failSync = true; }),
                         ResultDestinationOpen, FailedFile::Backup, false},
        InPlaceFaultCase{"BackupNameIsADirectory",
                         [](MemoryIo& io) { io.Add("d/a.bak", "").directory = true; },
                         ResultDestinationOpen, FailedFile::Backup, false},
        InPlaceFaultCase{"ReadingForTheConversion",
                         [](MemoryIo& io) {
                           io.files["d/a.txt"].failReadAt = 70000;
                           io.files["d/a.txt"].readFaultAfterRewinds = 1;
                         },
                         ResultSourceOpen, FailedFile::Source, true},
        InPlaceFaultCase{"WritingTheText",
                         OnCreated(2, [](MemoryIo::File& f) { f.failWriteAt = 100; }),
                         ResultDestinationOpen, FailedFile::Destination, true},
        InPlaceFaultCase{"FlushingTheText",
                         OnCreated(2, [](MemoryIo::File& f) { f.failSync = true; }),
                         ResultDestinationOpen, FailedFile::Destination, true},
        InPlaceFaultCase{"ClosingTheText",
                         OnCreated(2, [](MemoryIo::File& f) { f.failClose = true; }),
                         ResultDestinationOpen, FailedFile::Destination, true},
        InPlaceFaultCase{"OldBackupStaysWhenTheCopyFails",
                         [](MemoryIo& io) {
                           io.Add("d/a.bak", "old backup");
                           io.files["d/a.txt"].failReadAt = 10;
                         },
                         ResultSourceOpen, FailedFile::Source, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InPlaceMemory, SeveralLinksKeepTheFileAndANewFileReplacesOne) {
  MemoryIo io;
  io.Add("a.txt", "old\n").links = 2;
  io.Add("b.txt", "old\n");
  const uint64_t a = io.files["a.txt"].id, b = io.files["b.txt"].id;
  ScopedIoBackend scope(io);
  auto upper = [](const char* path) {
    return RunConversion(path, path, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
      ForEachLine(pair, [&](const Byte* line, int32_t length) {
        for (int32_t i = 0; i < length; ++i) pair.out.Put(static_cast<Byte>(std::toupper(line[i])));
      });
    });
  };
  EXPECT_EQ(upper("a.txt"), 1);
  EXPECT_EQ(upper("b.txt"), 1);
  EXPECT_EQ(io.Bytes("a.txt"), "OLD\n");
  EXPECT_EQ(io.Bytes("b.txt"), "OLD\n");
  EXPECT_EQ(io.files["a.txt"].id, a);  // rewritten in place
  EXPECT_NE(io.files["b.txt"].id, b);  // replaced by the new file
  EXPECT_EQ(io.Bytes("a.bak"), "old\n");
  EXPECT_EQ(io.Bytes("b.bak"), "old\n");
  EXPECT_EQ(io.files.size(), 4u);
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
