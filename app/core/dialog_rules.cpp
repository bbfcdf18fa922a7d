/*
 * Decides, for each user action, which controls are enabled, what the path fields hold and which
 * file dialog opens. Handlers that depend on the direction or the check state run
 * ExchangeFromControls first and then use the settings it filled, even when it returned false.
 * Only OnOK passes the validation result on.
 */
#include "app/core/dialog_rules.h"

#include "app/core/data_exchange.h"
#include "app/core/dialog_template.h"

namespace pmkapp {
namespace {

constexpr std::string_view kTextFilter = "テキスト文書 (*.txt)";
constexpr std::string_view kHtmlFilter = "HTMLファイル (*.html *.htm)";

// The number field and its up-down follow the vertical check box (a third state leaves them).
void FollowVertical(DialogWindow& window, int vertical) {
  if (vertical != 0 && vertical != 1) return;
  window.EnableControl(IdcCharsPerLine, vertical == 1);
  window.EnableControl(IdcCharsSpin, vertical == 1);
}

void EmptyPaths(DialogWindow& window) {
  window.SetControlText(IdcSource, "");
  window.SetControlText(IdcDestination, "");
}

void Browse(DialogWindow& window, int pathControl, const FileDialogRequest& request) {
  // A cancelled dialog yields no path and leaves the field as it was.
  if (std::optional<std::string> path = window.ChooseFile(request)) {
    window.SetControlText(pathControl, *path);
  }
}

}  // namespace

FileDialogRequest SourcePicker(int direction) {
  // The views refer to string literals, so the returned request stays valid after the call.
  if (direction == 0) return {false, "テキスト文書を開く", kTextFilter, "*.txt"};
  return {false, "HTMLファイルを開く", kHtmlFilter, "*.html"};
}

FileDialogRequest DestinationPicker(int direction) {
  if (direction == 0) return {true, "HTMLファイルを保存", kHtmlFilter, "*.html"};
  return {true, "テキスト文書を保存", kTextFilter, "*.txt"};
}

void OnInitDialog(DialogWindow& window, const ConversionSettings& settings) {
  ExchangeToControls(window, settings);
  // The exchange sets values but not enabled states; the number field starts disabled to suit the
  // default unchecked vertical box.
  window.EnableControl(IdcCharsPerLine, false);
  window.EnableControl(IdcCharsSpin, false);
  window.FocusControl(IdcSource);
}

void OnTextToHtml(DialogWindow& window, ConversionSettings& settings) {
  ExchangeFromControls(window, settings);
  // Only the controls are emptied; the settings keep the old paths until the next exchange.
  EmptyPaths(window);
  // Undoes the disabling by OnHtmlToText. The check mark survived it, so the number field can be
  // restored from m_bVertical.
  window.EnableControl(IdcVertical, true);
  FollowVertical(window, settings.m_bVertical);
}

void OnHtmlToText(DialogWindow& window) {
  EmptyPaths(window);
  window.EnableControl(IdcVertical, false);
  window.EnableControl(IdcCharsPerLine, false);
  window.EnableControl(IdcCharsSpin, false);
}

void OnVertical(DialogWindow& window, ConversionSettings& settings) {
  ExchangeFromControls(window, settings);
  FollowVertical(window, settings.m_bVertical);
}

void OnBrowseSource(DialogWindow& window, ConversionSettings& settings) {
  // Needed for a current direction, since OnHtmlToText does not update m_nDirection.
  ExchangeFromControls(window, settings);
  Browse(window, IdcSource, SourcePicker(settings.m_nDirection));
}

void OnBrowseDestination(DialogWindow& window, ConversionSettings& settings) {
  ExchangeFromControls(window, settings);
  Browse(window, IdcDestination, DestinationPicker(settings.m_nDirection));
}

bool OnOK(DialogWindow& window, ConversionSettings& settings) {
  return ExchangeFromControls(window, settings);
}

}  // namespace pmkapp
