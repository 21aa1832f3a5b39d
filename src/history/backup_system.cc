#include "history/backup_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "core/aligned_buffer.h"
#include "core/durability.h"
#include "core/retry.h"

namespace kelvaro {
namespace {

// What makes a folder or file unfit, or OK: checked with fstat on what was
// opened, so a name swapped after the check changes nothing. `private_only`:
// nobody else may even enter (mode 0700); otherwise nobody else may write.
Status CheckFolder(int fd, const std::string& path, bool private_only) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Status::FromErrno("读取文件信息", path, errno);
  if (!S_ISDIR(st.st_mode)) return Status::IOError("备份文件夹不安全：不是文件夹", path);
  if (st.st_uid != ::geteuid()) return Status::IOError("备份文件夹不安全：属于其他用户", path);
  if (private_only ? (st.st_mode & 0777) != 0700 : (st.st_mode & 022) != 0) {
    return Status::IOError("备份文件夹不安全：其他用户可以访问", path);
  }
  return Status::OK();
}

Status CheckRegularFile(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Status::FromErrno("读取文件信息", path, errno);
  if (S_ISLNK(st.st_mode)) return Status::IOError("备份文件不安全：是符号链接", path);
  if (!S_ISREG(st.st_mode)) return Status::IOError("备份文件不安全：不是普通文件", path);
  if (st.st_uid != ::geteuid()) return Status::IOError("备份文件不安全：属于其他用户", path);
  if (st.st_nlink != 1) return Status::IOError("备份文件不安全：有多个硬链接", path);
  return Status::OK();
}

// A symbolic link met where a folder or file of ours should be is told as
// such, not as the kernel's "too many levels" or "not a folder" (which
// O_NOFOLLOW with O_DIRECTORY gives).
Status OpenFailure(int parent_fd, const std::string& name, const char* what,
                   const std::string& path, int error) {
  struct stat st;
  if ((error == ELOOP || error == ENOTDIR) &&
      ::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return Status::IOError(std::string(what) + "不安全：是符号链接", path);
    return Status::IOError(
        std::string(what) + "不安全：" + (S_ISDIR(st.st_mode) ? "不是普通文件" : "不是文件夹"),
        path);
  }
  return Status::FromErrno("打开", path, error);
}

// Opens the checked file `name` of `folder` with `flags` (O_NOFOLLOW added).
Status OpenChecked(const BackupFolder& folder, std::string_view name, int flags, int* fd) {
  const std::string path = folder.path() + std::string(name);
  *fd = RetryOnSignal([&] {
    return ::openat(folder.descriptor(), std::string(name).c_str(),
                    flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (*fd < 0) return OpenFailure(folder.descriptor(), std::string(name), "备份文件", path, errno);
  Status s = CheckRegularFile(*fd, path);
  if (!s.ok()) {
    ::close(*fd);
    *fd = -1;
  }
  return s;
}

class PosixBackupFile final : public BackupFile {
 public:
  PosixBackupFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixBackupFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Append(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t n = RetryOnSignal([&] { return ::write(fd_, data.data(), data.size()); });
      if (n < 0) return Status::FromErrno("写入", path_, errno);
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return Status::OK();
  }
  Status Sync() override { return SyncFile(fd_, path_); }
  Status Close() override {
    if (fd_ < 0) return Status::OK();
    const int r = ::close(fd_);
    fd_ = -1;
    if (r != 0 && errno != EINTR) return Status::FromErrno("写入", path_, errno);
    return Status::OK();
  }

 private:
  int fd_;
  std::string path_;
};

// flock on the folder itself: it goes with the process, so a copy of the
// program that dies holds nothing.
class FlockFolderLock final : public FolderLock {
 public:
  explicit FlockFolderLock(int fd) : fd_(fd) {}
  ~FlockFolderLock() override { ::close(fd_); }

 private:
  int fd_;
};

Status LockFolder(const BackupFolder& folder, int operation, std::unique_ptr<FolderLock>* lock) {
  lock->reset();
  // A descriptor of its own: the lock then lives as long as the hold, not
  // as the folder's handle.
  const int fd = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno("打开文件夹", folder.path(), errno);
  if (RetryOnSignal([&] { return ::flock(fd, operation); }) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Status::OK();
    return Status::FromErrno("锁定文件夹", folder.path(), error);
  }
  *lock = std::make_unique<FlockFolderLock>(fd);
  return Status::OK();
}

// The devices whose files a clone was refused for want of support: a file
// system that cannot share extents says so for every file, and asking again
// for each of many small files costs a call apiece. Keyed by the source
// alone: the backups of one process all go to its one data folder.
class CloneRefusals {
 public:
  bool Refused(dev_t device) {
    std::lock_guard lock(mutex_);
    return refused_.contains(device);
  }
  void Refuse(dev_t device) {
    std::lock_guard lock(mutex_);
    refused_.insert(device);
  }

 private:
  std::mutex mutex_;
  std::set<dev_t> refused_;
};

// The errors by which a file system says it cannot share extents at all
// between these two files, rather than that this clone failed.
bool CloneUnsupported(int error) {
  return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL ||
         error == ENOSYS;
}

// Copies `size` bytes inside the kernel as far as the file systems allow,
// then through a buffer. The copy is never a hard link: the rewrite writes
// the file in place, and a second name of it would change along with it.
Status CopyBytes(int in, const std::string& source, off_t size, int out,
                 const std::string& target) {
  off_t done = 0;
  bool in_kernel = true;
  while (done < size) {
    loff_t in_offset = done;
    loff_t out_offset = done;
    const ssize_t n = RetryOnSignal([&] {
      return ::copy_file_range(
          in, &in_offset, out, &out_offset,
          static_cast<std::size_t>(std::min<off_t>(size - done, off_t{1} << 30)), 0);
    });
    // The file shrank since it was looked at: what it holds now is all there
    // is to keep, and the change guard refuses to rewrite a file changed
    // since the run read it.
    if (n == 0) return Status::OK();
    if (n < 0) {
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF) {
        in_kernel = false;
        break;
      }
      return Status::FromErrno("写入", target, errno);
    }
    done += n;
  }
  if (in_kernel) return Status::OK();
  AlignedBuffer buffer(kIoBufferSize);
  for (;;) {
    const ssize_t r = RetryOnSignal([&] { return ::pread(in, buffer.data(), buffer.size(), done); });
    if (r < 0) return Status::FromErrno("读取", source, errno);
    if (r == 0) return Status::OK();
    for (ssize_t at = 0; at < r;) {
      const ssize_t w = RetryOnSignal([&] {
        return ::pwrite(out, buffer.data() + at, static_cast<std::size_t>(r - at), done);
      });
      if (w < 0) return Status::FromErrno("写入", target, errno);
      at += w;
      done += w;
    }
  }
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

  Status CopyToBackup(const std::string& source, const BackupFolder& folder,
                      const std::string& name) override {
    // O_NONBLOCK: a FIFO put in the file's place is not waited on.
    const int in =
        RetryOnSignal([&] { return ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (in < 0) return Status::FromErrno("打开", source, errno);
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(in);
      return Status::IOError("读取失败：不是普通文件", source);
    }
    const std::string target = folder.path() + name;
    int out = -1;
    Status s = OpenChecked(folder, name, O_WRONLY, &out);
    if (!s.ok()) {
      ::close(in);
      return s;
    }
    s = CloneOrCopy(in, source, st, out, target);
    ::close(in);
    if (s.ok()) s = SyncFile(out, target);
    if (::close(out) != 0 && s.ok() && errno != EINTR) s = Status::FromErrno("写入", target, errno);
    return s;
  }

  Status DeleteEmptyFolder(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) return Status::FromErrno("删除文件夹", path, errno);
    return Status::OK();
  }

  Status ShareFolder(const BackupFolder& folder, std::unique_ptr<FolderLock>* lock) override {
    return LockFolder(folder, LOCK_SH, lock);
  }

  Status TryLockFolder(const BackupFolder& folder, std::unique_ptr<FolderLock>* lock) override {
    return LockFolder(folder, LOCK_EX | LOCK_NB, lock);
  }

 private:
  // A clone shares the original's blocks until the rewrite writes new ones
  // over them, so a backup costs no copy of the bytes where the file system
  // can do it; elsewhere the bytes are copied.
  Status CloneOrCopy(int in, const std::string& source, const struct stat& st, int out,
                     const std::string& target) {
    if (st.st_size > 0 && !clone_refusals_.Refused(st.st_dev)) {
      if (RetryOnSignal([&] { return ::ioctl(out, FICLONE, in); }) == 0) return Status::OK();
      if (CloneUnsupported(errno)) clone_refusals_.Refuse(st.st_dev);
    }
    return CopyBytes(in, source, st.st_size, out, target);
  }

  CloneRefusals clone_refusals_;
};

// Makes the folders of `path` (no final "/") that are missing, private to
// the user. Another copy of the program may make one meanwhile.
Status CreateMissingFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return Status::FromErrno("创建文件夹", part, errno);
    }
    struct stat st;
    if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Status::FromErrno("创建文件夹", part, EEXIST);
    }
    if (slash == std::string::npos) return Status::OK();
  }
}

