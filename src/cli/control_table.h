// The panel controls that the command line knows: the operations layer's
// declarations (operations/panel_controls.h), under the names the command
// line's code uses. The command line starts every run from their initial
// values.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "operations/panel_controls.h"

namespace kelvaro::cli {

using ControlKind = kelvaro::ControlKind;
using OptionMember = kelvaro::OptionMember;
using ControlSpec = kelvaro::ControlSpec;
using kelvaro::FindOptionMember;

// Every control, panel by panel.
std::span<const ControlSpec> ControlTable();

// The entry named `name` (a pair's name, not a member's); null when none is.
const ControlSpec* FindControl(std::string_view name);

// "Name(box)", the name of one box of an indexed check box array.
std::string BoxName(std::string_view array, int box);

// The names OperationSettings answers to for `info`: its own, but for an
// option group those of its members and for an array those of its boxes.
std::vector<std::string> ControlNamesOf(const ControlSpec& info);

// Every name that OperationSettings answers to: each control's own name, but
// for an option group the names of its members and for an array those of its
// boxes.
std::vector<std::string> ControlNames();

}  // namespace kelvaro::cli
