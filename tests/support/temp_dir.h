// A throwaway folder for tests: created under /tmp on construction and removed,
// with everything in it, on destruction.
#ifndef KELVARO_TESTS_SUPPORT_TEMP_DIR_H_
#define KELVARO_TESTS_SUPPORT_TEMP_DIR_H_

#include <map>
#include <string>
#include <string_view>

namespace kelvaro::testing {

class TempDir {
 public:
  // Aborts the test program when the folder cannot be made: no test can run without it.
  TempDir();
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, with a final "/".
  const std::string& path() const { return path_; }

  // Writes `bytes` to path() + name (replacing any file there) and returns that full path.
  // `name` may contain "/" only when the sub-folders already exist. Aborts on failure.
  std::string WriteFile(std::string_view name, std::string_view bytes) const;

  // The whole content of the file at the full `path`; empty when it cannot be read.
  static std::string ReadFile(const std::string& path);
  // Every regular file under `folder`, by its path relative to it, with its
  // bytes; empty when the folder cannot be read.
  static std::map<std::string, std::string> ReadTree(const std::string& folder);

 private:
  std::string path_;
};

}  // namespace kelvaro::testing

#endif  // KELVARO_TESTS_SUPPORT_TEMP_DIR_H_
