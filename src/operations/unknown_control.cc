/*
 * Reports a bad control name, printed by length since a string_view may lack a terminator, then
 * aborts.
 */
#include "operations/unknown_control.h"

#include <cstdio>
#include <cstdlib>

namespace kelvaro {

void UnknownControl(std::string_view name) {
  std::fprintf(stderr, "kelvaro: unknown control %.*s\n", static_cast<int>(name.size()),
               name.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kelvaro
