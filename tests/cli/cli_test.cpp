// The morvane tool as a user runs it: exit codes, messages, standard streams, modes by number,
// alias and name, and conversion in place.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/bytes.h"
#include "tool_run.h"

namespace morvane {
namespace {

using test::Morvane;
using test::ReadFile;
using test::TempDir;
using test::ToolRun;
using test::WriteFile;

// One source goes through the mode's number, its name and the name in mixed case. Only the first
// output's content is checked; the other two must equal it byte for byte, so a change in the page
// format needs one edit here.
TEST(Cli, ModesByNumberAliasAndName) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "abc\r\nx\r\n");
  ToolRun byNumber = Morvane(dir, "326 a.txt b.html");
  EXPECT_EQ(byNumber.status, 0) << byNumber.err;
  ToolRun byName = Morvane(dir, "text-to-table-page a.txt c.html");
  EXPECT_EQ(byName.status, 0) << byName.err;
  ToolRun anyCase = Morvane(dir, "Text-To-TABLE-page a.txt d.html");
  EXPECT_EQ(anyCase.status, 0) << anyCase.err;
  EXPECT_EQ(ReadFile(dir.File("b.html")), ReadFile(dir.File("c.html")));
  EXPECT_EQ(ReadFile(dir.File("b.html")), ReadFile(dir.File("d.html")));
  // Both source lines share one table cell: each CR LF is kept and a <br> is put after it, the
  // last line's included.
  EXPECT_NE(ReadFile(dir.File("b.html")).find("<tr><td>abc\r\n<br>x\r\n<br></td>"),
            std::string::npos);
}

TEST(Cli, StandardStreamsGiveTheSameBytesAsFiles) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "line\r\n\tx\r\n");
  // This run on named files gives the reference bytes for the two stream runs below.
  Morvane(dir, "325 a.txt named.html");
  // The third argument of Morvane is the file fed to standard input. With no file names after the
  // mode, the result goes to standard output.
  ToolRun piped = Morvane(dir, "325", dir.File("a.txt"));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, ReadFile(dir.File("named.html")));
  ToolRun dashes = Morvane(dir, "325 - -", dir.File("a.txt"));
  EXPECT_EQ(dashes.out, piped.out);
}

TEST(Cli, ConvertsInPlaceKeepingABackup) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "abc\r\n");
  // The destination is the source spelled another way, so the tool has to see that both paths are
  // one file; comparing the strings would miss it.
  ToolRun run = Morvane(dir, "325 a.txt ./a.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  // The backup takes the place of the extension (a.bak, not a.txt.bak) and holds the bytes from
  // before the conversion.
  EXPECT_EQ(ReadFile(dir.File("a.bak")), "abc\r\n");
  EXPECT_NE(ReadFile(dir.File("a.txt")).find("<pre>\r\nabc\r\n</pre>"), std::string::npos);
}

TEST(Cli, InPlaceFailuresNameTheBackupOrTheRunHoldingTheFile) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "abc\r\n");
  // A directory under the backup's name makes creating the backup fail whatever the user's
  // permissions are.
  std::filesystem::create_directory(dir.File("a.bak"));
  ToolRun backup = Morvane(dir, "111 a.txt a.txt");
  EXPECT_EQ(backup.status, 1);
  EXPECT_EQ(backup.err, "morvane: cannot create backup 'a.bak': Is a directory\n");
  // With the directory gone, the next run can fail only on the lock, and the last check of this
  // test can tell whether that run made a backup.
  std::filesystem::remove(dir.File("a.bak"));

  // Another run converting the file holds its lock.
  int holder = ::open(dir.File("a.txt").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  // flock locks belong to the open file, so the tool's own open of a.txt in another process
  // conflicts with this one. LOCK_NB makes the test fail at once instead of hanging if the lock is
  // taken.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  // The tool has to run while `holder` is open, since closing it drops the lock.
  ToolRun busy = Morvane(dir, "111 a.txt a.txt");
  ::close(holder);
  EXPECT_EQ(busy.status, 1);
  EXPECT_EQ(busy.err, "morvane: source 'a.txt' is being converted in place by another run\n");
  // A refused run leaves the source as it was and creates no backup.
  EXPECT_EQ(ReadFile(dir.File("a.txt")), "abc\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.bak")));
}

