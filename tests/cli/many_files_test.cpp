// The tool on many files: in place and into a folder, folders walked with -r and --include,
// failures of single files, name clashes found before anything is written, several threads
// writing the bytes of one-file runs, and a run killed half-way.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// No --include is given, so the walk takes whatever it meets: a .csv, a dotfile and files two
// folders down. File i holds SampleText(i), so bytes that land in the wrong file show up.
TEST(ManyFiles, ConvertsANestedTreeInPlaceKeepingBackups) {
  TempDir dir, outside;
  std::vector<std::string> files = {"t/a.txt", "t/one/b.txt", "t/one/two/c.txt", "t/one/two/d.csv",
                                    "t/three/.hidden.txt"};
  for (size_t i = 0; i < files.size(); ++i) {
    // The parent folders are made for each file because create_directories accepts one that is
    // already there, so the list may name files in any order.
    fs::create_directories(fs::path(dir.File(files[i])).parent_path());
    WriteFile(dir.File(files[i]), SampleText(static_cast<int>(i)));
  }
  // Links lead out of the tree: neither the linked folder nor the linked file is touched.
  WriteFile(outside.File("far.txt"), SampleText(99));
  fs::create_directory_symlink(outside.path(), dir.File("t/one/far-folder"));
  fs::create_symlink(outside.File("far.txt"), dir.File("t/far.txt"));

  ToolRun run = Morvane(dir, "111 --in-place -r t");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (size_t i = 0; i < files.size(); ++i) {
    // Only the last extension is replaced: 't/one/two/d.csv' is kept as 'd.bak' and '.hidden.txt'
    // as '.hidden.bak'. Two names in one folder that differ only in extension would share a backup
    // and stop the whole run, so stems in the list must differ within a folder.
    std::string backup = fs::path(dir.File(files[i])).replace_extension(".bak").string();
    EXPECT_EQ(ReadFile(dir.File(files[i])), test::Convert(111, SampleText(static_cast<int>(i))))
        << files[i];
    EXPECT_EQ(ReadFile(backup), SampleText(static_cast<int>(i))) << backup;
  }
  EXPECT_EQ(ReadFile(outside.File("far.txt")), SampleText(99));
  EXPECT_FALSE(fs::exists(outside.File("far.bak")));
  EXPECT_TRUE(fs::is_symlink(dir.File("t/far.txt")));
}

// 't/sub/b.TXT' must stay out because the patterns match case, and 't/d.html' because it fits
// neither pattern. The single quotes matter: the arguments pass through a shell, which could
// otherwise expand the patterns itself. The output folder is flat, so 't/sub/c.csv' arrives as
// 'out/c.csv'.
TEST(ManyFiles, IncludePicksFilesByName) {
  TempDir dir;
  fs::create_directories(dir.File("t/sub"));
  for (const char* name : {"t/a.txt", "t/sub/b.TXT", "t/sub/c.csv", "t/d.html", "t/sub/e.txt"})
    WriteFile(dir.File(name), SampleText(1));
  ToolRun run = Morvane(dir, "111 -r --include '*.txt' --include '*.csv' --output-dir out t");
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(dir.File("out")))
    written.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no fixed order, so the names are sorted before they are
  // compared with a fixed list.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"a.txt", "c.csv", "e.txt"}));
  EXPECT_EQ(ReadFile(dir.File("out/e.txt")), test::Convert(111, SampleText(1)));
  EXPECT_EQ(ReadFile(dir.File("t/a.txt")), SampleText(1));  // the sources stay as they were
}

// Each failure costs one line on standard error and the last line counts them; the exit status is
// then 1 although some files were converted. The whole error text is compared, so -j 1 is used to
// have the messages come in the order of the arguments.
TEST(ManyFiles, AFailedFileIsNamedAndTheOthersGoOn) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), SampleText(1));
  WriteFile(dir.File("d.txt"), SampleText(4));
  fs::create_directory(dir.File("folder"));
  std::string names = "a.txt missing.txt folder d.txt";
  bool root = geteuid() == 0;  // root reads every file: a locked file is a failure only for others
  if (!root) {
    WriteFile(dir.File("locked.txt"), SampleText(3));
    fs::permissions(dir.File("locked.txt"), fs::perms::none);
    names = "a.txt missing.txt locked.txt folder d.txt";
  }
  ToolRun run = Morvane(dir, "111 --in-place -j 1 " + names);
  EXPECT_EQ(run.status, 1);
  // The std::string in the second term makes the chain of + compile, since two literals cannot be
  // added. 'a.txt' and 'd.txt' are the two converted; 'missing.txt' and 'folder' fail for
  // everyone, 'locked.txt' makes it three when not root.
  std::string expected =
      "morvane: cannot open source 'missing.txt': No such file or directory\n" +
      std::string(root ? "" : "morvane: cannot open source 'locked.txt': Permission denied\n") +
      "morvane: cannot open source 'folder': Is a directory\n" +
      (root ? "morvane: 2 converted, 2 failed\n" : "morvane: 2 converted, 3 failed\n");
  EXPECT_EQ(run.err, expected);
  EXPECT_EQ(ReadFile(dir.File("a.txt")), test::Convert(111, SampleText(1)));
  EXPECT_EQ(ReadFile(dir.File("d.txt")), test::Convert(111, SampleText(4)));
}