// Opens `name` in the folder `parent_fd` without following a link, making it
// first as `open` says.
Status OpenFolderAt(int parent_fd, const std::string& name, const std::string& path,
                    BackupFolder::Open open, int* fd) {
  bool made = false;
  if (open != BackupFolder::Open::kExisting) {
    if (::mkdirat(parent_fd, name.c_str(), 0700) == 0) {
      made = true;
    } else if (errno != EEXIST || open == BackupFolder::Open::kCreateNew) {
      return Status::FromErrno("创建文件夹", path, errno);
    }
  }
  *fd = RetryOnSignal([&] {
    return ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (*fd < 0) return OpenFailure(parent_fd, name, "备份文件夹", path, errno);
  // Ours since a moment ago: a umask that took the owner's bits is undone.
  if (made) ::fchmod(*fd, 0700);
  return Status::OK();
}

}  // namespace

Status BackupFolder::OpenData(const std::string& path, Open open,
                              std::unique_ptr<BackupFolder>* result) {
  result->reset();
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::size_t slash = folder.rfind('/');
  if (folder.empty() || folder.front() != '/' || slash == std::string::npos ||
      slash + 1 == folder.size()) {
    return Status::NotFound("没有存放备份的数据文件夹", path);
  }
  const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
  const std::string name = folder.substr(slash + 1);
  if (name == "." || name == "..") return Status::NotFound("没有存放备份的数据文件夹", path);
  if (open != Open::kExisting && slash > 0) {
    Status s = CreateMissingFolders(parent);
    if (!s.ok()) return s;
  }
  const int parent_fd =
      RetryOnSignal([&] { return ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (parent_fd < 0) return Status::FromErrno("打开", parent, errno);
  int fd = -1;
  Status s = OpenFolderAt(parent_fd, name, folder, open, &fd);
  ::close(parent_fd);
  if (!s.ok()) return s;
  s = CheckFolder(fd, folder + "/", false);
  if (!s.ok()) {
    ::close(fd);
    return s;
  }
  result->reset(new BackupFolder(fd, folder + "/"));
  return Status::OK();
}

BackupFolder::~BackupFolder() { ::close(fd_); }

Status BackupFolder::OpenFolder(std::string_view name, Open open,
                                std::unique_ptr<BackupFolder>* result) const {
  result->reset();
  const std::string path = path_ + std::string(name) + "/";
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return Status::InvalidArgument("备份文件夹名无效：" + path);
  }
  int fd = -1;
  Status s = OpenFolderAt(fd_, std::string(name), path, open, &fd);
  if (s.ok()) s = CheckFolder(fd, path, true);
  if (!s.ok()) {
    if (fd >= 0) ::close(fd);
    return s;
  }
  result->reset(new BackupFolder(fd, path));
  return Status::OK();
}

Status BackupFolder::List(std::vector<std::string>* names) const {
  names->clear();
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno("打开", path_, errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return Status::FromErrno("打开", path_, error);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return Status::FromErrno("读取", path_, error);
  return Status::OK();
}

Status BackupFolder::CheckFile(std::string_view name) const {
  int fd = -1;
  // O_PATH opens nothing a FIFO or device could answer.
  Status s = OpenChecked(*this, name, O_PATH, &fd);
  if (fd >= 0) ::close(fd);
  return s;
}

Status BackupFolder::ReadFile(std::string_view name, std::string* bytes) const {
  bytes->clear();
  int fd = -1;
  Status s = OpenChecked(*this, name, O_RDONLY, &fd);
  if (!s.ok()) return s;
  const std::string path = path_ + std::string(name);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = RetryOnSignal([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n < 0) {
      s = Status::FromErrno("读取", path, errno);
      break;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return s;
}

Status BackupFolder::CreateFile(std::string_view name, std::unique_ptr<BackupFile>* result) const {
  result->reset();
  const std::string path = path_ + std::string(name);
  const int fd = RetryOnSignal([&] {
    return ::openat(fd_, std::string(name).c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (fd < 0) return Status::FromErrno("创建", path, errno);
  *result = std::make_unique<PosixBackupFile>(fd, path);
  return Status::OK();
}

Status BackupFolder::AppendToFile(std::string_view name,
                                  std::unique_ptr<BackupFile>* result) const {
  result->reset();
  int fd = -1;
  Status s = OpenChecked(*this, name, O_WRONLY | O_APPEND, &fd);
  if (!s.ok()) return s;
  *result = std::make_unique<PosixBackupFile>(fd, path_ + std::string(name));
  return Status::OK();
}

Status BackupFolder::RemoveFile(std::string_view name) const {
  if (::unlinkat(fd_, std::string(name).c_str(), 0) != 0) {
    return Status::FromErrno("删除", path_ + std::string(name), errno);
  }
  return Status::OK();
}

Status BackupFolder::RemoveFolder(std::string_view name) const {
  if (::unlinkat(fd_, std::string(name).c_str(), AT_REMOVEDIR) != 0) {
    return Status::FromErrno("删除文件夹", path_ + std::string(name), errno);
  }
  return Status::OK();
}

Status BackupFolder::Sync() const { return SyncOpenFolder(fd_, path_); }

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