TEST(Cli, FailuresSayWhatAndWhere) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "abc\r\n");
  // Status 1 is for a run that fails on its files, 2 for a command line that is not accepted. An
  // empty message stands for the usage text, of which only a fragment is checked. /dev/full is the
  // Linux device on which writes fail with "No space left on device".
  struct {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"326 missing.txt out.html", 1,
       "morvane: cannot open source 'missing.txt': No such file or directory\n"},
      {"326 a.txt no/dir/out.html", 1,
       "morvane: cannot open destination 'no/dir/out.html': No such file or directory\n"},
      {"326 . out.html", 1, "morvane: cannot open source '.': Is a directory\n"},
      {"326 a.txt /dev/full", 1,
       "morvane: cannot write destination '/dev/full': No space left on device\n"},
      {"no-such-mode a.txt", 2,
       "morvane: unknown mode 'no-such-mode' (morvane --list shows the modes)\n"},
      {"120 a.txt", 2, "morvane: unknown mode '120' (morvane --list shows the modes)\n"},
      {"--bogus", 2, "morvane: unknown option '--bogus' (morvane --help lists the options)\n"},
      {"326 a.txt out.html --in-palce", 2,
       "morvane: unknown option '--in-palce' (morvane --help lists the options)\n"},
      {"326 -r a.txt out.html", 2,
       "morvane: -r, --include and --jobs go with --in-place or --output-dir (morvane --help "
       "lists the options)\n"},
      {"326 --in-place - a.txt", 2,
       "morvane: standard input cannot be converted in place (morvane --help lists the "
       "options)\n"},
      {"", 2, ""},
      {"326 a b c", 2, ""},
  };
  for (const auto& c : cases) {
    ToolRun run = Morvane(dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    if (!c.message.empty()) {
      EXPECT_EQ(run.err, c.message) << c.args;
    } else {
      EXPECT_NE(run.err.find("usage: morvane MODE"), std::string::npos) << c.args;
    }
  }
}

TEST(Cli, ListHelpAndVersion) {
  TempDir dir;
  ToolRun list = Morvane(dir, "--list");
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("326   text-to-table-page"), std::string::npos);
  EXPECT_NE(list.out.find("23    = 321 html-to-text"), std::string::npos);
  ToolRun help = Morvane(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: morvane MODE"), std::string::npos);
  ToolRun version = Morvane(dir, "--version");
  EXPECT_EQ(version.status, 0);
  // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
  // version number open.
  EXPECT_EQ(version.out.rfind("morvane ", 0), 0u);
}

// Every option of --help's list is used in one of its examples.
TEST(Cli, HelpShowsEveryOptionInAnExample) {
  TempDir dir;
  ToolRun help = Morvane(dir, "--help");
  size_t options = help.out.find("\nOptions:\n"), examples = help.out.find("\nExamples:\n");
  ASSERT_NE(options, std::string::npos) << help.out;
  ASSERT_NE(examples, std::string::npos) << help.out;
  // The list runs from its heading up to the examples, so the Options section has to come first in
  // the help text.
  std::string list = help.out.substr(options, examples - options);
  std::string shown = help.out.substr(examples);
  int seen = 0;
  // An option's line starts with two spaces and a dash; text indented otherwise is passed over.
  // `at` is the line feed, so at + 3 is the dash.
  for (size_t at = list.find("\n  -"); at != std::string::npos; at = list.find("\n  -", at + 1)) {
    // "-r,--recursive DIR": any of the option's names will do.
    std::string names = list.substr(at + 3, list.find_first_of(" \n", at + 3) - at - 3);
    ++seen;
    // --help needs no example but is already in the count of options seen.
    if (names == "-h,--help") continue;
    bool used = false;
    // Splits the names at commas: "-r,--recursive" gives "-r" (0 to 2), then "--recursive" (3 to
    // 14), where min turns npos into the end of the string.
    for (size_t start = 0; start < names.size();) {
      size_t end = std::min(names.find(',', start), names.size());
      // The spaces on both sides keep a name from matching inside a longer one. They also mean
      // that an option ending an example's line does not count.
      used = used || shown.find(" " + names.substr(start, end - start) + " ") != std::string::npos;
      start = end + 1;
    }
    EXPECT_TRUE(used) << names << " has no example";
  }
  // Without this floor the test would pass on an empty loop if the layout of the list changed.
  EXPECT_GE(seen, 10) << list;
}

