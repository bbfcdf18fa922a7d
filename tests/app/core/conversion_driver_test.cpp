/*
 * Runs the convert command against a fake window and a fake library, then checks the library
 * calls, messages, progress positions and files that result. The fixture puts the defaults, a real
 * source file and a destination path into the window; a test alters the fields, calls Convert and
 * reads what the fakes logged. Horizontal conversions go straight from source to destination in
 * one library call. A vertical page instead has the library widen the text into a scratch file,
 * from which the page is then built.
 */
#include "app/core/conversion_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "app/core/dialog_rules.h"
#include "app/core/vertical_page.h"
#include "fake_window.h"
#include "support/temp_dir.h"

namespace pmkapp {
namespace {

namespace fs = std::filesystem;
using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;
using test::FakeWindow;

struct LibraryCall {
  std::string source;
  std::string destination;
  int32_t mode;
};

// A stand-in for the library: logs each call and answers with `result`, after running `action`.
struct FakeLibrary {
  // Static because TxCvt is handed over as a plain function and has no object to keep state in;
  // SetUp must therefore clear it before each test.
  static inline std::vector<LibraryCall> calls;
  static inline int32_t result = 1;
  static inline std::function<void(const LibraryCall&)> action;

  static int32_t TxCvt(const char* source, const char* destination, int32_t mode) {
    calls.push_back({source, destination, mode});
    // The call is logged first so that calls.back() is this one. The action gets a reference into
    // the vector, so it must not call TxCvt again: a push could move the entry.
    if (action) action(calls.back());
    return result;
  }
};

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeLibrary::calls.clear();
    FakeLibrary::result = 1;
    FakeLibrary::action = nullptr;
    // The defaults go in before the paths, so that the paths are what Convert finds in the fields.
    OnInitDialog(window, settings);
    WriteFile(source, "text\r\n");
    window[IdcSource].text = source;
    window[IdcDestination].text = destination;
  }

  void Convert() { OnConvert(window, settings, &FakeLibrary::TxCvt); }

  // Sets the controls and not `settings`, as a user would; the direction stays at the default,
  // text to HTML.
  void ChooseVertical(int charsPerLine) {
    window[IdcVertical].check = 1;
    window[IdcCharsPerLine].text = std::to_string(charsPerLine);
  }

  void ExpectOneMessage(std::string_view text, MessageIcon icon) {
    // Guards the indexing below, but leaves only this helper on failure, not the test that called
    // it.
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, text);
    EXPECT_EQ(window.messages[0].caption, "Pmkapp");
    EXPECT_EQ(window.messages[0].icon, icon);
  }

  // The state after the command has ended, whether it succeeded or failed once the library had
  // been called.
  void ExpectResting() {
    EXPECT_TRUE(window[IdcConvert].enabled);
    EXPECT_EQ(window.progress, 0);
    EXPECT_EQ(window[IdcProgressLabel].text, "0% 完了");
  }

  TempDir dir;
  std::string source = dir.File("in.txt");
  std::string destination = dir.File("out.html");
  FakeWindow window;
  ConversionSettings settings;
};

TEST_F(ConvertTest, HorizontalConversionsCallTheirModeAndReportSuccessAtOneHundred) {
  struct Conversion {
    int direction;
    int vertical;
    int32_t mode;
  };
  // The last row keeps the vertical tick with HTML to text and still expects 321: the tick counts
  // only for text to HTML.
  for (Conversion conversion :
       {Conversion{0, 0, 326}, Conversion{1, 0, 321}, Conversion{1, 1, 321}}) {
    SCOPED_TRACE(conversion.mode);
    FakeLibrary::calls.clear();
    window.messages.clear();
    window[IdcTextToHtml].check = conversion.direction == 0;
    window[IdcHtmlToText].check = conversion.direction == 1;
    window[IdcVertical].check = conversion.vertical;
    window[IdcSource].text = source;
    window[IdcDestination].text = destination;
    window[IdcCharsPerLine].text = "7";
    Convert();
    ASSERT_EQ(FakeLibrary::calls.size(), 1u);
    EXPECT_EQ(FakeLibrary::calls[0].source, source);
    EXPECT_EQ(FakeLibrary::calls[0].destination, destination);
    EXPECT_EQ(FakeLibrary::calls[0].mode, conversion.mode);
    ExpectOneMessage("正常に変換しました。", MessageIcon::Information);
    // The fake copies the window's state when the box appears, so 100 can be checked here although
    // the position is back at 0 once Convert returns.
    EXPECT_EQ(window.messages[0].progress, 100);
    EXPECT_EQ(window.messages[0].progressLabel, "100% 完了");
    EXPECT_FALSE(window.messages[0].convertEnabled);
    ExpectResting();
  }
}

