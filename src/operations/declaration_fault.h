// A fault in how the operations, their controls or their panels are declared
// is a fault of the build, not of anything a user did: the program stops at
// the first use with a message naming it, so that every test reports it.
#pragma once

#include <string_view>

namespace kelvaro {

// Writes "kelvaro: WHAT" to standard error and aborts.
[[noreturn]] void DeclarationFault(std::string_view what);

}  // namespace kelvaro
