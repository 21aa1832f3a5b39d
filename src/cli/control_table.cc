/*
 * Passes the panel's declarations on and expands each control into the names its values are kept
 * under: a control made of several parts yields one name a part, a simple one just its own.
 */
#include "cli/control_table.h"

#include <utility>

namespace kelvaro::cli {

std::span<const ControlSpec> ControlTable() { return PanelControls(); }

const ControlSpec* FindControl(std::string_view name) { return FindPanelControl(name); }

std::string BoxName(std::string_view array, int box) {
  return std::string(array) + "(" + std::to_string(box) + ")";
}

std::vector<std::string> ControlNamesOf(const ControlSpec& info) {
  std::vector<std::string> names;
  if (info.kind == ControlKind::kOptionGroup) {
    for (const OptionMember& member : info.members) names.emplace_back(member.control);
  } else if (info.kind == ControlKind::kCheckBoxArray) {
    // A count of 3 gives "Name(0)", "Name(1)" and "Name(2)"; a count of 0 gives nothing.
    for (int box = 0; box < info.count; ++box) names.push_back(BoxName(info.name, box));
  } else {
    names.emplace_back(info.name);
  }
  return names;
}

std::vector<std::string> ControlNames() {
  std::vector<std::string> names;
  for (const ControlSpec& info : PanelControls()) {
    for (std::string& name : ControlNamesOf(info)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace kelvaro::cli
