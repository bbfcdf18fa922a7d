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
  // The callback runs on the opened pair and passes the lines through unchanged, so in the tests
  // below a difference in bytes, times or names comes from opening and closing the pair, not from
  // a conversion. The 0 is the value returned on failure; the tests expect 1 on success.
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
    ForEachLine(pair, [&](const Byte* line, int32_t length) { pair.out.Write(line, length); });
  });
}

// The time in nanoseconds, following symbolic links. The cast comes before the multiplication so
// that it is done in 64 bits: 1000000000 s and 123456789 ns give 1000000000123456789, well inside
// int64_t.
int64_t LastWrite(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// UTIME_OMIT leaves the access time alone. The odd nanosecond part makes a time that was rounded
// to seconds or microseconds on its way to the backup fail the comparison. The ASSERT leaves only
// this helper, not the test that called it.
void SetLastWrite(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The count includes the descriptor the iterator itself holds on /proc/self/fd, so a result only
// has meaning compared with another result of this function.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Shift_JIS lead bytes, as the Japanese code page of Windows has them.
bool SjisLeadByte(unsigned char c) {
  // Bytes 0xA0 to 0xDF are left out because they are characters of one byte. 0x95 is in the first
  // range, so the 0x5C after it is taken as its trail byte and not as a backslash. The parameter
  // is unsigned, as a signed char of 0x95 would be negative and match neither range.
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// One path and the backup name it must give. A null isLeadByte asks for a bytewise scan, in which
// 0x5C is a separator wherever it stands; the two "memo." cases give the same path with and
// without the test and expect different names.
struct BackupNameCase {
  const char* name;
  const char* path;
  LeadByteTest isLeadByte;
  const char* backup;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const BackupNameCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupNames : public ::testing::TestWithParam<BackupNameCase> {};

// The rule is checked through both of its forms, the one returning a string and the one rewriting
// a buffer in place. The in-place form can lengthen the name, as from "noext" to "noext.bak", so
// the buffer must be larger than the path; 300 bytes leave ample room for these cases.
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

// lstat does not follow links, so for a symbolic link this gives the mode of the link. The mask
// 07777 keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission bits
// and drops the file type.
uint32_t Permissions(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The names in a directory, sorted: what a run left behind.
std::vector<std::string> Names(const fs::path& dir) {
  // Directory iteration has no defined order, hence the sort before the comparison with literal
  // lists. Comparing the whole list also catches a temporary file that a run failed to remove. The
  // iterator skips "." and "..".
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Starts its tests with a.txt holding two CRLF lines and a fixed old modification time, so that a
// backup with that time can be told from one stamped at the moment of the run.
class SameFile : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(source_, "line 1\r\nline 2\r\n");
    SetLastWrite(source_, 1000000000);
  }
  // Holds only for a copying conversion, where the old and the new text are equal, and only if the
  // source had the time set by SetUp just before the run. The source is read by its path, so a
  // symbolic link there is followed.
  void ExpectConvertedInPlace() {
    EXPECT_EQ(ReadFile(dir_.File("a.bak")), "line 1\r\nline 2\r\n");
    EXPECT_EQ(LastWrite(dir_.File("a.bak")), 1000000000LL * 1000000000 + 123456789);
    EXPECT_EQ(ReadFile(source_), "line 1\r\nline 2\r\n");
  }
  // Must stay declared before source_: members are initialised in order of declaration, and the
  // initialiser of source_ calls dir_.File.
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

  // The name now holds the first run's output, so the time that the second backup must carry is
  // set again. The same is needed before any further run that ExpectConvertedInPlace checks.
  SetLastWrite(source_, 1000000000);
  fs::create_symlink(source_, dir_.File("link.txt"));
  std::string link = dir_.File("link.txt");
  EXPECT_EQ(CopyConvert(source_.c_str(), link.c_str()), 1);
  ExpectConvertedInPlace();
}

TEST_F(SameFile, BackupAndNewTextKeepThePermissions) {
  ASSERT_EQ(::chmod(source_.c_str(), 0640), 0);
  WriteFile(dir_.File("a.bak"), "older backup");
  // The older backup gets wider permissions than the source. If the run wrote into that file
  // instead of replacing it, 0666 would survive and the check for 0640 would fail.
  ASSERT_EQ(::chmod(dir_.File("a.bak").c_str(), 0666), 0);
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 1);
  ExpectConvertedInPlace();
  EXPECT_EQ(Permissions(dir_.File("a.bak")), 0640u);
  EXPECT_EQ(Permissions(source_), 0640u);
}

// Writing through a.bak would change the victim, both when the name is a symbolic link and when it
// is a hard link. The run must give the name to another file instead, which also brings the
// victim's link count from 2 back to 1.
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
  EXPECT_EQ(fs::hard_link_count(victim), 1u);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a.bak", "a.txt", "victim.txt"}));
}

// The word struct is required in the return type, because the function stat hides the type of the
// same name. Links are not followed, so the inode and link count belong to the name itself.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Where the file system has hard links, the backup is the old file itself: its bytes, time and
// permissions without a copy, and the source's name goes to a new file.
TEST_F(SameFile, TheBackupIsTheOldFileItself) {
  ASSERT_EQ(::chmod(source_.c_str(), 0604), 0);
  const struct stat before = StatOf(source_);
  EXPECT_EQ(CopyConvert(source_.c_str(), source_.c_str()), 1);
  ExpectConvertedInPlace();
  const struct stat backup = StatOf(dir_.File("a.bak"));
  // An equal inode is what tells a link from a copy, as the bytes, time and mode would match in
  // both cases. One remaining link shows that the source's name has moved to the new text and that
  // no temporary name still holds the old file.
  EXPECT_EQ(backup.st_ino, before.st_ino);
  EXPECT_EQ(backup.st_nlink, 1u);
  EXPECT_EQ(backup.st_mode & 07777, 0604u);
  EXPECT_NE(StatOf(source_).st_ino, before.st_ino);
  EXPECT_EQ(Permissions(source_), 0604u);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a.bak", "a.txt"}));
}

// A run stopped between its two renames leaves the backup as the source's other name. The next run
// keeps that file as the backup and gives the source its new text; with a third name the backup
// would change with the source, and the run refuses.
TEST_F(SameFile, ABackupThatIsTheSourcesOtherNameStaysTheBackup) {
  fs::create_hard_link(source_, dir_.File("a.bak"));
  const struct stat before = StatOf(source_);
  // Upper-casing makes the new text differ from the old. With a plain copy, a run that changed the
  // backup along with the source would go unnoticed.
  const auto upper = [](const char* path) {
    return RunConversion(path, path, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
      ForEachLine(pair, [&](const Byte* line, int32_t length) {
        for (int32_t i = 0; i < length; ++i) pair.out.Put(static_cast<Byte>(std::toupper(line[i])));
      });
    });
  };
  EXPECT_EQ(upper(source_.c_str()), 1);
  EXPECT_EQ(ReadFile(source_), "LINE 1\r\nLINE 2\r\n");
  EXPECT_EQ(ReadFile(dir_.File("a.bak")), "line 1\r\nline 2\r\n");
  EXPECT_EQ(LastWrite(dir_.File("a.bak")), 1000000000LL * 1000000000 + 123456789);
  EXPECT_EQ(StatOf(dir_.File("a.bak")).st_ino, before.st_ino);
  EXPECT_EQ(StatOf(dir_.File("a.bak")).st_nlink, 1u);
  EXPECT_EQ(StatOf(source_).st_nlink, 1u);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a.bak", "a.txt"}));

  // After the first run the two names hold separate files, so the shared state is built again, now
  // with c.txt as a third name. The count of 3 checked at the end shows that the refused run
  // dropped none of the names.
  fs::remove(dir_.File("a.bak"));
  fs::create_hard_link(source_, dir_.File("a.bak"));
  fs::create_hard_link(source_, dir_.File("c.txt"));
  EXPECT_EQ(upper(source_.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultDestinationOpen);
  EXPECT_EQ(CurrentDetails().file, FailedFile::Backup);
  EXPECT_EQ(LastSystemError(), EEXIST);
  EXPECT_EQ(StatOf(source_).st_nlink, 3u);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a.bak", "a.txt", "c.txt"}));
}

// The platform's files, with hard links refused as a file system without them refuses them.
class RefusingLinks final : public IoBackend {
 public:
  explicit RefusingLinks(int error) : error_(error) {}
  // Counts the attempts to link. The test expects exactly 1, so a refusal must lead to the copy
  // without a second try.
  int refused = 0;

  // Fails without touching the disk and reports the error given at construction. The other
  // operations go to the platform's backend, so the conversion otherwise works on real files.
  bool Link(const char*, const char*, int& error) override {
    ++refused;
    error = error_;
    return false;
  }
  std::unique_ptr<FileHandle> OpenRead(const char* path, int& error) override {
    return io_.OpenRead(path, error);
  }
  std::unique_ptr<FileHandle> OpenWrite(const char* path, int& error) override {
    return io_.OpenWrite(path, error);
  }
  std::unique_ptr<FileHandle> OpenUpdate(const char* path, int& error) override {
    return io_.OpenUpdate(path, error);
  }
  std::unique_ptr<FileHandle> CreateNew(const char* path, int& error) override {
    return io_.CreateNew(path, error);
  }
  bool Rename(const char* from, const char* to, int& error) override {
    return io_.Rename(from, to, error);
  }
  void SyncDirectoryOf(const char* path) override { io_.SyncDirectoryOf(path); }
  bool Remove(const char* path, int& error) override { return io_.Remove(path, error); }
  bool RealPath(const char* path, std::string& real, int& error) override {
    return io_.RealPath(path, real, error);
  }
  bool PathInfo(const char* path, FileInfo& info, int& error) override {
    return io_.PathInfo(path, info, error);
  }
  size_t PathLimit() const override { return io_.PathLimit(); }
  FileHandle& StandardInput() override { return io_.StandardInput(); }
  FileHandle& StandardOutput() override { return io_.StandardOutput(); }
  bool SameFile(const char* first, const char* second) override {
    return io_.SameFile(first, second);
  }
  bool ReadStamp(const char* path, FileStamp& stamp, int& error) override {
    return io_.ReadStamp(path, stamp, error);
  }
  bool WriteStamp(const char* path, const FileStamp& stamp, int& error) override {
    return io_.WriteStamp(path, stamp, error);
  }

 private:
  // Bound directly to the platform's backend, so the forwarding calls reach the real files while
  // this object is the one installed by ScopedIoBackend.
  IoBackend& io_ = PlatformIo();
  int error_;
};

// The parameter is the errno value that Link reports.
class LinkRefused : public ::testing::TestWithParam<int> {};

// Whatever the file system says to a hard link, the old bytes are copied instead, with the
// source's time and permissions, and a link at the backup's name is still replaced.
TEST_P(LinkRefused, TheOldBytesAreCopied) {
  TempDir dir;
  const std::string source = dir.File("a.txt");
  WriteFile(source, "line 1\r\nline 2\r\n");
  SetLastWrite(source, 1000000000);
  ASSERT_EQ(::chmod(source.c_str(), 0604), 0);
  const std::string victim = dir.File("victim.txt");
  WriteFile(victim, "victim");
  fs::create_symlink(victim, dir.File("a.bak"));
  const struct stat before = StatOf(source);
  RefusingLinks io(GetParam());
  {
    // The inner block ends the scope right after the conversion, so the refusing backend serves
    // this one call and the checks below look at the real files.
    ScopedIoBackend scope(io);
    EXPECT_EQ(CopyConvert(source.c_str(), source.c_str()), 1);
  }
  EXPECT_EQ(Zul_GetError(), 0);
  EXPECT_EQ(io.refused, 1);
  EXPECT_EQ(ReadFile(dir.File("a.bak")), "line 1\r\nline 2\r\n");
  EXPECT_EQ(LastWrite(dir.File("a.bak")), 1000000000LL * 1000000000 + 123456789);
  EXPECT_EQ(Permissions(dir.File("a.bak")), 0604u);
  // A different inode proves the copy, the reverse of the check made where links work. Time and
  // mode therefore had to be carried over explicitly, since a new file does not inherit them.
  EXPECT_NE(StatOf(dir.File("a.bak")).st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(source), "line 1\r\nline 2\r\n");
  EXPECT_EQ(ReadFile(victim), "victim");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.bak", "a.txt", "victim.txt"}));
}

// The list mixes errors that mean links are unsupported with EMLINK and EIO, which do not. The
// fallback to copying must not depend on recognising the error.
INSTANTIATE_TEST_SUITE_P(Errors, LinkRefused, ::testing::Values(EPERM, EXDEV, ENOTSUP, EMLINK, EIO),
                         [](const auto& info) {
                           // The suffixes become part of the test names, where GoogleTest allows
                           // only letters, digits and underscores and requires them to be unique.
                           // A new value in the list needs its own case, or it shares the
                           // default's name.
                           switch (info.param) {
                             case EPERM:
                               return std::string("NotPermitted");
                             case EXDEV:
                               return std::string("OtherDevice");
                             case ENOTSUP:
                               return std::string("NotSupported");
                             case EMLINK:
                               return std::string("TooManyLinks");
                             default:
                               return std::string("InputOutput");
                           }
                         });

// The source becomes a relative link into real/. The backup takes its name from the path given, so
// a.bak lies beside the link, while the new text replaces real/t.txt. Renaming the file keeps its
// modification time, so the time set in SetUp still holds for the backup.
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
  // The two arguments differ but are names of one inode, so this counts as a conversion in place.
  // The backup is named after the source argument, giving other.bak and not a.bak. Replacing one
  // name by a rename would split the pair, so the inode and the count of 2 must both survive.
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
  // The option reaches RunConversion through the context made current by CallScope, and it applies
  // to both conversions in this test.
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
  // A flock lock belongs to the open file description, so one taken here conflicts with the
  // conversion's own open of the file even within a single process. LOCK_NB makes the setup fail
  // at once instead of waiting.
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
  // Starts at 1 so that the nested call is made on the first line: it fails and sets this to 0,
  // and the second line then skips it. A nested call that succeeded would leave 1 and fail the
  // check after the run.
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
  // A file cannot be renamed over a directory, which is where EISDIR comes from. The unchanged
  // list of names shows that the unfinished backup was cleaned up as well.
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
  // The source is opened before a backup is made, so a missing source leaves no trace of one.
  EXPECT_FALSE(fs::exists(dir_.File("A.bak")));
  EXPECT_EQ(ReadFile(source_), "line 1\r\nline 2\r\n");
}

TEST(SameFileFailures, BackupThatWouldBeTheSourceIsRefused) {
  TempDir dir;
  std::string source = dir.File("keep.bak");
  WriteFile(source, "precious");
  // Replacing the extension of keep.bak gives keep.bak again, so the backup would have the
  // source's own name. The run has to refuse before it moves or writes anything.
  EXPECT_EQ(CopyConvert(source.c_str(), source.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultDestinationOpen);
  EXPECT_EQ(ReadFile(source), "precious");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"keep.bak"}));
}

