/*
 * Reaches a folder from "/" by a chain of lookups, each relative to the descriptor opened just
 * before, and hands out the last descriptor once owner and mode have passed. OpenAs takes names
 * from the front of a queue, and Walk stacks the folders opened, so ".." goes back to one already
 * checked instead of being looked up. A link's target is put at the front of that queue and so
 * passes through the same loop. On an early return Walk's destructor closes whatever is still
 * stacked.
 */
#include "core/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "core/durability.h"

namespace kelvaro {
namespace {

// As many as the kernel follows in one lookup.
constexpr int kLinkLimit = 40;

// The folders walked so far, each open and checked; the first is "/".
class Walk {
 public:
  ~Walk() {
    for (const int fd : fds_) ::close(fd);
  }

  int top() const { return fds_.back(); }
  std::string Text() const {
    std::string text = "/";
    for (const std::string& name : names_) text += name + "/";
    return text;
  }
  std::string TextOf(const std::string& name) const { return Text() + name; }

  void Push(int fd, std::string name) {
    fds_.push_back(fd);
    names_.push_back(std::move(name));
  }
  void PushRoot(int fd) { fds_.push_back(fd); }
  // ".." of "/" is "/", as for the kernel.
  void Pop() {
    if (names_.empty()) return;
    ::close(fds_.back());
    fds_.pop_back();
    names_.pop_back();
  }
  void BackToRoot() {
    while (!names_.empty()) Pop();
  }
  // Takes the top off the stack so that the destructor leaves it open; the caller must close it.
  // Comes last in a walk: afterwards names_ no longer matches fds_.
  int Release() {
    const int fd = fds_.back();
    fds_.pop_back();
    return fd;
  }

 private:
  // During the walk one longer than names_, since the root has no name; Pop relies on this to keep
  // the root open.
  std::vector<int> fds_;
  std::vector<std::string> names_;
};

bool Trusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// What is wrong with the folder open as `fd` for the walk; empty when
// nothing is.
std::string_view FolderFault(int fd, bool last) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return "文件夹不可用：不是文件夹";
  if (last) {
    if (st.st_uid != ::geteuid()) return "文件夹不可用：不属于当前用户";
    // 0755 & 077 is 055, so it fails; 0700 gives 0 and passes.
    if ((st.st_mode & 077) != 0) return "文件夹不可用：其他用户可以访问";
    return {};
  }
  if (!Trusted(st.st_uid)) return "文件夹不可用：路径中的一级属于其他用户";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    return "文件夹不可用：路径中的一级其他用户可以写入";
  }
  return {};
}

// The components of `path` in order, without the empty ones and ".".
std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  // "/a//b/" yields "", "a", "", "b", "" and keeps a and b. ".." is kept too: after a link it
  // means the parent of the link's target, which only the walk knows.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = end + 1;
  }
  return parts;
}

// Whether the link `name` in the walk's top folder may be followed (see the
// header); empty when it may.
std::string_view LinkFault(const Walk& walk, const std::string& name) {
  struct stat link;
  struct stat holder;
  if (::fstatat(walk.top(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstat(walk.top(), &holder) != 0) {
    return "文件夹不可用：无法读取符号链接";
  }
  if (!Trusted(link.st_uid)) return "文件夹不可用：是其他用户的符号链接";
  if ((holder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "文件夹不可用：是其他用户可以写入的文件夹中的符号链接";
  }
  return {};
}

}  // namespace

PrivateFolder::~PrivateFolder() {
  if (fd_ >= 0) ::close(fd_);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  // Without this test a self-assignment would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Status PrivateFolder::Open(const std::string& path, PrivateFolder* result) {
  return OpenAs(path, /*create=*/true, result);
}

Status PrivateFolder::OpenExisting(const std::string& path, PrivateFolder* result) {
  return OpenAs(path, /*create=*/false, result);
}

Status PrivateFolder::OpenAs(const std::string& path, bool create, PrivateFolder* result) {
  *result = PrivateFolder();
  if (path.empty() || path.front() != '/') {
    return Status::IOError("文件夹不可用：不是绝对路径", path);
  }
  Walk walk;
  const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return Status::FromErrno("打开", "/", errno);
  walk.PushRoot(root);
  std::deque<std::string> pending = Components(path);
  // "/" and "/." leave nothing to walk and are refused here; "/a/.." gets through and is judged by
  // the check after the loop.
  if (pending.empty()) return Status::IOError("文件夹不可用：不属于当前用户", "/");
  // The loop checks only folders it pushes, so the root is checked here.
  if (std::string_view fault = FolderFault(root, false); !fault.empty()) {
    return Status::IOError(fault, "/");
  }
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      walk.Pop();
      continue;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(walk.top(), name.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST means someone else made the name since the failed open; it is opened and checked
      // like any folder found there.
      if (::mkdirat(walk.top(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return Status::FromErrno("创建文件夹", walk.TextOf(name), errno);
      }
      fd = ::openat(walk.top(), name.c_str(), flags);
    }
    // Opening a link with these flags can give either error, and a plain file gives ENOTDIR too,
    // so fstatat tells them apart.
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      struct stat st;
      if (::fstatat(walk.top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISLNK(st.st_mode)) {
        return Status::IOError("文件夹不可用：不是文件夹", walk.TextOf(name));
      }
      if (std::string_view fault = LinkFault(walk, name); !fault.empty()) {
        return Status::IOError(fault, walk.TextOf(name));
      }
      // Counted over the whole walk, so a link to itself ends with ELOOP at the 41st step.
      if (++links > kLinkLimit) return Status::FromErrno("打开", walk.TextOf(name), ELOOP);
      std::string target(4096, '\0');
      const ssize_t n = ::readlinkat(walk.top(), name.c_str(), target.data(), target.size());
      // readlinkat cuts a long target without saying so; a full buffer may be a cut one and is
      // refused.
      if (n <= 0 || static_cast<std::size_t>(n) == target.size()) {
        return Status::IOError("文件夹不可用：无法读取符号链接", walk.TextOf(name));
      }
      target.resize(static_cast<std::size_t>(n));
      // A relative target goes on from the folder holding the link, still the top because links
      // are never pushed.
      if (target.front() == '/') walk.BackToRoot();
      std::deque<std::string> through = Components(target);
      // With "x" pending, a link to usr/home makes the queue usr, home, x.
      pending.insert(pending.begin(), through.begin(), through.end());
      continue;
    }
    if (fd < 0) return Status::FromErrno("打开", walk.TextOf(name), errno);
    // Built before Push, after which TextOf would add the name twice.
    std::string text = walk.TextOf(name);
    walk.Push(fd, name);
    // A ".." still to come makes this one an ancestor after all; what is
    // checked as the last is what the walk ends in.
    if (std::string_view fault = FolderFault(fd, false); !fault.empty() && !pending.empty()) {
      return Status::IOError(fault, text);
    }
  }
  if (std::string_view fault = FolderFault(walk.top(), true); !fault.empty()) {
    return Status::IOError(fault, walk.Text());
  }
  // Set only here, so every earlier return leaves *result closed.
  result->fd_ = walk.Release();
  result->path_ = path.back() == '/' ? path : path + "/";
  return Status::OK();
}

Status PrivateFolder::Sync() const { return SyncOpenFolder(fd_, path_); }

}  // namespace kelvaro
