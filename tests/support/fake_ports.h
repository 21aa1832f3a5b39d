// Doubles of the two ports for operation tests: settings held in maps, and a
// host that records what the operation showed and asked for.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "operations/host.h"
#include "operations/operation_settings.h"

namespace kelvaro::testing {

// Any name outside the command line's control table aborts with the name, as
// both real implementations do; a name never set reads as empty, unchecked,
// -1 or enabled.
class FakeSettings : public OperationSettings {
 public:
  std::u16string Text(std::string_view control) const override;
  void SetText(std::string_view control, std::u16string_view text) override;
  void AppendText(std::string_view control, std::u16string_view text) override;
  // How many times AppendText added to `control`.
  std::size_t Appends(std::string_view control) const;
  // Selecting an option button "Group(i)" deselects the other "Group(j)";
  // options named in SetOptionGroup form a group too.
  bool Checked(std::string_view control) const override;
  void SetChecked(std::string_view control, bool checked) override;
  int SelectedIndex(std::string_view control) const override;
  void SetSelectedIndex(std::string_view control, int index);
  bool Enabled(std::string_view control) const override;
  void SetEnabled(std::string_view control, bool enabled) override;

  // Names option buttons without an index that form one group (the seven
  // delete-lines options).
  void SetOptionGroup(std::vector<std::string> members);

  // Selects OptCommand(index) for RunBatch.
  void SelectOperation(int index);

 private:
  std::map<std::string, std::u16string, std::less<>> texts_;
  std::map<std::string, std::size_t, std::less<>> appends_;
  std::set<std::string, std::less<>> checked_;
  std::map<std::string, int, std::less<>> indexes_;
  std::set<std::string, std::less<>> disabled_;
  std::vector<std::vector<std::string>> groups_;
};

struct ShownMessage {
  std::u16string text;
  MessageIcon icon;
  bool operator==(const ShownMessage&) const = default;
};

class FakeHost : public Host {
 public:
  void ShowMessage(std::u16string_view text, MessageIcon icon) override;
  bool Confirm(std::u16string_view text) override;
  void SetBusy(bool busy) override;
  void ProcessEvents() override { ++events_processed; }
  void OpenPicker(std::string_view button) override { pickers.emplace_back(button); }
  void SetFocus(std::string_view control) override { focus = std::string(control); }
  void SetCaption(std::string_view label, std::u16string_view caption) override;
  void OpenReport(const std::string& path, bool html) override;
  void ShowProgress(const RunProgressState& state) override { progress.push_back(state); }
  // True once the run has announced the file at index `stop_before_file`;
  // checks of the list before it starts on any file announce none.
  bool StopRequested() override {
    return !progress.empty() && !progress.back().checking &&
           progress.back().files_done >= stop_before_file;
  }
  bool CrLfEverywhere() override { return crlf_everywhere; }

  std::vector<ShownMessage> messages;
  std::vector<std::u16string> questions;
  bool answer = true;  // what Confirm answers
  bool busy = false;
  int busy_changes = 0;
  int events_processed = 0;
  std::vector<std::string> pickers;
  std::string focus;
  // Every caption set, in order, per label.
  std::map<std::string, std::vector<std::u16string>, std::less<>> captions;
  std::vector<std::pair<std::string, bool>> reports;
  // Every progress shown, in order.
  std::vector<RunProgressState> progress;
  std::size_t stop_before_file = static_cast<std::size_t>(-1);
  bool crlf_everywhere = false;  // what CrLfEverywhere answers
};

}  // namespace kelvaro::testing