TEST(SameFileFailures, LongPathsHaveBackupsUpToThePathLimit) {
  TempDir dir;
  std::string source = dir.File("");
  // Pads the whole path to 252 bytes, so the backup's path is 256 bytes long. The directory's path
  // must itself be shorter than 252 bytes, or the unsigned subtraction wraps around.
  source += std::string(252 - source.size(), 'n');  // beyond the old 251-byte limit
  WriteFile(source, "precious");
  EXPECT_EQ(CopyConvert(source.c_str(), source.c_str()), 1);
  EXPECT_EQ(ReadFile(source + ".bak"), "precious");

  MemoryIo io;
  // The name of 252 bytes fits this limit, but with ".bak" it has 256 and is one too long. The
  // conversion must fail before creating anything, which the single remaining file confirms.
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

  // Counted just before the failing call, so that a source left open when the destination cannot
  // be opened shows as one descriptor more.
  int before = OpenDescriptors();
  EXPECT_EQ(CopyConvert(source.c_str(), inMissingDir.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultDestinationOpen);
  EXPECT_EQ(OpenDescriptors(), before);  // the source is not held open

  // Linux lets a directory be opened for reading and fails only when it is read, so this case must
  // end as a source failure even though the open call can succeed.
  EXPECT_EQ(CopyConvert(dir.path().c_str(), out.c_str()), 0);
  EXPECT_EQ(Zul_GetError(), ResultSourceOpen);
}

TEST(PairFailures, FullDiskIsAFailure) {
  // Writes to this device fail with ENOSPC. Such a small output may stay in the stream's buffer
  // until the final flush, so an error that appears only then must still become the result.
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
    // Byte offsets at which the read or the write fails, with -1 for no fault. An offset of 100
    // lies inside the 1000 bytes, so the fault meets a transfer already under way.
    int64_t readAt, writeAt;
    bool failClose;
    int32_t code;
  } cases[] = {{"read", 100, -1, false, ResultSourceOpen},
               {"write", -1, 100, false, ResultDestinationOpen},
               {"close", -1, -1, true, ResultDestinationOpen}};
  for (const auto& c : cases) {
    MemoryIo io;
    io.Add("in", std::string(1000, 'x')).failReadAt = c.readAt;
    // The destination is added beforehand because its faults are attached to an existing entry.
    io.Add("out", "").failWriteAt = c.writeAt;
    io.files["out"].failClose = c.failClose;
    ScopedIoBackend scope(io);
    EXPECT_EQ(CopyConvert("in", "out"), 0) << c.name;
    EXPECT_EQ(Zul_GetError(), c.code) << c.name;
  }
}

