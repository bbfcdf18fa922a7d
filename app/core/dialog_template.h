// Dialog template 102: the main dialog's caption, size, font and controls in template order,
// with positions and sizes in dialog units, and the conversion of dialog units to pixels from the
// dialog font's metrics (horizontal unit = average character width / 4, vertical unit =
// character height / 8).
#pragma once

#include <array>
#include <string_view>

namespace pmkapp {

enum ControlId : int {
  IdOk = 1,  // default push button: validates and closes
  IdcSource = 1000,
  IdcDestination = 1001,
  IdcBrowseSource = 1002,
  IdcBrowseDestination = 1003,
  IdcHomePageLink = 1004,
  IdcHomePageBitmap = 1005,
  IdcTextToHtml = 1006,
  IdcHtmlToText = 1007,
  IdcVertical = 1009,
  IdcConvert = 1010,
  IdcLineSplitter = 1011,
  IdcPageResult = 1014,
  IdcProgress = 1015,
  IdcCharsPerLine = 1016,
  IdcCharsSpin = 1017,
  IdcProgressLabel = 1019,
  IdHelp = 57670,
  IdStatic = -1,  // labels, separators and pictures without an id of their own
};

enum class ControlKind {
  VerticalLine,
  HorizontalLine,
  RadioFirstOfGroup,
  Radio,
  Label,
  RightLabel,
  PathEdit,    // border, scrolls horizontally
  NumberEdit,  // border, digits only, read-only, right-aligned
  UpDown,      // buddy = the preceding control, on its right edge
  PushButton,
  DefaultButton,
  CheckBox,
  ProgressBar,  // border, range 0 to 100
  HiddenMultiLine,
  Icon,
  Bitmap,     // reports clicks
  LinkLabel,  // reports clicks
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  std::string_view text;
  int x, y, width, height;  // dialog units
};

inline constexpr std::string_view kDialogCaption = "Penmark";
inline constexpr std::string_view kDialogFontFace = "MS UI Gothic";
inline constexpr int kDialogFontPoints = 9;
inline constexpr int kDialogWidth = 298;  // client area, dialog units
inline constexpr int kDialogHeight = 175;
inline constexpr std::string_view kVersionText = "Penmark Version 1.03";
inline constexpr std::string_view kNoticeText = "日本語テキストの変換ツール";

inline constexpr std::array kDialogControls = {
    ControlTemplate{IdStatic, ControlKind::VerticalLine, "", 38, 7, 1, 161},
    ControlTemplate{IdcTextToHtml, ControlKind::RadioFirstOfGroup, "テキスト→HTML（縦･横）", 46, 7,
                    87, 10},
    ControlTemplate{IdcHtmlToText, ControlKind::Radio, "HTML（横）→テキスト", 140, 7, 78, 10},
    ControlTemplate{IdStatic, ControlKind::Label, "変換元：", 11, 27, 25, 8},
    ControlTemplate{IdcSource, ControlKind::PathEdit, "", 46, 24, 195, 14},
    ControlTemplate{IdcBrowseSource, ControlKind::PushButton, "参照", 241, 24, 50, 14},
    ControlTemplate{IdStatic, ControlKind::Label, "変換先：", 11, 47, 25, 8},
    ControlTemplate{IdcDestination, ControlKind::PathEdit, "", 46, 45, 195, 14},
    ControlTemplate{IdcBrowseDestination, ControlKind::PushButton, "参照", 241, 45, 50, 14},
    ControlTemplate{IdcVertical, ControlKind::CheckBox, "縦書き処理", 46, 68, 49, 10},
    ControlTemplate{IdStatic, ControlKind::Label, "１行あたり", 102, 68, 30, 8},
    ControlTemplate{IdcCharsPerLine, ControlKind::NumberEdit, "", 133, 66, 30, 14},
    ControlTemplate{IdcCharsSpin, ControlKind::UpDown, "", 204, 66, 9, 14},
    ControlTemplate{IdStatic, ControlKind::Label, "文字（全角）", 165, 68, 35, 8},
    ControlTemplate{IdcConvert, ControlKind::PushButton, "変換", 241, 66, 50, 14},
    ControlTemplate{IdcProgress, ControlKind::ProgressBar, "", 46, 87, 245, 14},
    ControlTemplate{IdStatic, ControlKind::HorizontalLine, "", 7, 109, 284, 1},
    ControlTemplate{IdcLineSplitter, ControlKind::HiddenMultiLine, "", 7, 135, 20, 16},
    ControlTemplate{IdcPageResult, ControlKind::HiddenMultiLine, "", 7, 152, 20, 16},
    ControlTemplate{IdStatic, ControlKind::Icon, "", 53, 119, 20, 20},
    ControlTemplate{IdStatic, ControlKind::Label, kVersionText, 79, 117, 70, 8},
    ControlTemplate{IdStatic, ControlKind::Label, kNoticeText, 79, 133, 103, 8},
    ControlTemplate{IdcHomePageBitmap, ControlKind::Bitmap, "", 46, 147, 50, 21},
    // The link text is a build setting; the window fills it in.
    ControlTemplate{IdcHomePageLink, ControlKind::LinkLabel, "", 103, 153, 70, 8},
    ControlTemplate{IdcProgressLabel, ControlKind::RightLabel, "0% 完了", 241, 117, 50, 8},
    ControlTemplate{IdHelp, ControlKind::PushButton, "ヘルプ", 241, 133, 50, 14},
    ControlTemplate{IdOk, ControlKind::DefaultButton, "終了", 241, 154, 50, 14},
};

// Tab stops in tab order (the hidden page field 1014 is one too, but never takes the focus).
inline constexpr std::array kTabOrder = {
    IdcSource,   IdcBrowseSource, IdcDestination, IdcBrowseDestination,
    IdcVertical, IdcCharsPerLine, IdcConvert,     IdHelp,
    IdOk};

// The dialog base units of a font: the average width of its letters and its character height.
struct DialogBaseUnits {
  int x = 0;
  int y = 0;
};

// From the width of the 52 letters "A".."Z" "a".."z" set in the font, and its height.
constexpr DialogBaseUnits BaseUnitsFromMetrics(int alphabetWidth, int height) {
  return {(alphabetWidth / 26 + 1) / 2, height};
}

// a * b / c rounded to the nearest integer, halves away from zero (c > 0, a and b >= 0).
constexpr int MulDiv(int a, int b, int c) {
  return (a * b * 2 + c) / (c * 2);
}

constexpr int DialogUnitsToPixelsX(int units, DialogBaseUnits base) {
  return MulDiv(units, base.x, 4);
}
constexpr int DialogUnitsToPixelsY(int units, DialogBaseUnits base) {
  return MulDiv(units, base.y, 8);
}

}  // namespace pmkapp