// The UTF-8 modes say what became U+FFFD (and succeed) or which character has no code (and fail),
// with the place: line and column of the text, byte offset of the source.
TEST(Cli, Utf8ModesSayWhatTheyMet) {
  TempDir dir;
  WriteFile(dir.File("sjis.txt"), "ab\n\x85\x80 \x85\x80\n");
  // Columns count characters and offsets count bytes: after the two-byte character at bytes 3 and
  // 4, 0xFF is column 2 but byte 5.
  WriteFile(dir.File("euc.txt"), "ab\n\xa1\xa1\xff\n");
  // Escape sequences take bytes but no column: x, one kanji and two designations fill bytes 0 to
  // 8, so the bad ESC is byte 9 yet column 3.
  WriteFile(dir.File("jis.txt"), "x\x1b$B\x30\x21\x1b(B\x1b$Zy\n");
  WriteFile(dir.File("emoji.txt"), "a\nbc \xf0\x9f\x98\x80 d\n");
  // Four ASCII characters, ten two-byte ones and a space put 0xFF at byte 4 + 20 + 1 = 25, column
  // 16.
  WriteFile(dir.File("guessed.txt"),
            "abc \x82\xa0\x82\xa2\x82\xa4\x93\xfa\x96\x7b\x82\xa0\x82\xa2\x82\xa4\x93\xfa"
            "\x96\x7b \xff\r\n");
  // The explicit length is needed because the content begins with NUL, which would otherwise end
  // the string at once.
  WriteFile(dir.File("binary.bin"), std::string("\0\1\2binary\0", 10));
  // The literal is split because b is a hex digit and would be read as part of the \xff escape.
  WriteFile(dir.File("broken.txt"),
            "a\xff"
            "b\n");
  struct {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"sjis-to-utf8 sjis.txt out.txt", 0,
       "morvane: sjis.txt:2:1 (byte 3): 2 bytes not valid Shift_JIS became U+FFFD (2 in all)\n"},
      {"512 euc.txt out.txt", 0,
       "morvane: euc.txt:2:2 (byte 5): 1 byte not valid EUC-JP became U+FFFD\n"},
      {"jis-to-utf8 jis.txt out.txt", 0,
       "morvane: jis.txt:1:3 (byte 9): 1 byte not valid ISO-2022-JP became U+FFFD\n"},
      {"utf8-to-sjis emoji.txt out.txt", 1,
       "morvane: emoji.txt:2:4 (byte 5): U+1F600 \xf0\x9f\x98\x80 has no Shift_JIS code\n"},
      {"523 emoji.txt out.txt", 1,
       "morvane: emoji.txt:2:4 (byte 5): U+1F600 \xf0\x9f\x98\x80 has no EUC-JP code\n"},
      {"utf8-to-jis emoji.txt out.txt", 1,
       "morvane: emoji.txt:2:4 (byte 5): U+1F600 \xf0\x9f\x98\x80 has no ISO-2022-JP code\n"},
      {"utf8-to-sjis-refs emoji.txt out.txt", 0, ""},
      {"auto-to-utf8 guessed.txt out.txt", 0,
       "morvane: guessed.txt:1:16 (byte 25): 1 byte not valid Shift_JIS became U+FFFD\n"},
      {"514 binary.bin out.txt", 1,
       "morvane: source 'binary.bin' is binary, which auto-to-utf8 does not convert (its bytes "
       "were copied unchanged)\n"},
  };
  for (const auto& c : cases) {
    ToolRun run = Morvane(dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    // Here an empty message means that nothing at all may be printed, unlike in the table of
    // FailuresSayWhatAndWhere.
    EXPECT_EQ(run.err, c.message) << c.args;
  }
  // The bad byte counts as U+FFFD, which Shift_JIS cannot hold, so the run fails; the place names
  // standard input instead of a file.
  ToolRun piped = Morvane(dir, "utf8-to-sjis", dir.File("broken.txt"));
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err,
            "morvane: standard input:1:2 (byte 1): U+FFFD has no Shift_JIS code (bytes not valid "
            "UTF-8 count as U+FFFD)\n");
}

// --guess names each file's code set and line ends, from the same file lists as conversions.
TEST(Cli, GuessNamesCodeSetsAndLineEnds) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("t/sub"));
  WriteFile(dir.File("t/old.txt"), "abc\r\n\x82\xa0\x82\xa2\x82\xa4\x93\xfa\x96\x7b\r\n");
  WriteFile(dir.File("t/plain.txt"), "plain\n");
  WriteFile(dir.File("t/sub/new.txt"), "\xe3\x81\x82\xe3\x81\x84\xe6\x97\xa5\xe6\x9c\xac\r");
  // One CR LF and one LF in the same file make its line ends "mixed".
  WriteFile(dir.File("t/sub/bom.csv"), "\xef\xbb\xbfx\r\ny\n");
  ToolRun tree = Morvane(dir, "--guess -r t");
  EXPECT_EQ(tree.status, 0) << tree.err;
  // The expected order is by path, not by creation: bom.csv comes before new.txt although it was
  // written later.
  EXPECT_EQ(tree.out,
            "t/old.txt: shift_jis, crlf\n"
            "t/plain.txt: ascii, lf\n"
            "t/sub/bom.csv: utf-8-bom, mixed\n"
            "t/sub/new.txt: utf-8, cr\n");
  // The missing file stands between two good ones to show that the run goes on after it and still
  // ends with status 1. The pattern drops bom.csv from the directory.
  ToolRun some = Morvane(dir, "--guess -r --include '*.txt' t/old.txt missing.txt t/sub");
  EXPECT_EQ(some.status, 1);
  EXPECT_EQ(some.out, "t/old.txt: shift_jis, crlf\nt/sub/new.txt: utf-8, cr\n");
  EXPECT_EQ(some.err, "morvane: cannot read 'missing.txt': No such file or directory\n");
  ToolRun piped = Morvane(dir, "--guess -", dir.File("t/old.txt"));
  EXPECT_EQ(piped.out, "standard input: shift_jis, crlf\n");
}

}  // namespace
}  // namespace morvane
