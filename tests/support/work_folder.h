// Work files kept in a folder of the test's own, so that a test sees any left
// behind: for its lifetime the environment's "tmp", where work files are
// made, names the folder "work/" inside a given one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvaro::testing {

class WorkFolder {
 public:
  // Creates parent + "work/" (parent ends with "/") and points "tmp" at it.
  explicit WorkFolder(const std::string& parent);
  // Gives "tmp" its former value back, or unsets it.
  ~WorkFolder();

  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // The folder, with a final "/".
  const std::string& path() const { return path_; }
  // The full paths of the files in it, in the order the folder lists them.
  std::vector<std::string> Files() const;
  bool Empty() const { return Files().empty(); }

 private:
  std::string path_;
  std::optional<std::string> old_tmp_;
};

}  // namespace kelvaro::testing
