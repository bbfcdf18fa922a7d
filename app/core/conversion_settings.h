// The settings of the main dialog, with the values every start of the program shows.
#pragma once

#include <string>

namespace pmkapp {

struct ConversionSettings {
  int m_nDirection = 0;  // 0 text to HTML, 1 HTML to text (-1 when no radio button is checked)
  std::string m_strSource;
  std::string m_strDestination;
  int m_bVertical = 0;  // the check state of the vertical-writing box
  int m_nCharsPerLine = 20;
};

inline constexpr int kMinCharsPerLine = 1;
inline constexpr int kMaxCharsPerLine = 50;
inline constexpr int kMaxPathChars = 256;

}  // namespace pmkapp
