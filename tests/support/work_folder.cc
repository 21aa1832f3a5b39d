/*
 * Redirects the environment's "tmp" to a work folder for the object's lifetime and lists what lies
 * there.
 */
#include "support/work_folder.h"

#include <cstdlib>

#include "core/file_system.h"

namespace kelvaro::testing {

WorkFolder::WorkFolder(const std::string& parent) : path_(parent + "work/") {
  FileSystem::Default()->CreateFolder(path_);
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  if (const char* old = std::getenv("tmp")) old_tmp_ = old;
  ::setenv("tmp", path_.c_str(), 1);
}

WorkFolder::~WorkFolder() {
  if (old_tmp_) {
    ::setenv("tmp", old_tmp_->c_str(), 1);
  } else {
    ::unsetenv("tmp");
  }
}

std::vector<std::string> WorkFolder::Files() const {
  std::vector<std::string> names;
  FileSystem::Default()->ListFolder(path_, &names);
  for (std::string& name : names) name.insert(0, path_);
  return names;
}

}  // namespace kelvaro::testing