TEST_F(ConvertTest, FailingLibraryResultShowsTheErrorAndLeavesTheProgressAlone) {
  // Both 0 and -1 count as failure, and neither sets a position, not even the reset to 0.
  for (int32_t failure : {0, -1}) {
    window.messages.clear();
    window.progressHistory.clear();
    FakeLibrary::result = failure;
    Convert();
    ExpectOneMessage("エラーが発生しました。", MessageIcon::Error);
    EXPECT_FALSE(window.messages[0].convertEnabled);
    EXPECT_TRUE(window.progressHistory.empty());
    ExpectResting();
  }
}

TEST_F(ConvertTest, MissingSourceOrUnusableDestinationStopsBeforeTheLibrary) {
  fs::create_directory(dir.File("folder"));
  struct Case {
    std::string source;
    std::string destination;
  };
  // Three unusable sources, then three unusable destinations: an empty name, a file in a folder
  // that does not exist, and a path that is itself a folder.
  for (const Case& c :
       {Case{"", destination}, Case{dir.File("missing.txt"), destination},
        Case{dir.File("no/such/folder.txt"), destination}, Case{source, ""},
        Case{source, dir.File("no/such/folder/out.html")}, Case{source, dir.File("folder")}}) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    window.messages.clear();
    window.progressHistory.clear();
    window[IdcSource].text = c.source;
    window[IdcDestination].text = c.destination;
    // Set again in each round so that the state copied with the message belongs to this round
    // alone.
    window[IdcConvert].enabled = true;
    Convert();
    EXPECT_TRUE(FakeLibrary::calls.empty());
    ExpectOneMessage("エラーが発生しました。", MessageIcon::Error);
    EXPECT_TRUE(window.messages[0].convertEnabled) << "the button is never disabled";
    EXPECT_TRUE(window.progressHistory.empty());
  }
  // Neither check may create the folders that a path names.
  EXPECT_FALSE(fs::exists(dir.File("no")));
}

