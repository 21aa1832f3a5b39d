// A control name that the settings do not hold is a misspelling in the code
// that asked for it, never something a user typed: reading it as empty or
// dropping a write to it would hide the mistake, so the program stops there.
#pragma once

#include <string_view>

namespace kelvaro {

// Writes "kelvaro: unknown control NAME" to standard error and aborts.
[[noreturn]] void UnknownControl(std::string_view name);

}  // namespace kelvaro
