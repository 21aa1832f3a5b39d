/*
 * Makes a uniquely named folder under /tmp, fills it with files for a test and reads single files
 * or whole trees back as bytes. The constructor stores the path with a final slash, so WriteFile
 * can append a name to it directly. A folder or file that cannot be made aborts the program, while
 * a file that cannot be opened reads as empty.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kelvaro::testing {

TempDir::TempDir() {
  char name[] = "/tmp/kelvaro-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so the template has to be a writable array.
  if (mkdtemp(name) == nullptr) {
    std::perror("TempDir: mkdtemp");
    std::abort();
  }
  path_ = std::string(name) + "/";
}

TempDir::~TempDir() {
  // Tests may leave unreadable or unwritable entries behind; make them removable first.
  std::error_code error;
  std::filesystem::path root(path_);
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // permissions() follows links, so a link is skipped; otherwise the mode of its target, perhaps
    // outside the folder, would change.
    if (!it->is_symlink(error)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
  }
  std::filesystem::remove_all(root, error);
}

std::string TempDir::WriteFile(std::string_view name, std::string_view bytes) const {
  std::string full = path_ + std::string(name);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close(), because buffered bytes may fail to reach the disk as late as that.
  if (!out) {
    std::fprintf(stderr, "TempDir: cannot write %s\n", full.c_str());
    std::abort();
  }
  return full;
}

std::string TempDir::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> TempDir::ReadTree(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    files[std::filesystem::relative(entry.path(), folder).string()] =
        ReadFile(entry.path().string());
  }
  return files;
}

}  // namespace kelvaro::testing
