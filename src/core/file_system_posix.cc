// The kernel's file system behind FileSystem::Default().

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <utility>

#include "core/aligned_buffer.h"
#include "core/durability.h"
#include "core/file_hold.h"
#include "core/file_system.h"
#include "core/path_helpers.h"
#include "core/retry.h"
#include "core/replace_journal.h"
#include "core/target_watch.h"
#include "core/unnamed_file.h"

namespace kelvaro {
namespace {

// The start of a new content that reaches the disk before the rest: a page
// of every file system in use.
constexpr std::size_t kFirstBlock = 4096;
// What the copy writes between two looks at the target (target_watch.h).
constexpr std::size_t kCopyStep = std::size_t{8} << 20;

Status WriteAll(int fd, const char* data, std::size_t n, const std::string& path) {
  while (n > 0) {
    ssize_t w = RetryOnSignal([&] { return ::write(fd, data, n); });
    if (w < 0) return Status::FromErrno("写入", path, errno);
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return Status::OK();
}

// Reads never block on a FIFO or a device put where a file was expected.
constexpr int kOpenRead = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

class PosixSequentialFile;

// The files this process reads. The kernel grants no lease on a file that
// another descriptor reads, the process's own included (target_watch.h), and
// an operation often still has its file open when it copies the new content
// over it; the copy sets such readers aside while it holds the lease.
class OpenReaders {
 public:
  static OpenReaders& Get() {
    static OpenReaders* readers = new OpenReaders;
    return *readers;
  }
  void Add(PosixSequentialFile* reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    readers_.push_back(reader);
  }
  void Remove(PosixSequentialFile* reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    readers_.erase(std::remove(readers_.begin(), readers_.end(), reader), readers_.end());
  }
  // Sets aside every reader of the file `device`/`inode`, marked with
  // `token`; false when one could not be, so no lease can be had.
  bool SetAside(dev_t device, ino_t inode, std::uint64_t token);
  // Gives the readers marked with `token` their file back.
  void Restore(std::uint64_t token);
  std::uint64_t NewToken() { return next_token_.fetch_add(1) + 1; }

 private:
  std::mutex mutex_;
  std::vector<PosixSequentialFile*> readers_;
  std::atomic<std::uint64_t> next_token_{0};
};

class PosixSequentialFile final : public SequentialFile {
 public:
  PosixSequentialFile(int fd, std::string path, const struct stat& st)
      : fd_(fd), path_(std::move(path)), device_(st.st_dev), inode_(st.st_ino) {
    OpenReaders::Get().Add(this);
  }
  ~PosixSequentialFile() override {
    OpenReaders::Get().Remove(this);
    ::close(fd_);
  }

  Status Read(std::size_t n, char* scratch, std::size_t* got) override {
    ssize_t r = RetryOnSignal([&] { return ::read(fd_, scratch, n); });
    if (r < 0) {
      *got = 0;
      return Status::FromErrno("读取", path_, errno);
    }
    *got = static_cast<std::size_t>(r);
    return Status::OK();
  }

  Status ReadAt(std::uint64_t offset, std::size_t n, char* scratch, std::size_t* got) override {
    *got = 0;
    while (*got < n) {
      ssize_t r = RetryOnSignal([&] {
        return ::pread(fd_, scratch + *got, n - *got, static_cast<off_t>(offset + *got));
      });
      if (r < 0) return Status::FromErrno("读取", path_, errno);
      if (r == 0) break;
      *got += static_cast<std::size_t>(r);
    }
    return Status::OK();
  }

  Status Size(std::uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      *size = 0;
      return Status::FromErrno("读取", path_, errno);
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return Status::OK();
  }

  bool Reads(dev_t device, ino_t inode) const { return device_ == device && inode_ == inode; }
  std::uint64_t set_aside_by() const { return set_aside_by_; }

  // Keeps the descriptor's number but lets it name the file without reading
  // it, which the kernel does not count as an open for a lease; a read in
  // the meantime fails. The file itself stays named, so Restore opens the
  // very file again even if another was put at its path.
  bool SetAside(std::uint64_t token) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    const int named = ::open(SelfPath().c_str(), O_PATH | O_CLOEXEC);
    if (at < 0 || named < 0) {
      if (named >= 0) ::close(named);
      return false;
    }
    const int moved = ::dup3(named, fd_, O_CLOEXEC);
    ::close(named);
    if (moved < 0) return false;
    offset_ = at;
    set_aside_by_ = token;
    return true;
  }
  // A file that can no longer be opened leaves the reader failing its reads.
  void Restore() {
    set_aside_by_ = 0;
    const int again = RetryOnSignal([&] { return ::open(SelfPath().c_str(), kOpenRead); });
    if (again < 0) return;
    ::dup3(again, fd_, O_CLOEXEC);
    ::close(again);
    ::lseek(fd_, offset_, SEEK_SET);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }

 private:
  std::string SelfPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

  int fd_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
  std::uint64_t set_aside_by_ = 0;
  off_t offset_ = 0;
};

bool OpenReaders::SetAside(dev_t device, ino_t inode, std::uint64_t token) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool all = true;
  for (PosixSequentialFile* reader : readers_) {
    if (reader->Reads(device, inode) && !reader->SetAside(token)) all = false;
  }
  return all;
}

void OpenReaders::Restore(std::uint64_t token) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (PosixSequentialFile* reader : readers_) {
    if (reader->set_aside_by() == token) reader->Restore();
  }
}

