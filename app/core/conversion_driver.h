// The Convert command: reads the settings, checks the source and the destination, and runs one
// of three conversions: a horizontal page (library mode 326), plain text from HTML (321), or
// widening into a scratch file (151) followed by the vertical page builder. The Convert button is
// disabled from the library call until the closing message is dismissed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morvane/morvane.h"

#include "app/core/conversion_settings.h"
#include "app/core/dialog_window.h"

namespace pmkapp {

inline constexpr std::string_view kMessageSuccess = "正常に変換しました。";
inline constexpr std::string_view kMessageError = "エラーが発生しました。";

inline constexpr int32_t kModeTextToPage = 326;
inline constexpr int32_t kModeHtmlToText = 321;
inline constexpr int32_t kModeToFullWidth = 151;

// The library's entry point, or a stand-in with its signature.
using TxCvtFunction = int32_t (*)(const char* source, const char* destination, int32_t mode);

// True when the path names an existing file or folder or, with "*" or "?" in its last part,
// matches at least one entry of its folder. An empty path names nothing.
bool SourceExists(const std::string& path);

// True when the destination can be written: an existing file that opens for writing (it is
// left as it is), or a new file that can be created (it is removed again).
bool DestinationWritable(const std::string& path);

// Creates a new, empty, uniquely named file in the temporary directory and returns its path;
// empty when none could be created.
std::string CreateScratchFile();

void OnConvert(DialogWindow& window, ConversionSettings& settings,
               TxCvtFunction txCvt = &Zul_TxCvt);

}  // namespace pmkapp