// Conversion in place over memory: a failure at any step leaves the source as it was (its entry,
// bytes, lock and one name) and no file but a complete backup beside it (or the old one).
struct InPlaceFaultCase {
  const char* name;
  // Runs when the source is in place and before the conversion starts, so it can change the
  // source, add an old backup or set faults on files yet to be created.
  std::function<void(MemoryIo&)> arrange;
  int32_t code;
  FailedFile file;
  // True if a complete new backup must remain after the failure. False also covers the linked
  // cases, where the backup's new name is taken back and the old backup stays.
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
  // The size exceeds the fault offsets 65536 and 70000, so those faults strike when a good part of
  // the file has already been read or written.
  MemoryIo::File& source = io.Add("d/a.txt", std::string(100000, 'x'));
  source.stamp.lastWrite = 42;
  source.mode = 0600;
  const uint64_t id = source.id;
  c.arrange(io);
  ScopedIoBackend scope(io);
  EXPECT_EQ(CopyConvert("d/a.txt", "d/a.txt"), 0);
  EXPECT_EQ(Zul_GetError(), c.code);
  EXPECT_EQ(CurrentDetails().file, c.file);
  // The same id shows that the source's name never went to another file; equal bytes alone could
  // not, since the converter only copies.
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
  } else {
    if (io.Has("d/a.bak")) {
      EXPECT_TRUE(io.files["d/a.bak"].directory || io.Bytes("d/a.bak") == "old backup");
    }
    // With no new backup, a.bak may be absent, an old file or a directory. It is checked above and
    // taken out here, so that one list serves these cases and still reveals leftover temporary
    // files.
    names.erase(std::remove(names.begin(), names.end(), "d/a.bak"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"d", "d/a.txt"}));
  }
  // In the linked cases the source had a second name for a while; a count of 1 shows that it was
  // removed after the failure.
  EXPECT_EQ(io.files["d/a.txt"].links, 1);
}

