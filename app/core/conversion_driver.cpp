/*
 * Carries one press of the Convert button from the dialog's controls to a written file or an error
 * box. OnConvert refreshes the settings first, because both path checks and the choice of
 * conversion read them. A horizontal run is a single library call straight to the destination. A
 * vertical run lets the library fill a scratch file, which the page builder reads back and
 * deletes. Either way, a started conversion ends in one closing message.
 */
#include "app/core/conversion_driver.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "app/core/data_exchange.h"
#include "app/core/dialog_template.h"
#include "app/core/vertical_page.h"

namespace pmkapp {
namespace {

namespace fs = std::filesystem;

// "*" matches any run of characters, "?" any one character.
bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  // starP remembers the last "*" and starN the end of the run it covers. On a mismatch the star
  // takes one more character and matching resumes behind it. With "*.txt" and "a.b.txt" the star
  // first covers "a", fails at "b" against "t", then grows to "a.b".
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void ShowError(DialogWindow& window) {
  window.ShowMessage(kMessageError, kMessageCaption, MessageIcon::Error);
}

// The closing message of a finished conversion, and the resting state after it.
void ShowSuccess(DialogWindow& window) {
  // The call returns once the box is dismissed, so the progress reached stays visible behind it
  // and is reset only afterwards.
  window.ShowMessage(kMessageSuccess, kMessageCaption, MessageIcon::Information);
  window.SetControlText(IdcProgressLabel, ProgressLabel(0));
  window.EnableControl(IdcConvert, true);
  window.SetProgressPosition(0);
}

void ConvertHorizontally(DialogWindow& window, const ConversionSettings& settings, int32_t mode,
                         TxCvtFunction txCvt) {
  window.EnableControl(IdcConvert, false);
  // Only the return value 1 counts as success. The signature offers no progress, so the bar jumps
  // straight to 100.
  if (txCvt(settings.m_strSource.c_str(), settings.m_strDestination.c_str(), mode) == 1) {
    window.SetProgressPosition(100);
    window.SetControlText(IdcProgressLabel, ProgressLabel(100));
    ShowSuccess(window);
  } else {
    ShowError(window);
    // ShowError leaves the button alone; without this line no further conversion could be started.
    window.EnableControl(IdcConvert, true);
  }
}

void ConvertVertically(DialogWindow& window, const ConversionSettings& settings,
                       TxCvtFunction txCvt) {
  const int charsPerColumn = settings.m_nCharsPerLine;
  // The file exists as soon as a path comes back, so a failed library call has to remove it.
  const std::string scratch = CreateScratchFile();
  if (scratch.empty()) {
    ShowError(window);
    return;
  }
  window.EnableControl(IdcConvert, false);
  if (txCvt(settings.m_strSource.c_str(), scratch.c_str(), kModeToFullWidth) != 1) {
    std::remove(scratch.c_str());
    ShowError(window);
    window.EnableControl(IdcConvert, true);
    return;
  }
  const PageResult result =
      BuildVerticalPage(window, scratch, charsPerColumn, settings.m_strDestination);
  if (result == PageResult::Written) {
    ShowSuccess(window);
    return;
  }
  // Only after ReadFailed is a deletion still to be tried: WriteFailed comes after the deletion,
  // and DeleteFailed means it was just refused.
  if (result == PageResult::ReadFailed) std::remove(scratch.c_str());
  ShowError(window);
  window.SetControlText(IdcProgressLabel, ProgressLabel(0));
  window.EnableControl(IdcConvert, true);
  window.SetProgressPosition(0);
}

}  // namespace

bool SourceExists(const std::string& path) {
  if (path.empty()) return false;
  const fs::path source(path);
  const std::string name = source.filename().string();
  std::error_code error;
  if (name.find_first_of("*?") == std::string::npos) {
    // symlink_status does not follow links, so a link whose target is missing still counts as
    // existing.
    return fs::exists(fs::symlink_status(source, error));
  }
  fs::path folder = source.parent_path();
  if (folder.empty()) folder = ".";
  // The iterator below skips "." and "..", but patterns such as "*" match them, so for these an
  // existing folder is enough even when it is empty.
  if (MatchesWildcard(name, ".") || MatchesWildcard(name, "..")) {
    return fs::is_directory(folder, error);
  }
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (MatchesWildcard(name, it->path().filename().string())) return true;
  }
  return false;
}

bool DestinationWritable(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  if (fs::exists(fs::status(path, error))) {
    // Append mode tests write access without truncating; "wb" would empty the file before the
    // conversion has run.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
  }
  // "x" refuses a file that appeared since the check, so the removal below deletes only the file
  // created here.
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) return false;
  std::fclose(file);
  std::remove(path.c_str());
  return true;
}

std::string CreateScratchFile() {
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error);
  if (error) return {};
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The longest name takes 5 + 16 + 4 characters and the terminator, 26 of the 32 bytes. A name
    // already in use makes the open fail, and the next attempt draws another.
    std::snprintf(name, sizeof name, "Temp-%016llx.txt", static_cast<unsigned long long>(random()));
    const std::string path = (folder / name).string();
    // "x": created new, never an existing file.
    if (std::FILE* file = std::fopen(path.c_str(), "wbx")) {
      std::fclose(file);
      return path;
    }
  }
  return {};
}

void OnConvert(DialogWindow& window, ConversionSettings& settings, TxCvtFunction txCvt) {
  // A validation failure has been shown; the command goes on with the values read.
  ExchangeFromControls(window, settings);
  if (!SourceExists(settings.m_strSource) || !DestinationWritable(settings.m_strDestination)) {
    ShowError(window);
    return;
  }
  if (settings.m_bVertical == 0) {
    ConvertHorizontally(window, settings,
                        settings.m_nDirection == 0 ? kModeTextToPage : kModeHtmlToText, txCvt);
  } else if (settings.m_bVertical == 1 && settings.m_nDirection == 1) {
    // OnHtmlToText disables the vertical box without clearing it, so a checked box can arrive with
    // this direction and is ignored.
    ConvertHorizontally(window, settings, kModeHtmlToText, txCvt);
  } else if (settings.m_bVertical == 1 && settings.m_nDirection == 0) {
    ConvertVertically(window, settings, txCvt);
  }
}

}  // namespace pmkapp
