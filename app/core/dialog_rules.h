// The main dialog's own logic: what opening the dialog, the direction buttons, the vertical
// check box, the file pickers and the default button do to the controls. The members change
// only through data exchange; the handlers work on the controls.
#pragma once

#include "app/core/conversion_settings.h"
#include "app/core/dialog_window.h"

namespace pmkapp {

// The file pickers by direction (0 text to HTML, else HTML to text).
FileDialogRequest SourcePicker(int direction);
FileDialogRequest DestinationPicker(int direction);

void OnInitDialog(DialogWindow& window, const ConversionSettings& settings);
void OnTextToHtml(DialogWindow& window, ConversionSettings& settings);
void OnHtmlToText(DialogWindow& window);
void OnVertical(DialogWindow& window, ConversionSettings& settings);
void OnBrowseSource(DialogWindow& window, ConversionSettings& settings);
void OnBrowseDestination(DialogWindow& window, ConversionSettings& settings);
// The default button: true when the settings validate and the dialog may close.
bool OnOK(DialogWindow& window, ConversionSettings& settings);

}  // namespace pmkapp
