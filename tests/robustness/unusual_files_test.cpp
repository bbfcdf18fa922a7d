// Real files of every kind as source or destination, for every mode: a directory, a named pipe
// (with a writer or reader thread on its other end), a read-only file, and paths with spaces and
// non-ASCII bytes, and a conversion in place through links. Each works, giving the bytes of the
// conversion over memory, or fails cleanly with the row's failure value and code, touching nothing.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "robustness/conversions.h"
#include "support/utf8_inputs.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;

class SpecialFiles : public EveryRow {
 protected:
  void SetUp() override {
    EveryRow::SetUp();
    input_ = InputFor(GetParam().mode, RichText(400));
    std::signal(SIGPIPE, SIG_IGN);  // a pipe whose other end has gone fails a write instead
  }
  void ExpectFailure(const Outcome& o, int32_t code, const char* what) {
    EXPECT_EQ(o.result, GetParam().failValue) << what;
    EXPECT_EQ(o.code, code) << what;
  }
  TempDir dir_;
  std::string input_;  // some 20 KB, more than a pipe's buffer holds at once
};

Outcome Convert(int32_t mode, const std::string& source, const std::string& destination) {
  Outcome o;
  o.result = Zul_TxCvt(source.c_str(), destination.c_str(), mode);
  o.code = Zul_GetError();
  return o;
}

void MakeFifo(const std::string& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// Writes `bytes` into the named pipe once a reader has opened it; gives up when `stop` is set
// before any reader came.
void FeedPipe(const std::string& path, const std::string& bytes, const std::atomic<bool>& stop) {
  int fd = -1;
  while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
    if (errno != ENXIO || stop) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the reader has gone
    at += static_cast<size_t>(n);
  }
  ::close(fd);
}

