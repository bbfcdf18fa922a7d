// The progress line: its text, and that it is drawn on a terminal (a pseudo-terminal here) only
// when the work runs past half a second, never with --quiet or when standard error is a file.
// A named pipe holds a conversion back for as long as a test needs.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "progress.h"
#include "support/bytes.h"
#include "tool_run.h"

namespace morvane {
namespace {

using cli::ProgressCounts;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct LineCase {
  const char* name;
  ProgressCounts counts;
  const char* line;
};

class ProgressText : public testing::TestWithParam<LineCase> {};

TEST_P(ProgressText, SaysWhatIsDoneAndWhatIsLeft) {
  EXPECT_EQ(cli::ProgressLine(GetParam().counts), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressText,
    testing::Values(LineCase{"ManyFiles",
                             {37, 2000, 5200000, 195300000, 2.0, false},
                             "37 of 2000 files, 5.2 of 195.3 MB, 2.6 MB/s, 1:13 left"},
                    LineCase{"OneFile",
                             {0, 0, 500000, 2000000, 1.0, false},
                             "0.5 of 2.0 MB, 500.0 kB/s, 0:03 left"},
                    LineCase{"SizeUnknown", {0, 0, 1234, 0, 0.5, false}, "1.2 kB, 2.5 kB/s"},
                    LineCase{"NothingReadYet",
                             {0, 3, 0, 900, 0.6, false},
                             "0 of 3 files, 0 of 900 bytes, 0 bytes/s"},
                    LineCase{"Hours",
                             {1, 9, 1000000, 4000000000, 1.0, false},
                             "1 of 9 files, 0.0 of 4.0 GB, 1.0 MB/s, 1:06:39 left"},
                    LineCase{"Finished",
                             {2000, 2000, 195300000, 195300000, 4.0, true},
                             "2000 of 2000 files, 195.3 of 195.3 MB, 48.8 MB/s, took 0:04"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The tool with a pseudo-terminal as its standard streams.
class TerminalRun {
 public:
  TerminalRun(const TempDir& dir, const std::vector<std::string>& args) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 120;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      std::vector<char*> argv{const_cast<char*>("morvane")};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(MORVANE_CLI_PATH, argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0; }

  // Reads until the output holds `text`; false when the tool ends or 30 seconds pass first.
  bool WaitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) return false;
    }
    return true;
  }

  // Reads to the end of the output; returns the exit status.
  int Finish() {
    while (ReadSome(30000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    finished_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  // False at the end of the output (the terminal's other side is closed).
  bool ReadSome(int milliseconds) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) return true;
    char buffer[4096];
    ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;
    output_.append(buffer, static_cast<size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool finished_ = false;
  std::string output_;
};

// A named pipe that holds back the conversion reading it until Release.
class SlowFile {
 public:
  SlowFile(const TempDir& dir, const std::string& name) : path_(dir.File(name)) {
    mkfifo(path_.c_str(), 0600);
  }
  void Release(const std::string& bytes) {
    int fd = open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (size_t at = 0; at < bytes.size();) {
      ssize_t written = write(fd, bytes.data() + at, bytes.size() - at);
      ASSERT_GT(written, 0);
      at += static_cast<size_t>(written);
    }
    close(fd);
  }
  // Opens the pipe and writes `bytes`, leaving it open: the reader waits for more.
  int Begin(const std::string& bytes) {
    int fd = open(path_.c_str(), O_WRONLY);
    if (fd >= 0 && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      close(fd);
      return -1;
    }
    return fd;
  }

 private:
  std::string path_;
};

TEST(Progress, ManyFilesPastHalfASecondShowFilesAndBytes) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "a\r\nb\r\n");
  SlowFile slow(dir, "slow.txt");
  TerminalRun run(dir,
                  {"111", "-j", "1", "--output-dir", "out", "a.txt", "missing.txt", "slow.txt"});
  ASSERT_TRUE(run.started());
  // The failure is a line of its own; then, with the third file held back, the progress line.
  EXPECT_TRUE(
      run.WaitFor("morvane: cannot open source 'missing.txt': No such file or "
                  "directory\r\n"))
      << run.output();
  EXPECT_TRUE(run.WaitFor("\r2 of 3 files, 6 of 6 bytes, ")) << run.output();
  slow.Release("c\r\n");
  EXPECT_EQ(run.Finish(), 1);
  EXPECT_NE(run.output().find("\r3 of 3 files, 6 of 6 bytes, "), std::string::npos) << run.output();
  size_t last = run.output().rfind("\r3 of 3 files");
  EXPECT_NE(run.output().find(", took 0:0", last), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("\r\nmorvane: 2 converted, 1 failed\r\n", last), std::string::npos)
      << run.output();
  EXPECT_EQ(ReadFile(dir.File("out/slow.txt")), "c\n");
}

TEST(Progress, OneFileShowsTheBytesRead) {
  TempDir dir;
  SlowFile slow(dir, "big.txt");
  TerminalRun run(dir, {"111", "big.txt", "out.txt"});
  ASSERT_TRUE(run.started());
  int pipe = slow.Begin(std::string(100000, 'x'));
  ASSERT_GE(pipe, 0);
  EXPECT_TRUE(run.WaitFor("\r100.0 kB, ")) << run.output();
  close(pipe);
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_NE(run.output().find(", took "), std::string::npos) << run.output();
  EXPECT_EQ(ReadFile(dir.File("out.txt")).size(), 100000u);
}

TEST(Progress, NothingIsDrawnForQuickWorkOrWithQuiet) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "a\r\n");
  WriteFile(dir.File("b.txt"), "b\r\n");
  {
    // Into a folder: nothing is flushed to disk, so the run stays well under half a second even
    // on a busy machine.
    TerminalRun quick(dir, {"111", "--output-dir", "quick", "a.txt", "b.txt"});
    EXPECT_EQ(quick.Finish(), 0);
    EXPECT_EQ(quick.output(), "");
  }
  SlowFile slow(dir, "slow.txt");
  TerminalRun quiet(dir, {"111", "--quiet", "--output-dir", "out", "a.txt", "slow.txt"});
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  slow.Release("c\r\n");
  EXPECT_EQ(quiet.Finish(), 0);
  EXPECT_EQ(quiet.output(), "");
}

// Output written to the terminal is not mixed with a progress line.
TEST(Progress, NothingIsDrawnOverOutputOnTheTerminal) {
  TempDir dir;
  SlowFile slow(dir, "slow.txt");
  TerminalRun run(dir, {"111", "slow.txt"});
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  slow.Release("ab\r\n");
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.output(), "ab\r\n");  // the terminal writes LF as CR LF
}

TEST(Progress, NothingIsDrawnWhenStandardErrorIsNotATerminal) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "a\r\n");
  SlowFile slow(dir, "slow.txt");
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    slow.Release("c\r\n");
  });
  test::ToolRun run = test::Morvane(dir, "111 --output-dir out a.txt slow.txt");
  writer.join();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace morvane
