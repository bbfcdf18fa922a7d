/*
 * Turns widened Shift_JIS text into an HTML table page in which each folded line becomes one cell
 * read from top to bottom. BuildVerticalPage takes the scratch file into memory, deletes it,
 * converts the bytes with ReadAsText, has MakeVerticalPage trim, fold and lay out the lines, and
 * writes the result. Trimming and column building step by CharLength, so the second byte of a
 * character is not taken for a character of its own. Progress reaches the dialog through the
 * PageProgress interface, which keeps the layout code independent of the window.
 */
#include "app/core/vertical_page.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/core/dialog_template.h"

namespace pmkapp {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kPageHeader =
    "<HTML>\r\n"
    "<meta http-equiv='Content-Type' content='text/html'; charset=SHIFT_JIS>\r\n"
    "<HEAD>\r\n"
    "<TITLE></TITLE>\r\n"
    "</HEAD>\r\n"
    "<BODY>\r\n"
    "<TABLE align='right'>\r\n"
    "<TR valign='top' align='center'>\r\n";
constexpr std::string_view kPageFooter =
    "</TR>\r\n"
    "</TABLE>\r\n"
    "</BODY>\r\n"
    "</HTML>";
constexpr std::string_view kCellStart = "<TD>";
constexpr std::string_view kCellEnd = "</TD>\r\n";
constexpr std::string_view kRowBreak = "<BR>";

bool IsWhiteSpace(unsigned char b) {
  return (b >= 0x09 && b <= 0x0D) || b == 0x20;
}

// The length of the character at `at`: 2 for a lead byte with a byte after it, else 1.
size_t CharLength(std::string_view line, size_t at) {
  // A lead byte at the very end counts as one byte, so callers never step past the line.
  return IsLeadByte(static_cast<unsigned char>(line[at])) && at + 1 < line.size() ? 2 : 1;
}

// The result points either into the line or into the constant table, so it must be used while the
// line's buffer is alive. The bytes 81 5B, for example, come back as 81 62.
std::string_view Substitute(std::string_view character) {
  // Every substituted character starts with 0x81.
  if (character.size() == 2 && static_cast<unsigned char>(character[0]) == 0x81) {
    for (const VerticalSubstitution& rule : VerticalSubstitutions) {
      if (static_cast<unsigned char>(character[0]) == rule.lead &&
          static_cast<unsigned char>(character[1]) == rule.trail) {
        return rule.replacement;
      }
    }
  }
  return character;
}

// Calls `visit` with each line of a text-mode text (without its LF); an empty text has none.
template <typename Visit>
void ForEachTextLine(std::string_view text, Visit visit) {
  size_t start = 0;
  // "a\n\nb" gives "a", an empty line and "b", while "a\n" gives only "a", because a final LF
  // opens no further line.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    visit(text.substr(start, end - start));
    start = end + 1;
  }
}

// Reads a whole file; false when it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
  const bool failed = std::ferror(file) != 0;
  return std::fclose(file) == 0 && !failed;
}

bool WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only in fclose, so its result counts too. It stands first so
  // that the file is closed even after a short write.
  return std::fclose(file) == 0 && written;
}

class WindowProgress final : public PageProgress {
 public:
  explicit WindowProgress(DialogWindow& window) : window_(window) {}
  void BeforeLine(int percent) override {
    window_.SetProgressPosition(percent);
    window_.SetControlText(IdcProgressLabel, ProgressLabel(percent));
  }
  // Letting an event through after each line lets the window respond during a long build.
  void AfterLine() override { window_.PumpOneEvent(); }

 private:
  DialogWindow& window_;
};

}  // namespace

std::string ReadAsText(std::string_view bytes) {
  if (const void* end = std::memchr(bytes.data(), 0x1A, bytes.size())) {
    bytes = bytes.substr(0, static_cast<const char*>(end) - bytes.data());
  }
  std::string text;
  text.reserve(bytes.size());
  size_t start = 0;
  // Only the CR of a CR LF pair is dropped; a lone CR stays. For "a\r\nb" the loop appends "a",
  // and the rest, starting at the LF, follows.
  for (size_t cr = bytes.find("\r\n"); cr != std::string_view::npos;
       cr = bytes.find("\r\n", start)) {
    text.append(bytes.substr(start, cr - start));
    start = cr + 1;  // keeps the LF
  }
  text.append(bytes.substr(start));
  return text;
}

std::string_view TrimWhiteSpace(std::string_view line) {
  size_t end = 0;
  // Scans forward because a byte seen from the end does not show whether it belongs to a two-byte
  // character. The variable end moves past each character that is not white space, which leaves
  // the trailing run outside.
  for (size_t at = 0; at < line.size();) {
    const size_t length = CharLength(line, at);
    if (length == 2 || !IsWhiteSpace(static_cast<unsigned char>(line[at]))) end = at + length;
    at += length;
  }
  line = line.substr(0, end);
  size_t begin = 0;
  while (begin < line.size() && IsWhiteSpace(static_cast<unsigned char>(line[begin]))) ++begin;
  return line.substr(begin);
}