// The readers of one file set aside for as long as the object lives.
class ReadersSetAside {
 public:
  ReadersSetAside() = default;
  ~ReadersSetAside() {
    if (token_ != 0) OpenReaders::Get().Restore(token_);
  }
  ReadersSetAside(const ReadersSetAside&) = delete;
  ReadersSetAside& operator=(const ReadersSetAside&) = delete;

  void Take(const struct stat& file) {
    token_ = OpenReaders::Get().NewToken();
    OpenReaders::Get().SetAside(file.st_dev, file.st_ino, token_);
  }

 private:
  std::uint64_t token_ = 0;
};

// What Close() puts on the disk before it reports the file written.
enum class OnClose {
  kLeave,          // a work file: the copy that reads it flushes it
  kFlush,          // the bytes
  kFlushWithName,  // the bytes, and the folder entry of a file just made
};

class PosixWritableFile final : public WritableFile {
 public:
  // `end` is where the first append goes.
  PosixWritableFile(int fd, std::string path, OnClose on_close, std::uint64_t end = 0)
      : fd_(fd), path_(std::move(path)), on_close_(on_close), written_(end), started_(end) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Append(std::string_view data) override {
    if (fd_ < 0) return Status::IOError("写入失败：文件已关闭", path_);
    Status s = WriteAll(fd_, data.data(), data.size(), path_);
    written_ += data.size();
    // A work file is flushed whole before it is copied, and any other file
    // at Close: the disk writes what is done while the rest is made, and
    // that flush then waits for the last step alone. A work file that is
    // never copied (a sort's runs) goes to the disk early too, as the kernel
    // would send it there anyway once it is large.
    if (written_ - started_ >= kCopyStep) {
      StartFlush(fd_, static_cast<std::int64_t>(started_),
                 static_cast<std::int64_t>(written_ - started_));
      started_ = written_;
    }
    return s;
  }

  Status Close() override {
    if (fd_ < 0) return Status::OK();
    int fd = fd_;
    fd_ = -1;
    Status s = on_close_ == OnClose::kLeave ? Status::OK() : SyncFile(fd, path_);
    // Some file systems (NFS, quota) report a failed write only at close.
    if (::close(fd) != 0 && errno != EINTR && s.ok()) s = Status::FromErrno("写入", path_, errno);
    if (s.ok() && on_close_ == OnClose::kFlushWithName) s = SyncFolderOf(path_);
    return s;
  }

