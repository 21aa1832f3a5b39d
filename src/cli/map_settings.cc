/*
 * Holds the state of the panel's controls in memory, so that a run can read and write them by name
 * without a window. The constructor gives each name an entry with its initial value, Assign() then
 * applies the user's pairs, and SelectOperation() sets the operation, which Assign() refuses to
 * touch. A group is stored as one entry a member and an array as one entry a box, so a pair naming
 * the whole is spread over several entries. Bad user input comes back as a Status, while a wrong
 * name given to the other methods goes to UnknownControl().
 */
#include "cli/map_settings.h"

#include <optional>
#include <utility>

#include "cli/control_table.h"
#include "core/codec.h"
#include "operations/unknown_control.h"

namespace kelvaro::cli {
namespace {

// A number written in decimal digits only, as the settings store writes list
// indexes and option codes. Values too long to be an index of anything are
// rejected rather than overflowing.
std::optional<int> ParseDigits(std::string_view value) {
  // Nine digits give at most 999999999, which fits a 32-bit int; ten might not. Leading zeros
  // count towards the length but are otherwise accepted: "007" is 7. A sign or a space is rejected
  // like any other character.
  if (value.empty() || value.size() > 9) return std::nullopt;
  int number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string BadValue(const ControlSpec& info, std::string_view value, std::string_view takes) {
  return "bad value " + Quoted(value) + " for " + std::string(info.name) + ": " +
         std::string(takes);
}

std::string CodeList(const ControlSpec& group) {
  std::string codes;
  for (const OptionMember& member : group.members) {
    if (!codes.empty()) codes += ", ";
    codes += std::to_string(member.code);
  }
  return codes;
}

// Why `name`, which is no entry of the table, cannot be set, with the pair
// that sets it when it is part of a group or an array.
std::string WhyNotSettable(std::string_view name) {
  // Runs only after FindControl() has failed, so it looks for the name among the parts of groups
  // and arrays, which have no table entry of their own. It only words the error and changes no
  // setting.
  for (const ControlSpec& info : ControlTable()) {
    if (info.kind == ControlKind::kOptionGroup) {
      for (const OptionMember& member : info.members) {
        if (member.control != name) continue;
        if (!info.settable) return Quoted(name) + " is chosen by OPERATION";
        return Quoted(name) + " is one option of the group " + std::string(info.name) +
               ": set it with " + std::string(info.name) + "=" + std::to_string(member.code);
      }
    } else if (info.kind == ControlKind::kCheckBoxArray) {
      for (int box = 0; box < info.count; ++box) {
        if (BoxName(info.name, box) != name) continue;
        return Quoted(name) + " is one box of " + std::string(info.name) + ": set " +
               std::string(info.name) + "=DIGITS, the digits of the checked boxes";
      }
    }
  }
  return "unknown control " + Quoted(name);
}

}  // namespace

// The keys made here must be the names that ControlNamesOf() gives, since every later access looks
// one up. Each entry points to its table element, so the table must outlive this object.
MapSettings::MapSettings() {
  for (const ControlSpec& info : ControlTable()) {
    switch (info.kind) {
      case ControlKind::kText:
      case ControlKind::kLabel:
        entries_[std::string(info.name)] =
            Entry{.info = &info, .text = std::u16string(info.initial_text)};
        break;
      case ControlKind::kCheckBox:
        entries_[std::string(info.name)] = Entry{.info = &info, .checked = info.initial != 0};
        break;
      case ControlKind::kList:
        entries_[std::string(info.name)] = Entry{.info = &info, .index = info.initial};
        break;
      case ControlKind::kOptionGroup:
        for (const OptionMember& member : info.members) {
          // The initial value of a group is a member's code, not its position in the list. If no
          // member has that code, the group starts with none checked.
          entries_[std::string(member.control)] =
              Entry{.info = &info, .checked = member.code == info.initial};
        }
        break;
      case ControlKind::kCheckBoxArray:
        for (int box = 0; box < info.count; ++box) {
          // The initial value of an array is a bit mask, bit 0 for box 0: the value 5 (binary 101)
          // checks boxes 0 and 2.
          entries_[BoxName(info.name, box)] =
              Entry{.info = &info, .checked = (info.initial & (1 << box)) != 0};
        }
        break;
      case ControlKind::kButton:
        entries_[std::string(info.name)] = Entry{.info = &info};
        break;
    }
  }
}

// The value is checked completely before an entry is changed, so a refused pair leaves the
// settings as they were. A second pair for the same control replaces the first.
Status MapSettings::Assign(std::string_view control, std::string_view value) {
  const ControlSpec* info = FindControl(control);
  if (info == nullptr) return Status::InvalidArgument(WhyNotSettable(control));
  if (!info->settable) {
    switch (info->kind) {
      case ControlKind::kLabel:
        return Status::InvalidArgument(Quoted(control) + " is a label and takes no value");
      case ControlKind::kButton:
        return Status::InvalidArgument(Quoted(control) + " is a button and takes no value");
      default:
        return Status::InvalidArgument(Quoted(control) + " is chosen by OPERATION");
    }
  }

  switch (info->kind) {
    case ControlKind::kText:
      // Written straight into the entry, without raising text_writes: TextWrites() therefore
      // counts SetText() calls and not the user's pairs.
      Find(control)->text = Utf8ToText(value);
      break;
    case ControlKind::kCheckBox:
      if (value != "0" && value != "1") {
        return Status::InvalidArgument(BadValue(*info, value, "a check box takes 0 or 1"));
      }
      Find(control)->checked = value == "1";
      break;
    case ControlKind::kList: {
      std::optional<int> index = ParseDigits(value);
      // The test for a missing index must come first, as reading an empty optional is undefined. A
      // list with a count of 3 takes 0, 1 and 2.
      if (!index || *index >= info->count) {
        return Status::InvalidArgument(BadValue(
            *info, value,
            "a drop-down list takes an index from 0 to " + std::to_string(info->count - 1)));
      }
      Find(control)->index = *index;
      break;
    }
    case ControlKind::kOptionGroup: {
      std::optional<int> code = ParseDigits(value);
      const OptionMember* member = code ? FindOptionMember(*info, *code) : nullptr;
      if (member == nullptr) {
        return Status::InvalidArgument(
            BadValue(*info, value, "the group's codes are " + CodeList(*info)));
      }
      SelectMember(*info, member->control);
      break;
    }
    case ControlKind::kCheckBoxArray: {
      // The digits are gathered in a mask first, so a bad one is found before a box changes. Order
      // and repeats do not matter: "20" and "022" both give binary 101. An empty value gives 0 and
      // clears every box.
      int boxes = 0;
      for (char c : value) {
        const int box = c - '0';
        if (c < '0' || c > '9' || box >= info->count) {
          return Status::InvalidArgument(
              BadValue(*info, value,
                       "the digits of the checked boxes, each from 0 to " +
                           std::to_string(info->count - 1)));
        }
        boxes |= 1 << box;
      }
      // Every box is written, so the value replaces the earlier choice instead of adding to it.
      for (int box = 0; box < info->count; ++box) {
        Find(BoxName(info->name, box))->checked = (boxes & (1 << box)) != 0;
      }
      break;
    }
    case ControlKind::kLabel:
    case ControlKind::kButton:
      break;
  }
  return Status::OK();
}

// Goes past the settable check of Assign(), which refuses this group. The table must contain
// "OptCommand", because the result of FindControl() is used without a null test. `index` is
// compared with the members' codes.
void MapSettings::SelectOperation(int index) {
  const ControlSpec* group = FindControl("OptCommand");
  const OptionMember* member = FindOptionMember(*group, index);
  if (member == nullptr) UnknownControl("OptCommand(" + std::to_string(index) + ")");
  SelectMember(*group, member->control);
}

std::uint64_t MapSettings::TextWrites(std::string_view control) const {
  return Find(control)->text_writes;
}

std::u16string MapSettings::Text(std::string_view control) const {
  return std::u16string(TextView(control));
}

// The view points into the entry, so it must not be used after that text is set or appended to;
// Text() returns a copy instead. A control without text gives an empty view.
std::u16string_view MapSettings::TextView(std::string_view control) const {
  const Entry* entry = Find(control);
  const ControlKind kind = entry->info->kind;
  if (kind != ControlKind::kText && kind != ControlKind::kLabel) return {};
  return entry->text;
}

// Replaces the stored text even when a sink is set, and the sink is not told. The counter rises
// even if the new text equals the old.
void MapSettings::SetText(std::string_view control, std::u16string_view text) {
  Entry* entry = Find(control);
  const ControlKind kind = entry->info->kind;
  if (kind != ControlKind::kText && kind != ControlKind::kLabel) return;
  entry->text = text;
  ++entry->text_writes;
}

void MapSettings::AppendText(std::string_view control, std::u16string_view text) {
  Entry* entry = Find(control);
  const ControlKind kind = entry->info->kind;
  if (kind != ControlKind::kText && kind != ControlKind::kLabel) return;
  // With a sink the text is handed on and not stored, so TextView() will not show it. Neither way
  // raises text_writes.
  if (entry->appends_to) {
    entry->appends_to(TextToUtf8(text));
  } else {
    entry->text += text;
  }
}

void MapSettings::AppendUtf8Text(std::string_view control, std::string_view utf8) {
  Entry* entry = Find(control);
  const ControlKind kind = entry->info->kind;
  if (kind != ControlKind::kText && kind != ControlKind::kLabel) return;
  // UTF-8 goes to the sink unconverted, which spares the round trip through UTF-16 that
  // AppendText() would need.
  if (entry->appends_to) {
    entry->appends_to(utf8);
  } else {
    entry->text += Utf8ToText(utf8);
  }
}

void MapSettings::PassAppendsTo(std::string_view control,
                                std::function<void(std::string_view)> sink) {
  // Text stored earlier stays in the entry and is not sent to the new sink. An empty function
  // makes later appends go to the entry again.
  Find(control)->appends_to = std::move(sink);
}

bool MapSettings::Checked(std::string_view control) const { return Find(control)->checked; }

void MapSettings::SetChecked(std::string_view control, bool checked) {
  Entry* entry = Find(control);
  switch (entry->info->kind) {
    case ControlKind::kOptionGroup:
      // Checking a member clears the others of its group, as option buttons do. Clearing one
      // selects no other, so the group can end up with none checked.
      if (checked) {
        SelectMember(*entry->info, control);
      } else {
        entry->checked = false;
      }
      break;
    case ControlKind::kCheckBox:
    case ControlKind::kCheckBoxArray:
      entry->checked = checked;
      break;
    default:
      break;
  }
}

int MapSettings::SelectedIndex(std::string_view control) const {
  const Entry* entry = Find(control);
  if (entry->info->kind != ControlKind::kList) return -1;
  return entry->index;
}

bool MapSettings::Enabled(std::string_view control) const { return Find(control)->enabled; }

void MapSettings::SetEnabled(std::string_view control, bool enabled) {
  // The flag is only kept for Enabled(); Assign() and the other setters work on a disabled control
  // too.
  Find(control)->enabled = enabled;
}

MapSettings::Entry* MapSettings::Find(std::string_view control) {
  auto it = entries_.find(control);
  // UnknownControl() must not return, because the next line dereferences `it`.
  if (it == entries_.end()) UnknownControl(control);
  return &it->second;
}

const MapSettings::Entry* MapSettings::Find(std::string_view control) const {
  auto it = entries_.find(control);
  if (it == entries_.end()) UnknownControl(control);
  return &it->second;
}

void MapSettings::SelectMember(const ControlSpec& group, std::string_view member) {
  for (const OptionMember& other : group.members) {
    // Writes every member, so the old choice is cleared in the same pass. A name from outside the
    // group would leave all of them unchecked.
    Find(other.control)->checked = other.control == member;
  }
}

}  // namespace kelvaro::cli
