/*
 * Checks the dialog's handlers: the opening state, what each choice enables or empties, the file
 * dialogs and the validation on OK. A test sets control records in the fake window, calls a
 * handler and compares the controls, the settings and the logged messages or requests. Handlers
 * read the controls into the settings, so tests change the window and not the members. The
 * table-driven tests build on the same fixture, and each row starts from a newly opened dialog.
 */
#include "app/core/dialog_rules.h"

#include <gtest/gtest.h>

#include <ostream>

#include "app/core/data_exchange.h"
#include "fake_window.h"

namespace pmkapp {
namespace {

using test::FakeWindow;

class DialogRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { OnInitDialog(window, settings); }

  FakeWindow window;
  ConversionSettings settings;
};

TEST_F(DialogRulesTest, OpensWithTheDefaults) {
  const ConversionSettings defaults;
  EXPECT_EQ(defaults.m_nDirection, 0);
  EXPECT_EQ(defaults.m_bVertical, 0);
  EXPECT_EQ(defaults.m_nCharsPerLine, 20);
  EXPECT_EQ(window[IdcTextToHtml].check, 1);
  EXPECT_EQ(window[IdcHtmlToText].check, 0);
  EXPECT_EQ(window[IdcSource].text, "");
  EXPECT_EQ(window[IdcDestination].text, "");
  EXPECT_EQ(window[IdcVertical].check, 0);
  EXPECT_TRUE(window[IdcVertical].enabled);
  EXPECT_EQ(window[IdcCharsPerLine].text, "20");
  // The number and its spin button depend on the vertical tick, which is off at the start.
  EXPECT_FALSE(window[IdcCharsPerLine].enabled);
  EXPECT_FALSE(window[IdcCharsSpin].enabled);
  EXPECT_EQ(window.focus, IdcSource);
}

TEST_F(DialogRulesTest, TickingVerticalEnablesTheNumberAndUnTickingDisablesIt) {
  window[IdcVertical].check = 1;
  // The handler reads the tick from the window into the member and enables both number controls to
  // match.
  OnVertical(window, settings);
  EXPECT_EQ(settings.m_bVertical, 1);
  EXPECT_TRUE(window[IdcCharsPerLine].enabled);
  EXPECT_TRUE(window[IdcCharsSpin].enabled);

  window[IdcVertical].check = 0;
  OnVertical(window, settings);
  EXPECT_FALSE(window[IdcCharsPerLine].enabled);
  EXPECT_FALSE(window[IdcCharsSpin].enabled);
}

TEST_F(DialogRulesTest, HtmlToTextEmptiesPathsAndDisablesVerticalButKeepsItsTick) {
  window[IdcVertical].check = 1;
  OnVertical(window, settings);
  window[IdcSource].text = "in.txt";
  window[IdcDestination].text = "out.html";

  // The fake window does not group radio buttons, so the test has to clear one as it sets the
  // other.
  window[IdcTextToHtml].check = 0;
  window[IdcHtmlToText].check = 1;
  OnHtmlToText(window);
  EXPECT_EQ(window[IdcSource].text, "");
  EXPECT_EQ(window[IdcDestination].text, "");
  EXPECT_FALSE(window[IdcVertical].enabled);
  EXPECT_FALSE(window[IdcCharsPerLine].enabled);
  EXPECT_FALSE(window[IdcCharsSpin].enabled);
  EXPECT_EQ(window[IdcVertical].check, 1);

  // Back to text to HTML: the kept tick enables the number at once.
  window[IdcSource].text = "page.html";
  window[IdcHtmlToText].check = 0;
  window[IdcTextToHtml].check = 1;
  // The source was filled again above to show that this direction empties the paths as well.
  OnTextToHtml(window, settings);
  EXPECT_EQ(settings.m_nDirection, 0);
  EXPECT_EQ(window[IdcSource].text, "");
  EXPECT_TRUE(window[IdcVertical].enabled);
  EXPECT_TRUE(window[IdcCharsPerLine].enabled);
  EXPECT_TRUE(window[IdcCharsSpin].enabled);
}

// The handler does not depend on the direction having changed: each click empties both paths,
// without asking.
TEST_F(DialogRulesTest, ClickingTheSelectedDirectionAgainEmptiesThePaths) {
  window[IdcSource].text = "a.txt";
  window[IdcDestination].text = "b.html";
  OnTextToHtml(window, settings);
  EXPECT_EQ(window[IdcSource].text, "");
  EXPECT_EQ(window[IdcDestination].text, "");
  EXPECT_FALSE(window[IdcCharsPerLine].enabled);
  EXPECT_TRUE(window.messages.empty());
}

// The first two fields choose the button to press and the direction to set; the others are what
// the dialog request must contain.
struct PickerCase {
  bool source;
  int direction;
  bool save;
  const char* title;
  const char* filter;
  const char* extension;
};

// GoogleTest finds this by argument-dependent lookup and prints the title for a row instead of its
// raw bytes.
void PrintTo(const PickerCase& c, std::ostream* os) {
  *os << c.title;
}

class PickerTest : public DialogRulesTest, public ::testing::WithParamInterface<PickerCase> {};

TEST_P(PickerTest, ShowsTheDirectionsDialogAndWritesTheChoiceIntoTheField) {
  const PickerCase& c = GetParam();
  window[IdcTextToHtml].check = c.direction == 0;
  window[IdcHtmlToText].check = c.direction == 1;
  const int field = c.source ? IdcSource : IdcDestination;
  window[field].text = "before";

  // Answers are used in order: the first round is cancelled and the second chooses a path.
  window.fileAnswers = {std::nullopt, std::string("/home/u/chosen")};
  for (int round = 0; round < 2; ++round) {
    if (c.source) {
      OnBrowseSource(window, settings);
    } else {
      OnBrowseDestination(window, settings);
    }
    if (round == 0) {
      EXPECT_EQ(window[field].text, "before") << "a cancelled dialog changes nothing";
    }
  }
  ASSERT_EQ(window.fileRequests.size(), 2u);
  const FileDialogRequest& request = window.fileRequests[1];
  EXPECT_EQ(request.save, c.save);
  EXPECT_EQ(request.title, c.title);
  EXPECT_EQ(request.filter, c.filter);
  EXPECT_EQ(request.defaultExtension, c.extension);
  EXPECT_EQ(window[field].text, "/home/u/chosen");
  // The member holds "before" because the handler read the fields before it opened the dialog and
  // did not read them again afterwards.
  EXPECT_EQ(c.source ? settings.m_strSource : settings.m_strDestination, "before")
      << "the choice goes into the field, not into the member";
}

INSTANTIATE_TEST_SUITE_P(
    Pickers, PickerTest,
    ::testing::Values(
        PickerCase{true, 0, false, "テキスト文書を開く", "テキスト文書 (*.txt)", "*.txt"},
        PickerCase{true, 1, false, "HTMLファイルを開く", "HTMLファイル (*.html *.htm)", "*.html"},
        PickerCase{false, 0, true, "HTMLファイルを保存", "HTMLファイル (*.html *.htm)", "*.html"},
        PickerCase{false, 1, true, "テキスト文書を保存", "テキスト文書 (*.txt)", "*.txt"}),
    [](const ::testing::TestParamInfo<PickerCase>& info) {
      // Test names may hold only ASCII letters, digits and underscores, so the Japanese titles
      // cannot serve. The name comes from the first two fields, which differ in each row: false
      // and 1 give DestinationOfHtmlToText.
      const PickerCase& c = info.param;
      return std::string(c.source ? "Source" : "Destination") +
             (c.direction == 0 ? "OfTextToHtml" : "OfHtmlToText");
    });

struct ValidationCase {
  const char* name;
  std::string source;
  std::string destination;
  std::string chars;
  const char* message;  // null: valid
};

void PrintTo(const ValidationCase& c, std::ostream* os) {
  *os << c.name;
}

class ValidationTest : public DialogRulesTest,
                       public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(ValidationTest, ShowsTheFrameworkMessageAndFocusesTheNumberField) {
  const ValidationCase& c = GetParam();
  window[IdcSource].text = c.source;
  window[IdcDestination].text = c.destination;
  window[IdcCharsPerLine].text = c.chars;
  // Opening the dialog left the focus on the source field; clearing it lets the valid rows prove
  // that OK does not move it.
  window.focus = 0;
  const bool valid = OnOK(window, settings);
  // The values are read even when a check fails.
  EXPECT_EQ(settings.m_strSource, c.source);
  EXPECT_EQ(settings.m_strDestination, c.destination);
  if (c.message == nullptr) {
    EXPECT_TRUE(valid);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.focus, 0);
    return;
  }
  EXPECT_FALSE(valid);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, c.message);
  EXPECT_EQ(window.messages[0].caption, "Pmkapp");
  EXPECT_EQ(window.messages[0].icon, MessageIcon::Warning);
  // The focus goes to the number field even when a path was what failed.
  EXPECT_EQ(window.focus, IdcCharsPerLine);
}

