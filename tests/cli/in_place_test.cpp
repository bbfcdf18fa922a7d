// Conversions in place that cannot lose a file: without backups, and a run killed half-way.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "tool_run.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using test::Morvane;
using test::ReadFile;
using test::SampleText;
using test::TempDir;
using test::ToolRun;
using test::WriteFile;

TEST(InPlace, NoBackupKeepsNone) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), SampleText(1));
  WriteFile(dir.File("b.txt"), SampleText(2));
  ToolRun run = Morvane(dir, "111 --in-place --no-backup a.txt b.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir.File("a.txt")), test::Convert(111, SampleText(1)));
  EXPECT_EQ(ReadFile(dir.File("b.txt")), test::Convert(111, SampleText(2)));
  EXPECT_FALSE(fs::exists(dir.File("a.bak")));
  EXPECT_FALSE(fs::exists(dir.File("b.bak")));
}

// A run killed while it converts leaves every source either as it was or converted, and the
// backup of a converted source holds its old bytes.
TEST(InPlace, AKilledRunLosesNoFile) {
  TempDir dir;
  fs::create_directories(dir.File("t"));
  constexpr int kFiles = 300;
  std::vector<std::string> texts;
  for (int i = 0; i < kFiles; ++i) {
    texts.push_back(SampleText(i, 2000));
    WriteFile(dir.File("t/f" + std::to_string(i) + ".txt"), texts.back());
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execl(MORVANE_CLI_PATH, "morvane", "111", "--in-place", "-r", "-j", "4", "t",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Kill the run as soon as its first backup is there.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool exited = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) {
      exited = true;
      break;
    }
    bool backup = false;
    for (const auto& entry : fs::directory_iterator(dir.File("t")))
      if (entry.path().extension() == ".bak") backup = true;
    if (backup) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!exited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  int converted = 0;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = dir.File("t/f" + std::to_string(i));
    std::string now = ReadFile(name + ".txt");
    if (now == texts[i]) {
      if (fs::exists(name + ".bak")) {
        EXPECT_EQ(ReadFile(name + ".bak"), texts[i]) << name;
      }
    } else {
      ++converted;
      EXPECT_EQ(now, test::Convert(111, texts[i])) << name << ".txt is neither old nor converted";
      EXPECT_EQ(ReadFile(name + ".bak"), texts[i]) << name << ".bak";
    }
  }
  RecordProperty("converted", converted);
}

// A conversion that fails in place leaves the source as it was, and the run says so and goes on.
TEST(InPlace, AFailedConversionLeavesTheSourceAsItWas) {
  TempDir dir;
  WriteFile(dir.File("emoji.txt"), "a\nbc \xf0\x9f\x98\x80 d\n");
  WriteFile(dir.File("plain.txt"), "a\nbc\n");
  ToolRun run = Morvane(dir, "utf8-to-jis --in-place -j 1 emoji.txt plain.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "morvane: emoji.txt:2:4 (byte 5): U+1F600 \xf0\x9f\x98\x80 has no ISO-2022-JP code\n"
            "morvane: 1 converted, 1 failed\n");
  EXPECT_EQ(ReadFile(dir.File("emoji.txt")), "a\nbc \xf0\x9f\x98\x80 d\n");
  EXPECT_EQ(ReadFile(dir.File("plain.txt")), "a\nbc\n");
  EXPECT_EQ(ReadFile(dir.File("plain.bak")), "a\nbc\n");
}

// A file that another run is converting in place is left alone; the others go on.
TEST(InPlace, AFileBeingConvertedByAnotherRunIsLeftAlone) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), SampleText(1));
  WriteFile(dir.File("b.txt"), SampleText(2));
  int held = open(dir.File("a.txt").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ToolRun run = Morvane(dir, "111 --in-place -j 1 a.txt b.txt");
  close(held);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "morvane: source 'a.txt' is being converted in place by another run\n"
            "morvane: 1 converted, 1 failed\n");
  EXPECT_EQ(ReadFile(dir.File("a.txt")), SampleText(1));
  EXPECT_FALSE(fs::exists(dir.File("a.bak")));
  EXPECT_EQ(ReadFile(dir.File("b.txt")), test::Convert(111, SampleText(2)));
}

}  // namespace
}  // namespace morvane
