// What the dialog's rules need from a window: its controls by id, a message box, a file dialog
// and a way to let one pending event through. The Qt dialog implements it; tests use a fake.
//
// Texts cross this interface as UTF-8; paths are handed to the library and to the C run-time as
// those bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pmkapp {

enum class MessageIcon { Information, Warning, Error };

struct FileDialogRequest {
  bool save = false;  // a save dialog (asks before overwriting); else an open dialog
  std::string_view title;
  std::string_view filter;            // Qt's syntax: "Name (*.a *.b)"
  std::string_view defaultExtension;  // as the dialog is given it: "*.txt"
};

class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  virtual void EnableControl(int id, bool enable) = 0;
  virtual std::string ControlText(int id) = 0;
  virtual void SetControlText(int id, const std::string& text) = 0;
  // 0 unchecked, 1 checked (buttons and check boxes).
  virtual int CheckState(int id) = 0;
  virtual void SetCheckState(int id, int state) = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void FocusControl(int id) = 0;

  // A modal box with one OK button; returns when it is dismissed.
  virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
  // The chosen full path, or nothing when the user cancelled.
  virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;
  // Handles a pending window event if there is one; never waits for one.
  virtual void PumpOneEvent() = 0;
};

}  // namespace pmkapp