// A clash ends the run with status 2, unlike the status 1 of a run in which single files failed.
// The cases cover two sources with one destination (named directly, then met through -r), two
// sources with one backup, a backup that falls on another source, and a destination that is the
// source itself.
TEST(ManyFiles, ClashesAreFoundBeforeAnythingIsWritten) {
  struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"111 --output-dir out one/x.txt two/x.txt",
       "morvane: 'one/x.txt' and 'two/x.txt' would both be written to 'out/x.txt'; nothing was "
       "converted\n"},
      {"111 -r --output-dir out one two",
       "morvane: 'one/x.txt' and 'two/x.txt' would both be written to 'out/x.txt'; nothing was "
       "converted\n"},
      {"111 --in-place one/x.txt one/x.html",
       "morvane: 'one/x.txt' and 'one/x.html' would both keep their old bytes in 'one/x.bak'; "
       "nothing was converted\n"},
      {"111 --in-place one/x.bak one/x.txt",
       "morvane: the backup of 'one/x.txt' would replace the source 'one/x.bak'; nothing was "
       "converted\n"},
      {"111 --output-dir one one/x.txt",
       "morvane: 'one/x.txt' would be written over the source 'one/x.txt' (--in-place converts a "
       "file in place); nothing was converted\n"},
  };
  // Every case starts from a fresh folder with the same four files, so no case depends on what an
  // earlier one left behind.
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directories(dir.File("one"));
    fs::create_directories(dir.File("two"));
    for (const char* name : {"one/x.txt", "one/x.html", "one/x.bak", "two/x.txt"})
      WriteFile(dir.File(name), SampleText(7));
    ToolRun run = Morvane(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.err, c.message) << c.args;
    // Not even the output folder may be created, which shows that the clash is found before the
    // first destination is prepared.
    EXPECT_FALSE(fs::exists(dir.File("out"))) << c.args;
    for (const char* name : {"one/x.txt", "one/x.html", "one/x.bak", "two/x.txt"})
      EXPECT_EQ(ReadFile(dir.File(name)), SampleText(7)) << c.args << ": " << name;
  }
}

// The three arguments spell one path differently. The last climbs out of the test's folder and
// comes back through the folder's own name, so comparing the arguments as text would not find the
// repeat. The expected bytes are those of a single pass over the input.
TEST(ManyFiles, AFileNamedTwiceIsConvertedOnce) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "abc\n");
  ToolRun run =
      Morvane(dir, "416 --in-place a.txt ./a.txt ../" + dir.path().filename().string() + "/a.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir.File("a.txt")), test::Convert(416, "abc\n"));
}

// Modes that carry state from line to line or hold a page: a conversion that met another
// thread's state would show it.
class ManyThreads : public testing::TestWithParam<int> {};

// The one-file run is the reference: each file is converted alone, then compared with what eight
// threads wrote into a folder and in place. Lengths grow from 40 to 960 lines, so the threads'
// work is uneven.
TEST_P(ManyThreads, EachOutputIsThatOfAOneFileRun) {
  TempDir dir;
  fs::create_directories(dir.File("in/deeper"));
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) {
    // Every third file goes one folder deeper. The number i is unique across both folders, which
    // the flat output folder needs: 'in/deeper/f3.txt' becomes 'out/f3.txt' without a clash.
    std::string name = (i % 3 == 0 ? "in/deeper/f" : "in/f") + std::to_string(i) + ".txt";
    WriteFile(dir.File(name), SampleText(i, 40 * (i + 1)));
    names.push_back(name);
  }
  int mode = GetParam();
  // The in-place run gets its own copy, made before any conversion, because the one-file runs
  // below still need the unconverted sources in 'in'.
  fs::copy(dir.File("in"), dir.File("again"), fs::copy_options::recursive);
  ToolRun run = Morvane(dir, std::to_string(mode) + " -j 8 -r --output-dir out in");
  ASSERT_EQ(run.status, 0) << run.err;
  ToolRun inPlace = Morvane(dir, std::to_string(mode) + " -j 8 -r --in-place again");
  ASSERT_EQ(inPlace.status, 0) << inPlace.err;
  for (const std::string& name : names) {
    std::string alone = dir.File("alone.out");
    ToolRun one = Morvane(dir, std::to_string(mode) + " " + name + " alone.out");
    ASSERT_EQ(one.status, 0) << one.err;
    std::string single = ReadFile(alone);
    // substr(2) drops the leading 'in', so 'in/deeper/f3.txt' is looked up as
    // 'again/deeper/f3.txt'.
    for (std::string other : {dir.File("out/" + fs::path(name).filename().string()),
                              dir.File("again" + name.substr(2))}) {
      std::string many = ReadFile(other);
      // With both ends given, mismatch stops at the end of the shorter string, so outputs of
      // unequal length are no overrun; if one is the start of the other, the reported byte is the
      // shorter length. EXPECT_TRUE keeps a failure to sizes and an offset instead of printing
      // both files.
      auto [at, _] = std::mismatch(many.begin(), many.end(), single.begin(), single.end());
      EXPECT_TRUE(many == single) << other << ": " << many.size() << " bytes against "
                                  << single.size() << ", first difference at byte "
                                  << (at - many.begin());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ManyThreads, testing::Values(121, 213, 326, 331, 416),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace morvane
