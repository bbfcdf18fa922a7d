// The main dialog: the controls of template 102 placed in dialog units converted from the font's
// metrics, mapped onto the dialog's rules (core/dialog_rules.h) and the Convert command
// (core/conversion_driver.h).
#pragma once

#include <QCursor>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <map>

#include "app/core/conversion_driver.h"
#include "app/core/conversion_settings.h"
#include "app/core/dialog_template.h"
#include "app/core/dialog_window.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class UpDownControl;

// The dialog is both the settings and the window that the pmkapp rules work on, so they need no
// separate objects. DialogWindow is a private base: outside code cannot use the dialog in that
// role, and only its own members can hand it to the rules.
class CConverterDlg : public QDialog,
                      public pmkapp::ConversionSettings,
                      private pmkapp::DialogWindow {
  Q_OBJECT

 public:
  // Another function of the same signature can be passed to replace the converter.
  explicit CConverterDlg(QWidget* parent = nullptr, pmkapp::TxCvtFunction txCvt = &Zul_TxCvt);

  // The control with this id (1000 to 1019, 57670, 1), or null.
  QWidget* Control(int id) const;
  pmkapp::DialogBaseUnits BaseUnits() const { return m_baseUnits; }
  QRect DialogUnitsToPixels(const pmkapp::ControlTemplate& control) const;
  const QCursor& HandCursor() const { return m_hCursor; }
  const QFont& LinkFont() const { return m_fontLink; }

 private:
  void CreateControls();
  void ConnectHandlers();
  void OnInitDialog();

  void OnTextToHtml();
  void OnHtmlToText();
  void OnVertical();
  void OnBrowseSource();
  void OnBrowseDestination();
  void OnConvert();
  void OnHelpButton();
  void OnHomePage();
  void OnOK();

  // pmkapp::DialogWindow
  void EnableControl(int id, bool enable) override;
  std::string ControlText(int id) override;
  void SetControlText(int id, const std::string& text) override;
  int CheckState(int id) override;
  void SetCheckState(int id, int state) override;
  void SetProgressPosition(int position) override;
  void FocusControl(int id) override;
  void ShowMessage(std::string_view text, std::string_view caption,
                   pmkapp::MessageIcon icon) override;
  std::optional<std::string> ChooseFile(const pmkapp::FileDialogRequest& request) override;
  void PumpOneEvent() override;

  pmkapp::TxCvtFunction m_txCvt;
  QIcon m_hIcon;
  QCursor m_hCursor;
  QFont m_fontLink;
  // Set once in the constructor, before any geometry is computed from it.
  pmkapp::DialogBaseUnits m_baseUnits;
  // Leaves out controls with IdStatic. The widgets belong to the dialog as their Qt parent; the
  // map only refers to them.
  std::map<int, QWidget*> m_controls;
  // This and the three pointers below stay null until CreateControls meets the matching table
  // entry. Later code uses them unchecked, so the table must contain those kinds of control.
  QButtonGroup* m_groupDirection = nullptr;
  QLineEdit* m_editCharsPerLine = nullptr;
  UpDownControl* m_spinCharsPerLine = nullptr;
  QProgressBar* m_progress = nullptr;
};
