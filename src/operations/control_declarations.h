// The forms an operation's file declares its panel's controls in:
//
//   constexpr ControlSpec kControls[] = {
//       control::Text("txtLineHead", u"", control::Saved(StoredAs::kText, "")),
//       control::Check("ChkHeaderName", control::Saved(StoredAs::kCheck, "0")),
//   };
//
// The panel a control belongs to is the operation whose row lists it.
#pragma once

#include <span>
#include <string_view>

#include "operations/panel_controls.h"

namespace kelvaro::control {

// A key of the "Controls" section spelled as the control is named. `missing`
// is the text a missing key reads as; null: the control's current text.
constexpr SavedKey Saved(StoredAs kind, const char* missing) {
  return {.kind = kind, .section = "Controls", .missing = missing};
}
// A key of the "Controls" section with a spelling of its own.
constexpr SavedKey SavedAs(std::string_view key, StoredAs kind, const char* missing) {
  return {.kind = kind, .section = "Controls", .key = key, .missing = missing};
}

constexpr ControlSpec Keyed(ControlSpec control) {
  if (control.saved.kind != StoredAs::kNotSaved && control.saved.key.empty()) {
    control.saved.key = control.name;
  }
  return control;
}

constexpr ControlSpec Text(std::string_view name, std::u16string_view initial = {},
                           SavedKey saved = {}) {
  return Keyed({.name = name, .kind = ControlKind::kText, .initial_text = initial, .saved = saved});
}
constexpr ControlSpec Check(std::string_view name, SavedKey saved = {}) {
  return Keyed({.name = name, .kind = ControlKind::kCheckBox, .saved = saved});
}
// A drop-down list of `items` entries.
constexpr ControlSpec List(std::string_view name, int items, int initial, SavedKey saved = {}) {
  return Keyed({.name = name,
                .kind = ControlKind::kList,
                .initial = initial,
                .count = items,
                .saved = saved});
}
// Option buttons of which one is selected; `initial_code` is the member a
// first start selects.
constexpr ControlSpec Options(std::string_view name, std::span<const OptionMember> members,
                              int initial_code, SavedKey saved = {}) {
  return Keyed({.name = name,
                .kind = ControlKind::kOptionGroup,
                .initial = initial_code,
                .members = members,
                .saved = saved});
}
// Indexed check boxes "Name(0)".."Name(boxes - 1)".
constexpr ControlSpec CheckBoxes(std::string_view name, int boxes, SavedKey saved = {}) {
  return Keyed({.name = name, .kind = ControlKind::kCheckBoxArray, .count = boxes, .saved = saved});
}
// A caption the operation writes.
constexpr ControlSpec Label(std::string_view name, std::u16string_view caption) {
  return {.name = name, .kind = ControlKind::kLabel, .initial_text = caption, .settable = false};
}

}  // namespace kelvaro::control
