/*
 * Answers the BackupSystem questions with single POSIX calls, turning a failed one into a Status
 * built from errno, and works out the default data folder from the environment.
 */
#include "core/backup_system.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kelvaro {
namespace {

class PosixBackupSystem final : public BackupSystem {
 public:
  // stat follows symbolic links, so a link yields its target's time. 2 s and 5 ns give 2000000005;
  // the cast makes the product 64-bit.
  Status GetModificationTime(const std::string& path, std::int64_t* nanoseconds) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Status::FromErrno("stat", path, errno);
    *nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return Status::OK();
  }

  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000.
  Status GetFreeSpace(const std::string& folder, std::uint64_t* bytes) override {
    struct statvfs st;
    if (::statvfs(folder.c_str(), &st) != 0) return Status::FromErrno("statvfs", folder, errno);
    *bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return Status::OK();
  }

  // An existing path fails, and missing parents are not created.
  Status CreatePrivateFolder(const std::string& path) override {
    if (::mkdir(path.c_str(), 0700) != 0) return Status::FromErrno("create folder", path, errno);
    return Status::OK();
  }

  Status DeleteEmptyFolder(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) return Status::FromErrno("delete folder", path, errno);
    return Status::OK();
  }
};

}  // namespace

BackupSystem* BackupSystem::Default() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static PosixBackupSystem* system = new PosixBackupSystem;
  return system;
}

std::string DefaultDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string folder;
  // A relative XDG_DATA_HOME does not count (the XDG base directory rules).
  if (data != nullptr && data[0] == '/') {
    folder = data;
  } else {
    const char* home = std::getenv("HOME");
    // Without a usable HOME the result is empty, which callers must expect; HOME=/home/u gives
    // /home/u/.local/share/Kelvaro/.
    if (home == nullptr || home[0] == '\0') return {};
    folder = std::string(home) + "/.local/share";
  }
  if (folder.back() != '/') folder += '/';
  return folder + "Kelvaro/";
}

}  // namespace kelvaro