const std::string k256(256, 'a');
const std::string k257(257, 'a');
// Repeats a whole character, which may be several bytes: 256 times "あ" is 768 bytes of UTF-8 and
// still passes, so the limit counts characters.
std::string Repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Rows with two errors fix the order of the checks. A long path with "2x" gives the integer
// message, so the number is parsed first; a long path with "99" gives the length message, so the
// range is checked last.
INSTANTIATE_TEST_SUITE_P(
    Checks, ValidationTest,
    ::testing::Values(
        ValidationCase{"Defaults", "", "", "20", nullptr},
        ValidationCase{"PathsOf256", k256, k256, "1", nullptr},
        ValidationCase{"JapanesePathOf256Characters", Repeat("あ", 256), "", "50", nullptr},
        ValidationCase{"BlanksAroundNumber", "", "", " \t7 ", nullptr},
        ValidationCase{"SourceOf257", k257, "", "20", "Please enter no more than 256 characters."},
        ValidationCase{"DestinationOf257", "", Repeat("あ", 257), "20",
                       "Please enter no more than 256 characters."},
        ValidationCase{"PathCheckComesFirst", k257, "", "99",
                       "Please enter no more than 256 characters."},
        ValidationCase{"Zero", "", "", "0", "Please enter an integer between 1 and 50."},
        ValidationCase{"FiftyOne", "", "", "51", "Please enter an integer between 1 and 50."},
        ValidationCase{"Negative", "", "", "-3", "Please enter an integer between 1 and 50."},
        ValidationCase{"Empty", "", "", "", "Please enter an integer."},
        ValidationCase{"Letters", k257, "", "2x", "Please enter an integer."},
        ValidationCase{"TooBigForInt", "", "", "99999999999", "Please enter an integer."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DialogIntegerTest, ReadsWhatTheFrameworkReads) {
  EXPECT_EQ(ParseDialogInteger("42"), 42);
  EXPECT_EQ(ParseDialogInteger("+5"), 5);
  // The range is that of a 32-bit int: its lowest value is read, while one above its highest is
  // refused rather than clipped.
  EXPECT_EQ(ParseDialogInteger("-2147483648"), -2147483648LL);
  EXPECT_EQ(ParseDialogInteger("2147483648"), std::nullopt);
  // Blanks are accepted around a number but not inside it.
  EXPECT_EQ(ParseDialogInteger("1 2"), std::nullopt);
  EXPECT_EQ(ParseDialogInteger("+"), std::nullopt);
  EXPECT_EQ(ParseDialogInteger("\xEF\xBC\x95"), std::nullopt);  // full-width 5
}

}  // namespace
}  // namespace pmkapp
