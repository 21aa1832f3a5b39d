// Whether two paths name one file, for an operation that must not write a
// file it is also reading.
#pragma once

#include <string>

namespace kelvaro {

// True when `a` and `b` name the same file: the same device and inode, so a
// link and its target, two hard links, and "x" beside "./x" are one file.
// When neither path names anything yet, they are the same when they name the
// same folder (by device and inode) and end in the same name: creating one
// would create the other. When only one of them exists they are different.
//
// Asks the kernel directly rather than through FileSystem: it only compares
// identities and never opens, reads or writes a file.
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace kelvaro