void AppendFolded(std::string_view line, int charsPerColumn, std::string& folded) {
  // With 20 characters per column a segment is 40 bytes: a line of 100 bytes becomes 40, 40 and 20
  // with two breaks. A line of 80 gets a break after both halves, and the caller's own CR LF then
  // adds an empty column. A zero segment has to leave here, since the loop below would not
  // advance.
  const size_t segment = static_cast<size_t>(charsPerColumn) * 2;
  if (segment == 0 || line.size() <= segment) {
    folded.append(line);
    return;
  }
  for (size_t at = 0; at < line.size(); at += segment) {
    const std::string_view piece = line.substr(at, segment);
    folded.append(piece);
    if (piece.size() == segment) folded.append(kCrLf);
  }
}

void AppendColumn(std::string_view line, std::string& column) {
  for (size_t at = 0; at < line.size();) {
    const size_t length = CharLength(line, at);
    column.append(kRowBreak);
    column.append(Substitute(line.substr(at, length)));
    at += length;
  }
}

std::string MakeVerticalPage(std::string_view text, int charsPerColumn, PageProgress* progress) {
  // Every trimmed line, folded, followed by CR LF.
  std::string folded;
  folded.reserve(text.size() + text.size() / 8 + 2);
  ForEachTextLine(text, [&](std::string_view line) {
    AppendFolded(TrimWhiteSpace(line), charsPerColumn, folded);
    folded.append(kCrLf);
  });

  // The split at each CR LF, counting the empty line after the last one.
  size_t lineCount = 1;
  for (size_t at = folded.find(kCrLf); at != std::string::npos; at = folded.find(kCrLf, at + 2)) {
    ++lineCount;
  }
  // Each line ends with CR LF, so the last piece is empty. Two short lines give lineCount 3, last
  // 2 and the percentages 0, 50 and 100. An empty text gives last 0, which is why the first line's
  // percentage is not divided.
  const size_t last = lineCount - 1;

  // Cells in text order; cellStarts[i] is where the cell of line i begins.
  std::string cells;
  cells.reserve(folded.size() * 3 + lineCount * (kCellStart.size() + kCellEnd.size()));
  std::vector<size_t> cellStarts;
  cellStarts.reserve(lineCount + 1);
  size_t lineStart = 0;
  for (size_t i = 0; i <= last; ++i) {
    // The last piece has no CR LF behind it and runs to the end of the text.
    size_t lineEnd = i == last ? folded.size() : folded.find(kCrLf, lineStart);
    if (progress != nullptr) {
      progress->BeforeLine(i == 0 ? 0 : static_cast<int>(i * 100 / last));
    }
    // Offsets stay valid when the string reallocates as it grows; pointers would not.
    cellStarts.push_back(cells.size());
    cells.append(kCellStart);
    AppendColumn(std::string_view(folded).substr(lineStart, lineEnd - lineStart), cells);
    cells.append(kCellEnd);
    if (progress != nullptr) progress->AfterLine();
    lineStart = lineEnd + kCrLf.size();
  }
  // An extra entry marks the end of the last cell, so the copy below can use cellStarts[i + 1] for
  // it as well.
  cellStarts.push_back(cells.size());

  std::string page;
  page.reserve(kPageHeader.size() + cells.size() + kPageFooter.size());
  page.append(kPageHeader);
  // A table row runs from left to right, so the first line has to be written last to stand at the
  // right edge. Testing before the decrement lets the unsigned index reach 0 without wrapping.
  for (size_t i = lineCount; i-- > 0;) {
    page.append(cells, cellStarts[i], cellStarts[i + 1] - cellStarts[i]);
  }
  page.append(kPageFooter);
  return page;
}

PageResult BuildVerticalPage(DialogWindow& window, const std::string& scratchFile,
                             int charsPerColumn, const std::string& destination) {
  std::string bytes;
  if (!ReadFile(scratchFile, bytes)) return PageResult::ReadFailed;
  // The text is already in memory, so the file can go. A refused deletion ends the run before the
  // destination is touched.
  if (std::remove(scratchFile.c_str()) != 0) return PageResult::DeleteFailed;
  WindowProgress progress(window);
  const std::string page = MakeVerticalPage(ReadAsText(bytes), charsPerColumn, &progress);
  // The destination is opened only once the whole page is built, so the earlier failures leave its
  // content alone.
  return WriteFile(destination, page) ? PageResult::Written : PageResult::WriteFailed;
}

std::string ProgressLabel(int percent) {
  return std::to_string(percent) + "% 完了";
}

}  // namespace pmkapp
