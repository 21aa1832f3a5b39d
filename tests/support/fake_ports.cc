/*
 * Keeps settings in maps and sets keyed by control name, and stores what the host is told in
 * public members that a test reads afterwards. Reading or changing a control's state first passes
 * its name through RequireKnown; Appends only looks up a counter. Only checked and only disabled
 * names are stored, so a missing name means unchecked or enabled. SetChecked alone enforces the
 * exclusive option groups, and SelectOperation relies on it for that.
 */
#include "support/fake_ports.h"

#include <algorithm>
#include <set>

#include "cli/control_table.h"
#include "operations/unknown_control.h"

namespace kelvaro::testing {
namespace {

// The double answers to the names the command line's control table holds,
// which the window's controls are checked against, so that a misspelt name in
// an operation aborts its tests as it would abort a real run.
void RequireKnown(std::string_view control) {
  // Built on the first call and kept for the whole program. The std::less<> comparator lets a
  // string_view be looked up without making a std::string.
  static const std::set<std::string, std::less<>> known = [] {
    std::vector<std::string> names = cli::ControlNames();
    return std::set<std::string, std::less<>>(names.begin(), names.end());
  }();
  if (!known.contains(control)) UnknownControl(control);
}

// "Group(3)" -> "Group"; a name without an index is its own prefix.
std::string_view GroupOf(std::string_view control) {
  std::size_t paren = control.find('(');
  return paren == std::string_view::npos ? control : control.substr(0, paren);
}

}  // namespace

std::u16string FakeSettings::Text(std::string_view control) const {
  RequireKnown(control);
  auto it = texts_.find(control);
  return it == texts_.end() ? std::u16string() : it->second;
}

void FakeSettings::SetText(std::string_view control, std::u16string_view text) {
  RequireKnown(control);
  texts_[std::string(control)] = std::u16string(text);
}

void FakeSettings::AppendText(std::string_view control, std::u16string_view text) {
  RequireKnown(control);
  // A name never set gets an empty text here first, so the first append leaves exactly `text`. The
  // call is counted even when `text` is empty.
  texts_[std::string(control)] += text;
  ++appends_[std::string(control)];
}

std::size_t FakeSettings::Appends(std::string_view control) const {
  auto it = appends_.find(control);
  return it == appends_.end() ? 0 : it->second;
}

bool FakeSettings::Checked(std::string_view control) const {
  RequireKnown(control);
  return checked_.count(control) != 0;
}

void FakeSettings::SetChecked(std::string_view control, bool checked) {
  RequireKnown(control);
  // Clearing an option touches no other name, so a group may be left with nothing selected.
  if (!checked) {
    if (auto it = checked_.find(control); it != checked_.end()) checked_.erase(it);
    return;
  }
  // Option buttons: "Opt..." with an index, or a member of a named group.
  for (const auto& group : groups_) {
    // A name listed in several groups clears the members of every one of them, itself included.
    if (std::find(group.begin(), group.end(), control) != group.end()) {
      for (const auto& member : group) checked_.erase(member);
    }
  }
  // With OptCommand(2) checked, selecting OptCommand(5) finds the group "OptCommand" and erases
  // OptCommand(2). A checked name without an index, or with another prefix, stays. erase returns
  // the next element, so the iterator is stepped only when a name is kept.
  if (control.starts_with("Opt") && control.find('(') != std::string_view::npos) {
    std::string_view group = GroupOf(control);
    for (auto it = checked_.begin(); it != checked_.end();) {
      std::string_view name = *it;
      if (name.find('(') != std::string_view::npos && GroupOf(name) == group) {
        it = checked_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Added last, since the passes above would erase the name again if it were already in the set.
  checked_.emplace(control);
}

int FakeSettings::SelectedIndex(std::string_view control) const {
  RequireKnown(control);
  auto it = indexes_.find(control);
  return it == indexes_.end() ? -1 : it->second;
}

void FakeSettings::SetSelectedIndex(std::string_view control, int index) {
  RequireKnown(control);
  indexes_[std::string(control)] = index;
}

bool FakeSettings::Enabled(std::string_view control) const {
  RequireKnown(control);
  return disabled_.count(control) == 0;
}

void FakeSettings::SetEnabled(std::string_view control, bool enabled) {
  RequireKnown(control);
  if (enabled) {
    if (auto it = disabled_.find(control); it != disabled_.end()) disabled_.erase(it);
  } else {
    disabled_.emplace(control);
  }
}

// Registering a group clears nothing that is already checked; the members exclude each other from
// the next SetChecked on.
void FakeSettings::SetOptionGroup(std::vector<std::string> members) {
  for (const std::string& member : members) RequireKnown(member);
  groups_.push_back(std::move(members));
}

void FakeSettings::SelectOperation(int index) {
  SetChecked("OptCommand(" + std::to_string(index) + ")", true);
}

void FakeHost::ShowMessage(std::u16string_view text, MessageIcon icon) {
  messages.push_back({std::u16string(text), icon});
}

// The question is recorded whatever the answer, and every question gets the same one until the
// test changes `answer`.
bool FakeHost::Confirm(std::u16string_view text) {
  questions.emplace_back(text);
  return answer;
}

void FakeHost::SetBusy(bool on) {
  busy = on;
  // Counts calls, not changes of value: turning busy on twice and off once gives 3.
  ++busy_changes;
}

void FakeHost::SetCaption(std::string_view label, std::u16string_view caption) {
  captions[std::string(label)].emplace_back(caption);
}

void FakeHost::OpenReport(const std::string& path, bool html) { reports.emplace_back(path, html); }

}  // namespace kelvaro::testing
