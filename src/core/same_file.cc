#include "core/same_file.h"

#include <sys/stat.h>

#include "core/path_helpers.h"

namespace kelvaro {
namespace {

bool SameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.rfind(kPathSeparator);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder that holds `path`'s last component, "." for a bare name. Built
// as a new string rather than assigned into the empty one, which GCC 12 at
// -O3 takes for an overlapping copy (-Wrestrict).
std::string HoldingFolder(const std::string& path) {
  std::string folder = FolderPart(path);
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool a_exists = ::stat(a.c_str(), &sa) == 0;
  const bool b_exists = ::stat(b.c_str(), &sb) == 0;
  if (a_exists || b_exists) return a_exists && b_exists && SameIdentity(sa, sb);

  const std::string name = LastComponent(a);
  if (name.empty() || name != LastComponent(b)) return false;
  const std::string folder_a = HoldingFolder(a);
  const std::string folder_b = HoldingFolder(b);
  return ::stat(folder_a.c_str(), &sa) == 0 && ::stat(folder_b.c_str(), &sb) == 0 &&
         SameIdentity(sa, sb);
}

}  // namespace kelvaro