 private:
  int fd_;
  std::string path_;
  OnClose on_close_;
  // Where the next append goes, and where the part not yet sent to the disk
  // starts.
  std::uint64_t written_;
  std::uint64_t started_;
};

// Closes its descriptor when it goes, unless released.
struct Descriptor {
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
  int fd;
};

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// FileIdentity::generation of the file at `path` (links followed) or, with
// an empty path, of the open `fd`. The kernel's handle for a file is made to
// tell a reused inode from its earlier file (an NFS server hands it out);
// where the file system gives none, the birth time still tells them apart
// unless the new file was born within the old one's clock tick (a few
// milliseconds), and where it gives neither, 0 leaves the inode alone to
// tell. An overlay's birth time is not used: the first write copies the
// file up into a new one, born then.
std::uint64_t GenerationOf(int fd, const std::string& path) {
  alignas(file_handle) unsigned char storage[sizeof(file_handle) + MAX_HANDLE_SZ];
  file_handle* handle = new (storage) file_handle;
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  const int handle_flags = path.empty() ? AT_EMPTY_PATH : AT_SYMLINK_FOLLOW;
  if (::name_to_handle_at(fd, path.c_str(), handle, &mount, handle_flags) == 0) {
    // FNV-1a over the handle's type and bytes.
    std::uint64_t h = 0xCBF29CE484222325ull;
    const auto mix = [&h](unsigned char byte) { h = (h ^ byte) * 0x100000001B3ull; };
    for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(handle->handle_type >> (8 * i)));
    // The bytes follow the header in `storage` (f_handle has no size).
    const unsigned char* bytes = storage + offsetof(file_handle, f_handle);
    for (unsigned i = 0; i < handle->handle_bytes; ++i) mix(bytes[i]);
    return h;
  }
  struct statx st;
  if (::statx(fd, path.c_str(), path.empty() ? AT_EMPTY_PATH : 0, STATX_BTIME, &st) != 0 ||
      (st.stx_mask & STATX_BTIME) == 0) {
    return 0;
  }
  struct statfs where;
  const int got = path.empty() ? ::fstatfs(fd, &where) : ::statfs(path.c_str(), &where);
  if (got != 0 || where.f_type == OVERLAYFS_SUPER_MAGIC) return 0;
  return static_cast<std::uint64_t>(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
}

// The identity of `st`, the status of the file at `path` or, with an empty
// path, of the open `fd`.
FileIdentity IdentityOf(const struct stat& st, int fd, const std::string& path) {
  FileIdentity identity;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.generation = GenerationOf(fd, path);
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.modified = Nanoseconds(st.st_mtim);
  identity.changed = Nanoseconds(st.st_ctim);
  return identity;
}

// Renames `from` to `to` unless `to` exists (then -1 with EEXIST).
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link fails the same way.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

bool IsKind(const std::string& path, mode_t kind) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

class PosixFileSystem final : public FileSystem {
 public:
  bool FileExists(const std::string& path) override { return IsKind(path, S_IFREG); }
  bool FolderExists(const std::string& path) override { return IsKind(path, S_IFDIR); }

