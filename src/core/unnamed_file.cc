#include "core/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "core/durability.h"
#include "core/file_system.h"
#include "core/path_helpers.h"
#include "core/retry.h"

namespace kelvaro {
namespace {

// What is written between two starts of a flush, so that Close waits for
// the last step alone.
constexpr std::uint64_t kFlushStep = std::uint64_t{8} << 20;

// The name /proc gives the open file, for linkat to name it by.
struct ProcLink {
  explicit ProcLink(int fd) { std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd); }
  char path[32];
};

class UnnamedFile final : public WritableFile {
 public:
  UnnamedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~UnnamedFile() override {
    // Unnamed, the kernel frees it with its last descriptor.
    if (fd_ >= 0) ::close(fd_);
  }

  Status Append(std::string_view data) override {
    if (fd_ < 0) return Status::IOError("写入失败：文件已关闭", path_);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
      const ssize_t w = RetryOnSignal([&] { return ::write(fd_, p, left); });
      if (w < 0) return Status::FromErrno("写入", path_, errno);
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    written_ += data.size();
    if (written_ - flushed_ >= kFlushStep) {
      StartFlush(fd_, static_cast<std::int64_t>(flushed_),
                 static_cast<std::int64_t>(written_ - flushed_));
      flushed_ = written_;
    }
    return Status::OK();
  }

  Status Close() override {
    if (fd_ < 0) return Status::OK();
    const int fd = std::exchange(fd_, -1);
    Status s = SyncFile(fd, path_);
    // linkat never replaces: a file saved at the path meanwhile stays.
    if (s.ok() && ::linkat(AT_FDCWD, ProcLink(fd).path, AT_FDCWD, path_.c_str(),
                           AT_SYMLINK_FOLLOW) != 0) {
      s = Status::FromErrno("打开", path_, errno);
    }
    // Some file systems (NFS, quota) report a failed write only at close.
    if (::close(fd) != 0 && errno != EINTR && s.ok()) s = Status::FromErrno("写入", path_, errno);
    if (s.ok()) s = SyncFolderOf(path_);
    return s;
  }

 private:
  int fd_;
  std::string path_;
  std::uint64_t written_ = 0;
  std::uint64_t flushed_ = 0;
};

}  // namespace

Status NewUnnamedPosixFile(const std::string& path, std::unique_ptr<WritableFile>* result) {
  result->reset();
  const std::string folder = FolderPart(path);
  const char* const where = folder.empty() ? "." : folder.c_str();
  const int fd = RetryOnSignal([&] { return ::open(where, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
  if (fd < 0) {
    // A missing folder is told as the work file's copy tells it.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
      return Status::OK();
    }
    return Status::FromErrno("打开", path, errno);
  }
  if (::access(ProcLink(fd).path, F_OK) != 0) {
    ::close(fd);
    return Status::OK();
  }
  *result = std::make_unique<UnnamedFile>(fd, path);
  return Status::OK();
}

}  // namespace kelvaro