// Faults on the n-th file a conversion in place creates: 1 is the backup's, 2 the new text's.
std::function<void(MemoryIo&)> OnCreated(int n, std::function<void(MemoryIo::File&)> fault) {
  // The counter lives in the innermost lambda, which is mutable so that it keeps its value between
  // creations. With n = 2 the first file passes untouched and the second gets the fault; later
  // ones pass again.
  return [=](MemoryIo& io) {
    io.onCreate = [=, count = 0](const std::string&, MemoryIo::File& file) mutable {
      if (++count == n) fault(file);
    };
  };
}

// The backup as the source's second name, with an old backup there: `fault` then meets the new
// text (the one file made) or the conversion, after that name was made.
std::function<void(MemoryIo&)> Linked(std::function<void(MemoryIo&)> fault) {
  // A linkError of 0 lets the link succeed, so no file is created for the backup. The new text is
  // then the first file created, and OnCreated(1, ...) strikes here what OnCreated(2, ...) strikes
  // when the backup is copied.
  return [=](MemoryIo& io) {
    io.linkError = 0;
    io.Add("d/a.bak", "old backup");
    fault(io);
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
                           // When the backup is a copy, the source is read twice: once for the
                           // backup, then from the start again for the conversion. The fault waits
                           // for one rewind, so the backup is complete and only the second pass
                           // fails. The linked case below needs no such delay, as its source is
                           // read only once.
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
        InPlaceFaultCase{"LinkedThenReadingForTheConversion", Linked([](MemoryIo& io) {
                           io.files["d/a.txt"].failReadAt = 70000;
                         }),
                         ResultSourceOpen, FailedFile::Source, false},
        InPlaceFaultCase{"LinkedThenWritingTheText",
                         Linked(OnCreated(1, [](MemoryIo::File& f) { f.failWriteAt = 100; })),
                         ResultDestinationOpen, FailedFile::Destination, false},
        InPlaceFaultCase{"LinkedThenFlushingTheText",
                         Linked(OnCreated(1, [](MemoryIo::File& f) { f.failSync = true; })),
                         ResultDestinationOpen, FailedFile::Destination, false},
        InPlaceFaultCase{"LinkedThenBackupNameIsADirectory", Linked([](MemoryIo& io) {
                           // Linked has already put an old backup file at this name, so it is
                           // removed before the directory takes its place.
                           io.files.erase("d/a.bak");
                           io.Add("d/a.bak", "").directory = true;
                         }),
                         ResultDestinationOpen, FailedFile::Backup, false},
        InPlaceFaultCase{"OldBackupStaysWhenTheCopyFails",
                         [](MemoryIo& io) {
                           // The copy stops at byte 10 of 100000. The old backup survives because
                           // the copy is written under another name and takes over a.bak only when
                           // finished.
                           io.Add("d/a.bak", "old backup");
                           io.files["d/a.txt"].failReadAt = 10;
                         },
                         ResultSourceOpen, FailedFile::Source, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The steps that reach the disk, with the new names (".morvane-....tmp") shown as "new N" in the
// order they first appear and file ids as the name that holds them at the end.
std::vector<std::string> DiskSteps(const MemoryIo& io) {
  std::vector<std::string> names;
  std::vector<std::string> steps;
  for (std::string step : io.steps) {
    // A step can hold more than one temporary name, so the search goes on after a replacement. It
    // resumes at the same position, where "new N" now stands and cannot match again. The names are
    // expected to end in ".tmp", whose four characters are included in the part replaced.
    for (size_t at = step.find(".morvane-"); at != std::string::npos;
         at = step.find(".morvane-", at)) {
      const size_t end = step.find(".tmp", at) + 4;
      const std::string name = step.substr(at, end - at);
      auto it = std::find(names.begin(), names.end(), name);
      if (it == names.end()) it = names.insert(names.end(), name);
      step.replace(at, end - at, "new " + std::to_string(it - names.begin() + 1));
    }
    // A file's flush is recorded as "sync " and its id, so the number starts at position 5. If
    // d/a.bak holds id 7 at the end, "sync 7" becomes "sync d/a.bak", whatever name the file had
    // when it was flushed. Directory flushes carry a path and stay as they are.
    if (step.rfind("sync ", 0) == 0 && step.find("directory") == std::string::npos) {
      const uint64_t id = std::stoull(step.substr(5));
      for (const auto& [name, file] : io.files)
        if (file.id == id) step = "sync " + name;
    }
    steps.push_back(step);
  }
  return steps;
}

// What must be on the disk before what: the old bytes before any name of them moves, the backup's
// name before the source's name goes to the new text, which is itself flushed first.
TEST(InPlaceMemory, EachStepReachesTheDiskInItsOrder) {
  // Files are shown by their final names. In the linked run "sync d/a.bak" is therefore the flush
  // of the old source file, and "new 1" is its second name. In the copied run "new 1" is the copy,
  // which takes the backup's name before the new text is flushed. "new 2" is the new text in both.
  struct Case {
    const char* name;
    int linkError;
    std::vector<std::string> steps;
  } cases[] = {
      {"linked",
       0,
       {"link d/a.txt d/new 1", "sync d/a.bak", "sync d/a.txt", "rename d/new 1 d/a.bak",
        "sync directory d", "rename d/new 2 d/a.txt"}},
      {"copied",
       EXDEV,
       {"sync d/a.bak", "rename d/new 1 d/a.bak", "sync d/a.txt", "sync directory d",
        "rename d/new 2 d/a.txt"}},
  };
  for (const Case& c : cases) {
    MemoryIo io;
    io.linkError = c.linkError;
    io.Add("d", "").directory = true;
    MemoryIo::File& source = io.Add("d/a.txt", "old\n");
    source.stamp.lastWrite = 42;
    source.mode = 0640;
    const uint64_t id = source.id;
    ScopedIoBackend scope(io);
    EXPECT_EQ(CopyConvert("d/a.txt", "d/a.txt"), 1) << c.name;
    EXPECT_EQ(DiskSteps(io), c.steps) << c.name;
    EXPECT_EQ(io.Bytes("d/a.bak"), "old\n") << c.name;
    EXPECT_EQ(io.files["d/a.bak"].stamp.lastWrite, 42) << c.name;
    EXPECT_EQ(io.files["d/a.bak"].mode, 0640u) << c.name;
    // The backup has the source's old id exactly when linking worked: equal for the linked case,
    // different for the copied one.
    EXPECT_EQ(io.files["d/a.bak"].id == id, c.linkError == 0) << c.name;
    EXPECT_EQ(io.files["d/a.bak"].links, 1) << c.name;
    EXPECT_EQ(io.files["d/a.txt"].mode, 0640u) << c.name;
    // The directory, the source and the backup; a temporary name left behind would make it four.
    EXPECT_EQ(io.files.size(), 3u) << c.name;
  }
}

TEST(InPlaceMemory, SeveralLinksKeepTheFileAndANewFileReplacesOne) {
  MemoryIo io;
  // The link count is set by hand, and in memory a.txt and b.txt remain separate files. Rewriting
  // a.txt therefore does not change b.txt, which is converted on its own as a file with one name.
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
  // An empty string and a null pointer both select the standard stream, and the calls here use
  // each of them on either side.
  EXPECT_EQ(CopyConvert("", nullptr), 1);
  EXPECT_EQ(CopyConvert(nullptr, ""), 1);  // standard input is at its end now
  io.Add("in", "two\n");
  EXPECT_EQ(CopyConvert("in", ""), 1);
  // The second call found no input and added nothing, yet succeeded. The output of the three calls
  // is joined, so ending a call neither closes standard output for the next one nor empties it.
  EXPECT_EQ(io.Bytes("<stdout>"), "one\ntwo\n");
}

}  // namespace
}  // namespace morvane