  Status GetFileSize(const std::string& path, std::uint64_t* size) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Status::FromErrno("读取文件信息", path, errno);
    if (!S_ISREG(st.st_mode)) return Status::IOError("读取文件信息失败：不是普通文件", path);
    *size = static_cast<std::uint64_t>(st.st_size);
    return Status::OK();
  }

  Status GetFileIdentity(const std::string& path, FileIdentity* identity) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Status::FromErrno("读取文件信息", path, errno);
    if (!S_ISREG(st.st_mode)) return Status::IOError("读取文件信息失败：不是普通文件", path);
    *identity = IdentityOf(st, AT_FDCWD, path);
    return Status::OK();
  }

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    result->reset();
    int fd = RetryOnSignal([&] { return ::open(path.c_str(), kOpenRead); });
    if (fd < 0) return Status::FromErrno("打开", path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return Status::IOError("打开失败：是文件夹", path);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return Status::IOError("打开失败：不是普通文件", path);
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    *result = std::make_unique<PosixSequentialFile>(fd, path, st);
    return Status::OK();
  }

  Status ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                std::string* bytes) override {
    bytes->clear();
    int fd = RetryOnSignal([&] { return ::open(path.c_str(), kOpenRead); });
    if (fd < 0) return Status::FromErrno("打开", path, errno);
    bytes->resize(n);
    std::size_t got = 0;
    Status s;
    while (got < n) {
      ssize_t r = RetryOnSignal([&] {
        return ::pread(fd, bytes->data() + got, n - got, static_cast<off_t>(offset + got));
      });
      if (r < 0) {
        s = Status::FromErrno("读取", path, errno);
        break;
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    bytes->resize(got);
    return s;
  }

  Status NewWritableFile(const std::string& path, OpenForWrite mode,
                         std::unique_ptr<WritableFile>* result) override {
    result->reset();
    // Not O_TRUNC yet: a FIFO or device must be refused before anything is
    // done to it, and opening one must not block.
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    if (mode == OpenForWrite::kAppend) flags |= O_APPEND;
    // Made by this open when an exclusive one succeeds; its name then needs
    // its folder flushed too.
    bool made = true;
    int fd = RetryOnSignal([&] { return ::open(path.c_str(), flags | O_EXCL, 0666); });
    if (fd < 0 && errno == EEXIST) {
      made = false;
      fd = RetryOnSignal([&] { return ::open(path.c_str(), flags, 0666); });
    }
    if (fd < 0) return Status::FromErrno("打开", path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return Status::IOError("打开失败：不是普通文件", path);
    }
    if (mode == OpenForWrite::kTruncate && RetryOnSignal([&] { return ::ftruncate(fd, 0); }) != 0) {
      const int error = errno;
      ::close(fd);
      return Status::FromErrno("写入", path, error);
    }
    const std::uint64_t end =
        mode == OpenForWrite::kAppend ? static_cast<std::uint64_t>(st.st_size) : 0;
    *result = std::make_unique<PosixWritableFile>(
        fd, path, made ? OnClose::kFlushWithName : OnClose::kFlush, end);
    return Status::OK();
  }

  Status NewUniqueFile(const std::string& folder, const std::string& prefix, std::string* path,
                       std::unique_ptr<WritableFile>* result) override {
    result->reset();
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::mt19937_64 random(device());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = folder + prefix;
      for (int i = 0; i < 10; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
      // Made under a name of its own, held, and only then given its name:
      // whoever cleans up after dead runs never sees it unheld.
      const std::string fresh = name + std::string(kUnnamedSuffix);
      // O_EXCL with O_CREAT never follows a link and never opens a file that
      // someone else made under that name.
      int fd = RetryOnSignal([&] {
        return ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      });
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return Status::FromErrno("创建", name, errno);
      }
      ::flock(fd, LOCK_SH);
      const int moved = RenameNoReplace(fresh, name);
      if (moved != 0) {
        const int error = errno;
        ::unlink(fresh.c_str());
        ::close(fd);
        if (error == EEXIST) continue;
        return Status::FromErrno("创建", name, error);
      }
      *path = name;
      *result = std::make_unique<PosixWritableFile>(fd, name, OnClose::kLeave);
      return Status::OK();
    }
    return Status::IOError("创建失败：找不到可用的文件名", folder + prefix);
  }

  Status CreateFolder(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return Status::FromErrno("创建文件夹", path, errno);
    // A file later put in the folder is only as durable as the folder's name.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return SyncFolderOf(name);
  }

  Status CopyFile(const std::string& source, const std::string& target) override {
    Descriptor in(RetryOnSignal([&] { return ::open(source.c_str(), kOpenRead); }));
    if (in.fd < 0) return Status::FromErrno("打开", source, errno);
    struct stat in_stat;
    if (::fstat(in.fd, &in_stat) != 0) return Status::FromErrno("读取文件信息", source, errno);
    if (!S_ISREG(in_stat.st_mode)) return Status::IOError("复制失败：不是普通文件", source);
    // A new file needs no record, so nothing of the source's is flushed for it.
    if (::access(target.c_str(), F_OK) != 0 && errno == ENOENT) {
      bool unnamed = false;
      Status s = CopyToNewFile(in.fd, source, target, &unnamed);
      if (unnamed) return s;
    }
    // The record sends the next start to this source: its bytes and its name
    // must outlast a power cut that comes once the target is touched.
    Status s = SyncFile(in.fd, source);
    if (s.ok()) s = SyncFolderOf(source);
    if (!s.ok()) return s;

    ReplaceRecord record;
    record.source = AbsolutePath(source);
    const FileIdentity from = IdentityOf(in_stat, in.fd, "");
    record.source_device = from.device;
    record.source_inode = from.inode;
    record.source_generation = from.generation;
    record.source_size = from.size;
    record.target = AbsolutePath(target);
    std::unique_ptr<FileHold> hold;
    // Given back only once `out`, declared after it, is closed: reopening
    // the target earlier would break the copy's own lease.
    ReadersSetAside readers;
    Descriptor out(-1);
    struct stat out_stat;
    s = OpenTarget(target, &record, &hold, &out.fd, &out_stat);
    if (!s.ok()) return s;
    const bool created = !record.target_existed;
    readers.Take(out_stat);

    TargetWatch watch(out.fd, target);
    bool touched = false;
    s = watch.Begin();
    std::unique_ptr<ReplaceIntent> intent;
    if (s.ok()) s = ReplaceIntent::Write(record, &intent);
    if (s.ok()) {
      try {
        s = CopyInto(in.fd, source, out.fd, target, in_stat.st_size, out_stat.st_size, created,
                     &watch, &touched);
      } catch (const std::bad_alloc&) {
        // Its buffer could not be had: the copy may have begun in the kernel.
        touched = true;
        s = Status::IOError("复制失败：内存不足", target);
      }
    }
    if (s.ok()) s = watch.Finish();
    // Closing gives the lease back: a writer held off goes on from here.
    if (s.ok() && ::close(out.Release()) != 0 && errno != EINTR) {
      s = Status::FromErrno("写入", target, errno);
    }
    if (s.ok()) return s;
    // A target left half-written is finished by the next start's recovery,
    // unless another program wrote it: finishing would overwrite its bytes.
    if (touched && !watch.interfered()) intent->Keep();
    if (created && !touched && !watch.interfered()) RemoveCreated(target, out_stat);
    return s;
  }

  Status DeleteFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return Status::FromErrno("删除", path, errno);
    return Status::OK();
  }

  Status MoveFile(const std::string& source, const std::string& target) override {
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) return Status::IOError("移动失败：目标已存在", target);
    if (::rename(source.c_str(), target.c_str()) != 0) {
      return Status::FromErrno("移动", source, errno);
    }
    Status s = SyncFolderOf(target);
    if (s.ok() && FolderPart(source) != FolderPart(target)) s = SyncFolderOf(source);
    return s;
  }

  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    names->clear();
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return Status::FromErrno("读取文件夹", folder, errno);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names->emplace_back(entry->d_name);
    }
    Status s = errno != 0 ? Status::FromErrno("读取文件夹", folder, errno) : Status::OK();
    ::closedir(dir);
    return s;
  }

  Status GetFreeSpace(const std::string& folder, std::uint64_t* bytes) override {
    struct statvfs st;
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) {
      return Status::FromErrno("查询剩余空间", folder, errno);
    }
    *bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return Status::OK();
  }

  Status CheckWritable(const std::string& path) override {
    // The kernel's own judgement for the effective user (its groups, ACLs,
    // a read-only mount, an immutable file), which root mostly passes.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return Status::OK();
    if (errno != ENOENT) return Status::FromErrno("打开", path, errno);
    std::string folder = FolderPart(path);
    if (folder.empty()) folder = ".";
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return Status::OK();
    return Status::FromErrno("打开", path, errno);
  }

  Status NewUnnamedFile(const std::string& path, std::unique_ptr<WritableFile>* result) override {
    return NewUnnamedPosixFile(path, result);
  }

 private:
  // Opens the target for writing and fills in its part of `record`, holding
  // it (file_hold.h) from before it is opened where it exists, so that a
  // second copy of the program never writes it at the same time. A target
  // that does not exist is created exclusively and never through a link: the
  // identity recorded is then that of the file this copy made, and a file
  // someone else puts at the path later is not it.
  static Status OpenTarget(const std::string& target, ReplaceRecord* record,
                           std::unique_ptr<FileHold>* hold, int* fd, struct stat* opened) {
    struct stat before;
    if (::stat(target.c_str(), &before) == 0) {
      if (!S_ISREG(before.st_mode)) return Status::IOError("复制失败：目标不是普通文件", target);
      Status s = HoldTarget(IdentityOf(before, AT_FDCWD, target), target, hold);
      if (!s.ok()) return s;
      // Not O_TRUNC: the old content stays until the new one is in place.
      // O_NONBLOCK: a FIFO put there meanwhile must not hang the run.
      *fd = RetryOnSignal([&] { return ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); });
      if (*fd < 0) return Status::FromErrno("打开", target, errno);
      if (::fstat(*fd, opened) != 0) return Status::FromErrno("读取文件信息", target, errno);
      if (!S_ISREG(opened->st_mode)) return Status::IOError("复制失败：目标不是普通文件", target);
      if (opened->st_dev != before.st_dev || opened->st_ino != before.st_ino) {
        return Status::IOError("复制失败：文件在处理期间被替换，未作覆盖", target);
      }
      record->target_existed = true;
      record->target_old_size = static_cast<std::uint64_t>(opened->st_size);
    } else {
      if (errno != ENOENT) return Status::FromErrno("读取文件信息", target, errno);
      *fd = RetryOnSignal([&] {
        return ::open(target.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
      });
      // Told as the opens of other outputs are, and as CheckWritable tells.
      if (*fd < 0) return Status::FromErrno("打开", target, errno);
      if (::fstat(*fd, opened) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        return Status::FromErrno("读取文件信息", target, error);
      }
      Status s = HoldTarget(IdentityOf(*opened, *fd, ""), target, hold);
      if (!s.ok()) {
        RemoveCreated(target, *opened);
        return s;
      }
      record->target_existed = false;
      record->target_old_size = 0;
    }
    const FileIdentity identity = IdentityOf(*opened, *fd, "");
    record->target_device = identity.device;
    record->target_inode = identity.inode;
    record->target_generation = identity.generation;
    return Status::OK();
  }

  // A new file is written whole as a file without a name in the target's
  // folder, put on the disk, and only then given its name, which fails when
  // something has taken the name meanwhile. Killed or cut off at any moment
  // before, nothing is left at the path (no empty file, no record to
  // finish); after, the file is complete. *unnamed is false when the file
  // system cannot make such a file, and nothing was done: the journaled copy
  // then creates the target.
  static Status CopyToNewFile(int in, const std::string& source, const std::string& target,
                              bool* unnamed) {
    *unnamed = false;
    std::string folder = FolderPart(target);
    if (folder.empty()) folder = ".";
    Descriptor out(
        RetryOnSignal([&] { return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); }));
    if (out.fd < 0) {
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
        return Status::OK();
      }
      *unnamed = true;
      return Status::FromErrno("打开", target, errno);
    }
    *unnamed = true;
    bool in_kernel = true;
    std::unique_ptr<AlignedBuffer> buffer;
    for (off_t done = 0;;) {
      std::size_t got = 0;
      Status s = CopyStep(in, source, out.fd, target, done, std::size_t{8} << 20, &in_kernel,
                          &buffer, &got);
      if (!s.ok()) return s;
      if (got == 0) break;
      StartFlush(out.fd, done, static_cast<std::int64_t>(got));
      if (done == 0) PauseCopyForTesting(TargetWatch(out.fd, target));
      done += static_cast<off_t>(got);
    }
    Status s = SyncFile(out.fd, target);
    if (!s.ok()) return s;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", out.fd);
    if (::linkat(AT_FDCWD, link, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      int error = errno;
      if (error == ENOENT) {
        // No /proc: naming a file by its descriptor alone needs a right the
        // user may not have, and the journaled copy does without.
        if (::linkat(out.fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) != 0) {
          error = errno;
          if (error != EEXIST) {
            *unnamed = false;
            return Status::OK();
          }
        } else {
          error = 0;
        }
      }
      if (error != 0) return Status::FromErrno("打开", target, error);
    }
    return SyncFolderOf(target);
  }

  // Takes back the empty file this copy created and never wrote, unless the
  // path names another file by now.
  static void RemoveCreated(const std::string& target, const struct stat& created) {
    struct stat now;
    if (::lstat(target.c_str(), &now) == 0 && now.st_dev == created.st_dev &&
        now.st_ino == created.st_ino && now.st_size == 0) {
      ::unlink(target.c_str());
    }
  }

  // Copies up to `limit` bytes at offset `done` of both files, inside the
  // kernel while *in_kernel (without passing the bytes through the program),
  // else through *buffer, made on first use; a file system that cannot copy
  // in the kernel clears *in_kernel. *got = 0 at the end of the source.
  static Status CopyStep(int in, const std::string& source, int out, const std::string& target,
                         off_t done, std::size_t limit, bool* in_kernel,
                         std::unique_ptr<AlignedBuffer>* buffer, std::size_t* got) {
    *got = 0;
    if (*in_kernel) {
      loff_t in_offset = done;
      loff_t out_offset = done;
      ssize_t n =
          RetryOnSignal([&] { return ::copy_file_range(in, &in_offset, out, &out_offset, limit, 0); });
      if (n >= 0) {
        *got = static_cast<std::size_t>(n);
        return Status::OK();
      }
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
          errno != EBADF) {
        // Which side failed is not told; a full disk or a bad target is the
        // likely one.
        return Status::FromErrno("写入", target, errno);
      }
      *in_kernel = false;
    }
    if (*buffer == nullptr) *buffer = std::make_unique<AlignedBuffer>(kIoBufferSize);
    const std::size_t n = std::min(limit, (*buffer)->size());
    ssize_t r = RetryOnSignal([&] { return ::pread(in, (*buffer)->data(), n, done); });
    if (r < 0) return Status::FromErrno("读取", source, errno);
    const char* p = (*buffer)->data();
    std::size_t left = static_cast<std::size_t>(r);
    while (left > 0) {
      ssize_t w = RetryOnSignal([&] { return ::pwrite(out, p, left, done + static_cast<off_t>(*got)); });
      if (w < 0) return Status::FromErrno("写入", target, errno);
      p += w;
      left -= static_cast<std::size_t>(w);
      *got += static_cast<std::size_t>(w);
    }
    return Status::OK();
  }

  // Another copy of the program rewriting the same file is told, not waited
  // for: its run may take long, and the user decides what comes first.
  static Status HoldTarget(const FileIdentity& identity, const std::string& target,
                           std::unique_ptr<FileHold>* hold) {
    Status s = FileHold::TryHold(identity, hold);
    if (s.ok() && *hold == nullptr) {
      return Status::IOError("复制失败：另一个处理正在改写此文件", target);
    }
    return s;
  }

  // Makes room for `size` bytes in the target before the first old byte is
  // overwritten, without changing its length: a power cut before the first
  // new block then leaves the old content as it was, not followed by zeros.
  // Where the file system cannot reserve (ext3, some network mounts), the
  // new room past the old end is written with zeros; glibc's own fallback
  // would read through the write-only descriptor.
  static Status Reserve(int out, const std::string& target, off_t size, off_t old_size,
                        bool* touched) {
    if (size <= old_size) return Status::OK();
    if (RetryOnSignal([&] { return ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, size); }) == 0) {
      return Status::OK();
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
      return Status::FromErrno("写入", target, errno);
    }
    *touched = true;
    AlignedBuffer zeros(kIoBufferSize);
    std::memset(zeros.data(), 0, zeros.size());
    for (off_t at = old_size; at < size;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<off_t>(size - at, static_cast<off_t>(zeros.size())));
      ssize_t w = RetryOnSignal([&] { return ::pwrite(out, zeros.data(), n, at); });
      if (w < 0) {
        const int error = errno;
        // Give the old length back: the file holds its old content again.
        RetryOnSignal([&] { return ::ftruncate(out, old_size); });
        *touched = false;
        return Status::FromErrno("写入", target, error);
      }
      at += w;
    }
    return Status::OK();
  }

  // Writes the source over the target from offset 0, gives the target the
  // new length and puts it on the disk (a created target's name too). When
  // the new content is longer, the room is reserved first: a full disk then
  // fails here, before any old byte is overwritten. The first block goes to
  // the disk before any other, so that a target whose start is not the new
  // one is known to be untouched. *touched tells whether the target's bytes
  // may have changed; `watch` stops the copy when another program wrote.
  static Status CopyInto(int in, const std::string& source, int out, const std::string& target,
                         off_t size, off_t old_size, bool created, TargetWatch* watch,
                         bool* touched) {
    Status s = Reserve(out, target, size, old_size, touched);
    if (!s.ok()) return s;
    // The length the copy's own writes leave the file at, as it goes.
    off_t length = *touched ? size : old_size;
    // Reserving room moves the file's time; without it the file is still as
    // the watch last saw it, and its next look compares with that.
    if (size > old_size) s = watch->Wrote(static_cast<std::uint64_t>(length));
    if (!s.ok()) return s;
    *touched = true;
    bool in_kernel = true;
    std::unique_ptr<AlignedBuffer> buffer;
    off_t done = 0;
    bool flushed = true;
    // Checks the target, then sets its length or (for length < 0) copies up
    // to `limit` more bytes; *got tells how many.
    const auto step = [&](off_t new_length, std::size_t limit, std::size_t* got) {
      *got = 0;
      Status t = watch->Check();
      if (!t.ok()) return t;
      if (new_length >= 0) {
        if (RetryOnSignal([&] { return ::ftruncate(out, new_length); }) != 0) {
          return Status::FromErrno("写入", target, errno);
        }
        length = new_length;
      } else {
        t = CopyStep(in, source, out, target, done, limit, &in_kernel, &buffer, got);
        if (!t.ok() || *got == 0) return t;
        // The disk writes this step while the next is copied; the first
        // block is flushed at once anyway.
        if (limit != kFirstBlock) StartFlush(out, done, static_cast<std::int64_t>(*got));
        done += static_cast<off_t>(*got);
        length = std::max(length, done);
      }
      flushed = false;
      return watch->Wrote(static_cast<std::uint64_t>(length));
    };
    std::size_t got = 0;
    s = step(-1, kFirstBlock, &got);
    if (s.ok() && got > 0) {
      s = SyncFile(out, target);
      flushed = true;
      if (s.ok()) PauseCopyForTesting(*watch);
      // The new length at once: a program that appends meanwhile then writes
      // past the new content, where the watch sees it and the rest of the
      // copy does not overwrite it. The start is new and on the disk by now,
      // so a power cut leaves a state that recovery finishes.
      if (s.ok() && size > length) s = step(size, 0, &got);
      // Up to the size the record gives: a source that ended sooner still
      // stops the copy at its end.
      while (s.ok() && done < size) {
        s = step(-1, kCopyStep, &got);
        if (got == 0) break;
      }
    }
    if (s.ok() && length != done) s = step(done, 0, &got);
    if (s.ok() && !flushed) s = SyncFile(out, target);
    if (s.ok() && created) s = SyncFolderOf(target);
    return s;
  }
};

}  // namespace

FileSystem* FileSystem::Default() {
  static PosixFileSystem* fs = new PosixFileSystem;
  return fs;
}

}  // namespace kelvaro
