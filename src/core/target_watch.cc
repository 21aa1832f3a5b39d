#include "core/target_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace kelvaro {
namespace {

// A lease break is told by a signal, SIGIO unless told otherwise, and
// SIGIO's default is to end the process. SIGURG does nothing by default,
// so no handler is needed and no call of the copy is interrupted; the watch
// asks the kernel about the lease instead of waiting for the signal.
constexpr int kBreakSignal = SIGURG;

constexpr std::string_view kWritten = "复制失败：文件在改写期间被其他程序写入";
constexpr std::string_view kReplaced = "复制失败：文件在改写期间被其他程序替换";

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::function<void(const TargetWatch&)>& CopyPause() {
  static std::function<void(const TargetWatch&)> pause;
  return pause;
}

}  // namespace

Status TargetWatch::Begin() {
  leased_ = ::fcntl(fd_, F_SETSIG, kBreakSignal) == 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Status::FromErrno("读取文件信息", path_, errno);
  size_ = static_cast<std::uint64_t>(st.st_size);
  modified_ = Nanoseconds(st.st_mtim);
  return Status::OK();
}

Status TargetWatch::Check() {
  struct stat st;
  return Check(&st);
}

Status TargetWatch::Check(struct stat* st) {
  if (::fstat(fd_, st) != 0) return Status::FromErrno("读取文件信息", path_, errno);
  if (static_cast<std::uint64_t>(st->st_size) != size_ || Nanoseconds(st->st_mtim) != modified_) {
    return Interference(kWritten);
  }
  return Status::OK();
}

Status TargetWatch::Wrote(std::uint64_t size) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Status::FromErrno("读取文件信息", path_, errno);
  size_ = static_cast<std::uint64_t>(st.st_size);
  modified_ = Nanoseconds(st.st_mtim);
  if (size_ != size) return Interference(kWritten);
  return Status::OK();
}

Status TargetWatch::Finish() {
  // The file's inode does not change under its descriptor, so the look that
  // checks its state also names it.
  struct stat written;
  Status s = Check(&written);
  if (!s.ok()) return s;
  // Asked before the path: a writer let in after the lease was taken back
  // may have been the one that renamed.
  if (Waiter() == Waiting::kWriter) return Interference(kWritten);
  struct stat named;
  if (::stat(path_.c_str(), &named) != 0) {
    if (errno == ENOENT) return Interference(kReplaced);
    return Status::FromErrno("读取文件信息", path_, errno);
  }
  if (named.st_dev != written.st_dev || named.st_ino != written.st_ino) {
    return Interference(kReplaced);
  }
  return Status::OK();
}

TargetWatch::Waiting TargetWatch::Waiter() const {
  if (!leased_) return Waiting::kNobody;
  // A waiting reader asks for the lease to be lowered; a waiting writer, or
  // the kernel having given up on the copy, leaves none.
  switch (::fcntl(fd_, F_GETLEASE)) {
    case F_WRLCK:
      return Waiting::kNobody;
    case F_RDLCK:
      return Waiting::kReader;
    default:
      return Waiting::kWriter;
  }
}

Status TargetWatch::Interference(std::string_view what) {
  interfered_ = true;
  return Status::IOError(what, path_);
}

void SetCopyPauseForTesting(std::function<void(const TargetWatch&)> pause) {
  CopyPause() = std::move(pause);
}

void PauseCopyForTesting(const TargetWatch& watch) {
  if (CopyPause()) CopyPause()(watch);
}

}  // namespace kelvaro
