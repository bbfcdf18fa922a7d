// The vertical page: an HTML table whose cells stand side by side from right to left, one cell
// per folded line of the text, each character on a row of its own under a "<BR>".
//
// The text is Shift_JIS after widening, so N characters take 2N bytes. A byte 0x81-0x9F or
// 0xE0-0xFC starts a two-byte character (with the byte after it, when there is one); any other
// byte is a character by itself. Trimming removes the one-byte white space 0x09-0x0D and 0x20
// only, so a full-width space (0x81 0x40) stays. Lines are folded every 2N bytes, by bytes.
// Nothing is carried from one line to the next; the page is built in one pass that collects the
// cells in text order and writes them in reverse, which gives the bytes of putting each new cell
// in front of the earlier ones, in time linear in the page size.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/core/dialog_window.h"

namespace pmkapp {

struct VerticalSubstitution {
  unsigned char lead;
  unsigned char trail;
  std::string_view replacement;
};

// Punctuation replaced for vertical display, matched by whole characters.
inline constexpr std::array VerticalSubstitutions = {
    VerticalSubstitution{0x81, 0x41, "&nbsp;`"},     // "、"
    VerticalSubstitution{0x81, 0x42, "&nbsp;\xDF"},  // "。" -> "&nbsp;ﾟ"
    VerticalSubstitution{0x81, 0x75, "\x81\xCA"},    // "「" -> "￢"
    VerticalSubstitution{0x81, 0x76, "\x87\x98"},    // "」" -> "∟"
    VerticalSubstitution{0x81, 0x77, "\x81\xCA"},    // "『" -> "￢"
    VerticalSubstitution{0x81, 0x78, "\x87\x98"},    // "』" -> "∟"
    VerticalSubstitution{0x81, 0x69, "\x81\xC8"},    // "（" -> "∧"
    VerticalSubstitution{0x81, 0x6A, "\x81\xC9"},    // "）" -> "∨"
    VerticalSubstitution{0x81, 0x5B, "\x81\x62"},    // "ー" -> "｜"
    VerticalSubstitution{0x81, 0x60, "\x81\x62"},    // "～" -> "｜"
    VerticalSubstitution{0x81, 0x5C, "\x81\x62"},    // "―" -> "｜"
};

inline constexpr bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The bytes a text-mode read delivers: CR LF becomes LF, and the byte 0x1A ends the text.
std::string ReadAsText(std::string_view bytes);

// The line without its trailing, then its leading one-byte white space.
std::string_view TrimWhiteSpace(std::string_view line);

// Appends the line to `folded` with CR LF after every 2N bytes when it is longer than 2N bytes
// (so a line of exactly 2N x k bytes, k >= 2, also ends with one).
void AppendFolded(std::string_view line, int charsPerColumn, std::string& folded);

// Appends "<BR>" and the character for every character of the line to `column`, with the
// vertical substitutions; an empty line adds nothing.
void AppendColumn(std::string_view line, std::string& column);

// Told about every line of the folded text while the cells are built.
class PageProgress {
 public:
  virtual ~PageProgress() = default;
  // Before each line of the folded text, with the percentage to show for it.
  virtual void BeforeLine(int percent) = 0;
  virtual void AfterLine() = 0;
};

// The page for a text as read in text mode (lines end with LF; a last line may lack it).
std::string MakeVerticalPage(std::string_view text, int charsPerColumn, PageProgress* progress);

enum class PageResult { Written, ReadFailed, DeleteFailed, WriteFailed };

// Reads and deletes the scratch file, shows the progress in controls 1015 and 1019 (letting one
// pending event through per line) and writes the page to the destination.
PageResult BuildVerticalPage(DialogWindow& window, const std::string& scratchFile,
                             int charsPerColumn, const std::string& destination);

// "37% 完了".
std::string ProgressLabel(int percent);

}  // namespace pmkapp
