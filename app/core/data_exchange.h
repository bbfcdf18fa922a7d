// Data exchange between the dialog's controls and its settings, with the framework's validation.
//
// Saving reads, in this order, the radio group 1006/1007, the paths 1000 and 1001, the check box
// 1009 and the number field 1016; then it validates the source path, the destination path (at
// most 256 characters each) and the characters per column (1 to 50). The first failure shows its
// warning, puts the focus on the last control exchanged (1016) and stops; the values read stay.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/core/conversion_settings.h"
#include "app/core/dialog_window.h"

namespace pmkapp {

inline constexpr std::string_view kMessageNotInteger = "Please enter an integer.";
inline constexpr std::string_view kMessageIntegerRange =
    "Please enter an integer between %1 and %2.";
inline constexpr std::string_view kMessageMaxChars = "Please enter no more than %1 characters.";
inline constexpr std::string_view kMessageCaption = "Pmkapp";

// Replaces "%1" and "%2" of a framework message by the given values.
std::string FormatFrameworkMessage(std::string_view pattern, std::string_view first,
                                   std::string_view second = {});

// A decimal integer with optional blanks (space, tab) around it and an optional sign; nothing
// when the text holds anything else or the value does not fit an int.
std::optional<int> ParseDialogInteger(std::string_view text);

// The number of characters of a UTF-8 text.
int CountCharacters(std::string_view text);

// Fills the controls from the settings.
void ExchangeToControls(DialogWindow& window, const ConversionSettings& settings);

// Reads the settings from the controls and validates them; false after a failure, which has been
// shown already.
bool ExchangeFromControls(DialogWindow& window, ConversionSettings& settings);

}  // namespace pmkapp