// Collects what is written into a named pipe opened (without waiting) by `fd`, until `done` is
// set and no writer holds the pipe any more.
std::string DrainPipe(int fd, const std::atomic<bool>& done) {
  std::string bytes;
  char block[4096];
  for (;;) {
    // Taken before the read: an end of file read after the converter returned is the real end,
    // while one read before it may have come before the converter opened the pipe.
    const bool returned = done;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 10);
    ssize_t n = ::read(fd, block, sizeof block);
    if (n > 0) {
      bytes.append(block, static_cast<size_t>(n));
    } else if (n == 0) {
      if (returned) break;  // the converter has returned and closed its end
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return bytes;
}

TEST_P(SpecialFiles, DirectoryAsSourceOrDestinationFails) {
  const std::string file = dir_.File("in.txt");
  WriteFile(file, input_);
  ExpectFailure(Convert(GetParam().mode, dir_.path().string(), dir_.File("out.txt")),
                ResultSourceOpen, "directory source");
  EXPECT_FALSE(fs::exists(dir_.File("out.txt")));
  const std::string sub = dir_.File("sub");
  fs::create_directory(sub);
  ExpectFailure(Convert(GetParam().mode, file, sub), ResultDestinationOpen,
                "directory destination");
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_EQ(ReadFile(file), input_);
}

TEST_P(SpecialFiles, NamedPipeAsSource) {
  const ModeRow& row = GetParam();
  const std::string fifo = dir_.File("in.fifo");
  const std::string out = dir_.File("out.txt");
  MakeFifo(fifo);
  std::atomic<bool> stop{false};
  std::thread writer(FeedPipe, fifo, input_, std::cref(stop));
  Outcome o = Convert(row.mode, fifo, out);
  stop = true;
  writer.join();
  ASSERT_EQ(o.result, 1);
  EXPECT_EQ(o.code, ResultOk);
  EXPECT_TRUE(ReadFile(out) == RunInMemory(row.mode, input_, fifo, out).output);
}

TEST_P(SpecialFiles, NamedPipeAsDestination) {
  const ModeRow& row = GetParam();
  const std::string in = dir_.File("in.txt");
  const std::string fifo = dir_.File("out.fifo");
  WriteFile(in, input_);
  MakeFifo(fifo);
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  std::string received;
  std::thread reader([&] { received = DrainPipe(fd, done); });
  Outcome o = Convert(row.mode, in, fifo);
  done = true;
  reader.join();
  ::close(fd);
  ASSERT_EQ(o.result, 1);
  EXPECT_EQ(o.code, ResultOk);
  EXPECT_TRUE(received == RunInMemory(row.mode, input_, in, fifo).output);
}

TEST_P(SpecialFiles, ReadOnlyDestinationFailsOrIsWritten) {
  const ModeRow& row = GetParam();
  const std::string in = dir_.File("in.txt");
  const std::string out = dir_.File("out.txt");
  WriteFile(in, input_);
  WriteFile(out, "keep");
  fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Outcome o = Convert(row.mode, in, out);
  if (::access(out.c_str(), W_OK) == 0) {
    // A privileged user writes a read-only file; then the conversion must be whole.
    EXPECT_EQ(o.result, 1);
    EXPECT_TRUE(ReadFile(out) == RunInMemory(row.mode, input_, in, out).output);
  } else {
    ExpectFailure(o, ResultDestinationOpen, "read-only destination");
    EXPECT_EQ(ReadFile(out), "keep");
  }
}

TEST_P(SpecialFiles, PathsWithSpacesAndNonAsciiBytes) {
  const ModeRow& row = GetParam();
  // A directory and files named in UTF-8, in Shift_JIS and with a byte that is neither.
  const std::string sub = dir_.File("dir with spaces \xe6\x97\xa5\xe6\x9c\xac");
  fs::create_directory(sub);
  const std::string in = sub + "/\x93\xfa\x96{ source \xff.txt";
  const std::string out = sub + "/\xe5\x87\xba\xe5\x8a\x9b out.txt";
  Outcome o = RunOnDisk(row.mode, input_, in, out);
  ASSERT_EQ(o.result, 1);
  EXPECT_TRUE(o.output == RunInMemory(row.mode, input_, in, out).output);

  // The same file as source and destination: converted in place, the backup beside it.
  Outcome inPlace = RunOnDisk(row.mode, input_, in, in);
  ASSERT_EQ(inPlace.result, 1);
  EXPECT_TRUE(inPlace.output == RunInMemory(row.mode, input_, in, in).output);
  EXPECT_EQ(ReadFile(sub + "/\x93\xfa\x96{ source \xff.bak"), input_);
}

TEST_P(SpecialFiles, InPlaceThroughLinksWithPrivatePermissions) {
  const ModeRow& row = GetParam();
  // The source is reached through a symbolic link, is readable by its owner only, and the
  // backup's name is a link to a file that must not be written.
  fs::create_directory(dir_.File("real"));
  const std::string target = dir_.File("real/t.txt");
  const std::string link = dir_.File("t.txt");
  const std::string victim = dir_.File("victim.txt");
  WriteFile(target, input_);
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  fs::create_symlink("real/t.txt", link);
  WriteFile(victim, "victim");
  fs::create_symlink("victim.txt", dir_.File("t.bak"));
  const Outcome o = Convert(row.mode, link, link);
  ASSERT_EQ(o.result, 1);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(ReadFile(target) == RunInMemory(row.mode, input_, link, link).output);
  EXPECT_FALSE(fs::is_symlink(dir_.File("t.bak")));
  EXPECT_TRUE(ReadFile(dir_.File("t.bak")) == input_);
  EXPECT_EQ(ReadFile(victim), "victim");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(dir_.File("t.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  size_t names = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_.path())) ++names;
  EXPECT_EQ(names, 4u);  // real, t.txt, t.bak, victim.txt: no new file left behind
}

INSTANTIATE_TEST_SUITE_P(Table, SpecialFiles,
                         ::testing::ValuesIn(ModeTable().begin(), ModeTable().end()), RowName);

}  // namespace
}  // namespace morvane::test
