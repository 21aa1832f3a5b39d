/*
 * Carries out the backup's file system work with POSIX calls: file times, free space, private
 * folders and advisory folder locks. Both lock methods go through LockFolder, which returns an
 * object that owns the folder's descriptor and unlocks by closing it. A failed call becomes a
 * Status made from errno, except that a lock held elsewhere is not an error.
 */
#include "history/backup_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kelvaro {
namespace {

// flock on the folder itself: it goes with the process, so a copy of the
// program that dies holds nothing.
class FlockFolderLock final : public FolderLock {
 public:
  explicit FlockFolderLock(int fd) : fd_(fd) {}
  ~FlockFolderLock() override { ::close(fd_); }

 private:
  int fd_;
};

Status LockFolder(const std::string& folder, int operation, std::unique_ptr<FolderLock>* lock) {
  lock->reset();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno("打开文件夹", folder, errno);
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(fd);
    // The result of a LOCK_NB request when someone else holds a conflicting lock. *lock is still
    // null, so callers must test it as well as the status.
    if (error == EWOULDBLOCK) return Status::OK();
    return Status::FromErrno("锁定文件夹", folder, error);
  }
  *lock = std::make_unique<FlockFolderLock>(fd);
  return Status::OK();
}

class PosixBackupSystem final : public BackupSystem {
 public:
  Status GetModificationTime(const std::string& path, std::int64_t* nanoseconds) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Status::FromErrno("读取文件信息", path, errno);
    *nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return Status::OK();
  }

  // Counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096 bytes
  // give 4096000. The cast comes first to keep the product in 64 bits.
  Status GetFreeSpace(const std::string& folder, std::uint64_t* bytes) override {
    struct statvfs st;
    if (::statvfs(folder.c_str(), &st) != 0) {
      return Status::FromErrno("查询剩余空间", folder, errno);
    }
    *bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return Status::OK();
  }

  Status CreatePrivateFolder(const std::string& path) override {
    if (::mkdir(path.c_str(), 0700) != 0) return Status::FromErrno("创建文件夹", path, errno);
    return Status::OK();
  }

  Status DeleteEmptyFolder(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) return Status::FromErrno("删除文件夹", path, errno);
    return Status::OK();
  }

  // Without LOCK_NB this waits for as long as another holder has the exclusive lock.
  Status ShareFolder(const std::string& folder, std::unique_ptr<FolderLock>* lock) override {
    return LockFolder(folder, LOCK_SH, lock);
  }

  Status TryLockFolder(const std::string& folder, std::unique_ptr<FolderLock>* lock) override {
    return LockFolder(folder, LOCK_EX | LOCK_NB, lock);
  }
};

}  // namespace

BackupSystem* BackupSystem::Default() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static PosixBackupSystem* system = new PosixBackupSystem;
  return system;
}

// Empty when neither variable gives a folder, so callers must check. Otherwise it ends in a slash:
// XDG_DATA_HOME=/data gives /data/Kelvaro/.
std::string DefaultDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string folder;
  // A relative XDG_DATA_HOME does not count (the XDG base directory rules).
  if (data != nullptr && data[0] == '/') {
    folder = data;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    folder = std::string(home) + "/.local/share";
  }
  if (folder.back() != '/') folder += '/';
  return folder + "Kelvaro/";
}

}  // namespace kelvaro