// The check has to answer without leaving a trace: an existing file keeps its bytes, and a new
// name is reported writable but is not there afterwards.
TEST_F(ConvertTest, DestinationCheckCreatesNothingAndKeepsAnExistingFile) {
  WriteFile(destination, "old");
  EXPECT_TRUE(DestinationWritable(destination));
  EXPECT_EQ(ReadFile(destination), "old");
  const std::string fresh = dir.File("fresh.html");
  EXPECT_TRUE(DestinationWritable(fresh));
  EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(ConvertTest, WildcardSourcePassesTheExistenceTestAndFailsInTheLibrary) {
  // SetUp wrote in.txt, so the pattern has a match and passes; the library then receives the
  // pattern itself, not the name that matched.
  const std::string pattern = dir.File("*.txt");
  window[IdcSource].text = pattern;
  FakeLibrary::result = -1;  // the library cannot open a pattern
  Convert();
  ASSERT_EQ(FakeLibrary::calls.size(), 1u);
  EXPECT_EQ(FakeLibrary::calls[0].source, pattern);
  ExpectOneMessage("エラーが発生しました。", MessageIcon::Error);
}

TEST(SourceExistsTest, AnswersLikeAFirstMatchQuery) {
  TempDir dir;
  WriteFile(dir.File("a1.txt"), "");
  fs::create_directory(dir.File("sub"));
  fs::create_directory(dir.File("empty"));
  struct Case {
    std::string path;
    bool exists;
  };
  for (const Case& c :
       {Case{"", false}, Case{dir.File("a1.txt"), true}, Case{dir.File("a2.txt"), false},
        Case{dir.File("sub"), true}, Case{dir.File("sub/x"), false}, Case{dir.File("*.txt"), true},
        Case{dir.File("a?.txt"), true}, Case{dir.File("a??.txt"), false},
        Case{dir.File("*.htm"), false}, Case{dir.File("s*"), true}, Case{dir.File("empty/*"), true},
        Case{dir.File("empty/*.txt"), false}, Case{dir.File("no*/a1.txt"), false}}) {
    EXPECT_EQ(SourceExists(c.path), c.exists) << c.path;
  }
}

TEST(ScratchFileTest, IsANewEmptyFileOfItsOwnInTheTemporaryDirectory) {
  const std::string first = CreateScratchFile();
  const std::string second = CreateScratchFile();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(fs::path(first).parent_path(), fs::temp_directory_path());
  EXPECT_EQ(fs::file_size(first), 0u);
  // The caller owns a scratch file and has to delete it.
  fs::remove(first);
  fs::remove(second);
}

// Mode 151 stand-in: writes the widened text into the scratch file it is given.
void WriteScratch(std::string text) {
  // The text is captured by value because the action runs after this function has returned.
  FakeLibrary::action = [text](const LibraryCall& call) {
    if (call.mode == 151) WriteFile(call.destination, text);
  };
}

TEST_F(ConvertTest, VerticalPageWidensIntoAScratchFileAndBuildsThePage) {
  ChooseVertical(2);
  // Each letter takes two bytes in Shift_JIS. At two characters per line the text gives AB, then
  // C, then the empty line after the line break.
  WriteScratch("\x82\x60\x82\x61\x82\x62\r\n");  // "ＡＢＣ"
  // A file with an ordinary name beside the source must not be taken for scratch space; its text
  // is checked again after the conversion.
  const std::string scratchBefore = dir.File("Temp.txt");
  WriteFile(scratchBefore, "user's own file");
  Convert();

  ASSERT_EQ(FakeLibrary::calls.size(), 1u);
  const LibraryCall& call = FakeLibrary::calls[0];
  EXPECT_EQ(call.mode, 151);
  EXPECT_EQ(call.source, source);
  EXPECT_NE(call.destination, source);
  EXPECT_NE(call.destination, destination);
  EXPECT_EQ(fs::path(call.destination).parent_path(), fs::temp_directory_path());
  EXPECT_FALSE(fs::exists(call.destination)) << "the scratch file is deleted";
  EXPECT_EQ(ReadFile(scratchBefore), "user's own file");

  const std::string page = ReadFile(destination);
  // The cells run from the last line to the first, so the empty one leads and AB ends the row.
  EXPECT_NE(
      page.find("<TD></TD>\r\n<TD><BR>\x82\x62</TD>\r\n<TD><BR>\x82\x60<BR>\x82\x61</TD>\r\n"),
      std::string::npos);
  ExpectOneMessage("正常に変換しました。", MessageIcon::Information);
  EXPECT_EQ(window.messages[0].progress, 100);
  EXPECT_EQ(window.messages[0].progressLabel, "100% 完了");
  EXPECT_FALSE(window.messages[0].convertEnabled);
  // Three lines (A B, C and the empty one): 0, 50, 100, then the reset.
  EXPECT_EQ(window.progressHistory, (std::vector<int>{0, 50, 100, 0}));
  // One event is pumped per line; the final reset adds a position but no pump.
  EXPECT_EQ(window.pumps, 3);
  ExpectResting();
}

TEST_F(ConvertTest, VerticalPageProgressOfAnEmptySourceStaysAtZero) {
  ChooseVertical(20);
  WriteScratch("");
  Convert();
  // The first 0 comes from the text's single empty line and the second from the reset, so the box
  // appears at 0% although the conversion succeeded.
  EXPECT_EQ(window.progressHistory, (std::vector<int>{0, 0}));
  ExpectOneMessage("正常に変換しました。", MessageIcon::Information);
  EXPECT_EQ(window.messages[0].progressLabel, "0% 完了");
}

TEST_F(ConvertTest, VerticalPageWithFailingWideningShowsOnlyTheError) {
  ChooseVertical(20);
  FakeLibrary::result = -1;
  Convert();
  ExpectOneMessage("エラーが発生しました。", MessageIcon::Error);
  ASSERT_EQ(FakeLibrary::calls.size(), 1u);
  // The scratch file goes even when the library fails, and the destination is not created.
  EXPECT_FALSE(fs::exists(FakeLibrary::calls[0].destination));
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_TRUE(window.progressHistory.empty());
  ExpectResting();
}

TEST_F(ConvertTest, VerticalPageFileErrorsShowTheErrorAndEnableConvertAgain) {
  ChooseVertical(20);
  struct Case {
    const char* name;
    std::function<void(const LibraryCall&)> action;
  };
  const std::string destinationPath = destination;
  // The library reports success in these rounds; its action spoils a file that the command needs
  // afterwards.
  for (const Case& c : {
           Case{"scratch gone", [](const LibraryCall& call) { fs::remove(call.destination); }},
           Case{"scratch unreadable",
                [](const LibraryCall& call) {
                  fs::remove(call.destination);
                  // The folder is given content so that it can be neither read as a file nor
                  // deleted by a simple remove.
                  fs::create_directories(fs::path(call.destination) / "x");
                }},
           Case{"destination taken",
                [destinationPath](const LibraryCall& call) {
                  WriteFile(call.destination, "\x82\x60\r\n");
                  // Done during the library call because a folder there from the start would
                  // already fail the destination check.
                  fs::create_directory(destinationPath);
                }},
       }) {
    SCOPED_TRACE(c.name);
    window.messages.clear();
    FakeLibrary::calls.clear();
    FakeLibrary::action = c.action;
    Convert();
    ExpectOneMessage("エラーが発生しました。", MessageIcon::Error);
    ExpectResting();
    ASSERT_EQ(FakeLibrary::calls.size(), 1u);
    std::error_code ignored;
    // remove_all copes with a file, a filled folder or nothing at all, whichever the round left
    // behind.
    fs::remove_all(FakeLibrary::calls[0].destination, ignored);
    fs::remove_all(destination, ignored);
  }
}

TEST_F(ConvertTest, ValidationFailureIsShownAndTheCommandGoesOn) {
  // With 300 more characters the path breaks the limit of 256, and the file name alone exceeds the
  // 255 bytes that common file systems allow. The first gives the validation message, the second
  // the error that ends the command.
  window[IdcDestination].text = destination + std::string(300, 'x');
  Convert();
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[0].text, "Please enter no more than 256 characters.");
  EXPECT_EQ(window.messages[1].text, "エラーが発生しました。");  // the long name cannot be created
}

}  // namespace
}  // namespace pmkapp
