/*
 * Prints a fault message, then aborts without unwinding.
 */
#include "operations/declaration_fault.h"

#include <cstdio>
#include <cstdlib>

namespace kelvaro {

void DeclarationFault(std::string_view what) {
  // The precision bounds the read, since a string_view may lack a NUL.
  std::fprintf(stderr, "kelvaro: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kelvaro
