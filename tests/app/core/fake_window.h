// A window for the dialog's rules without Qt: controls are records by id, message boxes and file
// dialogs are logged and answered from queues.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/dialog_template.h"
#include "app/core/dialog_window.h"

namespace pmkapp::test {

struct FakeControl {
  bool enabled = true;
  std::string text;
  int check = 0;
};

struct ShownMessage {
  std::string text;
  std::string caption;
  MessageIcon icon;
  // What the window showed while the box was up.
  int progress;
  std::string progressLabel;
  bool convertEnabled;
};

class FakeWindow : public DialogWindow {
 public:
  std::map<int, FakeControl> controls;
  int progress = 0;
  std::vector<int> progressHistory;  // every position set, in order
  int focus = 0;
  int pumps = 0;
  std::vector<ShownMessage> messages;
  std::vector<FileDialogRequest> fileRequests;
  std::deque<std::optional<std::string>> fileAnswers;

  // Controls start with their template texts, enabled and unchecked.
  FakeWindow() {
    for (const ControlTemplate& control : kDialogControls) {
      if (control.id != IdStatic) controls[control.id].text = std::string(control.text);
    }
  }

  FakeControl& operator[](int id) { return controls[id]; }

  void EnableControl(int id, bool enable) override { controls[id].enabled = enable; }
  std::string ControlText(int id) override { return controls[id].text; }
  void SetControlText(int id, const std::string& text) override { controls[id].text = text; }
  int CheckState(int id) override { return controls[id].check; }
  void SetCheckState(int id, int state) override { controls[id].check = state; }
  void SetProgressPosition(int position) override {
    progress = position;
    progressHistory.push_back(position);
  }
  void FocusControl(int id) override { focus = id; }
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override {
    messages.push_back({std::string(text), std::string(caption), icon, progress,
                        controls[IdcProgressLabel].text, controls[IdcConvert].enabled});
  }
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) return std::nullopt;
    std::optional<std::string> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
  void PumpOneEvent() override { ++pumps; }
};

}  // namespace pmkapp::test
