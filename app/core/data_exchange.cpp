/*
 * Moves values between the dialog's controls and ConversionSettings and reports input that breaks
 * a limit. ExchangeFromControls parses and counts with the helpers here and sends its first
 * failure through Fail. Values are stored before they are validated, so a caller that ignores a
 * false result works with what the controls held.
 */
#include "app/core/data_exchange.h"

#include <charconv>
#include <limits>

#include "app/core/dialog_template.h"

namespace pmkapp {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

void Fail(DialogWindow& window, const std::string& message) {
  window.ShowMessage(message, kMessageCaption, MessageIcon::Warning);
  window.FocusControl(IdcCharsPerLine);
}

}  // namespace

std::string FormatFrameworkMessage(std::string_view pattern, std::string_view first,
                                   std::string_view second) {
  // A single pass over the pattern, so a "%1" inside an inserted value is not expanded again. With
  // an empty second value, "%2" simply disappears.
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
      out += pattern[i + 1] == '1' ? first : second;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::optional<int> ParseDialogInteger(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && IsBlank(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::string_view number = text.substr(begin, end - begin);
  // from_chars accepts a minus sign but no plus sign.
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  long long value = 0;
  auto [rest, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Parsing must reach the end of the text, which refuses "20x". The wider type lets 3000000000
  // parse, and the range test then rejects it instead of letting the cast change it.
  if (error != std::errc() || rest != number.data() + number.size() ||
      value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

int CountCharacters(std::string_view text) {
  int count = 0;
  for (char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the three bytes of "変"
    // count once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

void ExchangeToControls(DialogWindow& window, const ConversionSettings& settings) {
  // Both buttons are set each time; a direction of -1 leaves both unchecked.
  window.SetCheckState(IdcTextToHtml, settings.m_nDirection == 0 ? 1 : 0);
  window.SetCheckState(IdcHtmlToText, settings.m_nDirection == 1 ? 1 : 0);
  window.SetControlText(IdcSource, settings.m_strSource);
  window.SetControlText(IdcDestination, settings.m_strDestination);
  window.SetCheckState(IdcVertical, settings.m_bVertical);
  window.SetControlText(IdcCharsPerLine, std::to_string(settings.m_nCharsPerLine));
}

bool ExchangeFromControls(DialogWindow& window, ConversionSettings& settings) {
  if (window.CheckState(IdcTextToHtml) == 1) {
    settings.m_nDirection = 0;
  } else if (window.CheckState(IdcHtmlToText) == 1) {
    settings.m_nDirection = 1;
  } else {
    settings.m_nDirection = -1;
  }
  settings.m_strSource = window.ControlText(IdcSource);
  settings.m_strDestination = window.ControlText(IdcDestination);
  settings.m_bVertical = window.CheckState(IdcVertical);
  std::optional<int> chars = ParseDialogInteger(window.ControlText(IdcCharsPerLine));
  // On this exit m_nCharsPerLine keeps its previous value and the path lengths go unchecked,
  // although direction, paths and check state are already updated.
  if (!chars) {
    Fail(window, std::string(kMessageNotInteger));
    return false;
  }
  settings.m_nCharsPerLine = *chars;

  const std::string maxChars = std::to_string(kMaxPathChars);
  // Exactly 256 characters still pass.
  if (CountCharacters(settings.m_strSource) > kMaxPathChars ||
      CountCharacters(settings.m_strDestination) > kMaxPathChars) {
    Fail(window, FormatFrameworkMessage(kMessageMaxChars, maxChars));
    return false;
  }
  if (settings.m_nCharsPerLine < kMinCharsPerLine || settings.m_nCharsPerLine > kMaxCharsPerLine) {
    Fail(window, FormatFrameworkMessage(kMessageIntegerRange, std::to_string(kMinCharsPerLine),
                                        std::to_string(kMaxCharsPerLine)));
    return false;
  }
  return true;
}

}  // namespace pmkapp
