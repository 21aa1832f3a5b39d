/*
 * Makes files that are not regular ones, checks that they still are what they were, and keeps a
 * thread that frees a writer stuck on a FIFO. The makers abort on failure, so no test goes on
 * without its files. The watchdog's thread sleeps until InTime sets stop_ or the patience runs
 * out; in the second case it sets stepped_in_ and drains the FIFO until stop_ is set. InTime joins
 * the thread before it reads the verdict.
 */
#include "support/special_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kelvaro::testing {

void MakeFifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) {
    std::perror(("mkfifo " + path).c_str());
    std::abort();
  }
}

void MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // The path needs room for its terminating zero, which the copy below includes, so one exactly as
  // long as sun_path is already too long.
  if (fd < 0 || path.size() >= sizeof address.sun_path) {
    std::perror(("socket " + path).c_str());
    std::abort();
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // The socket's file stays after the socket is closed.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror(("bind " + path).c_str());
    std::abort();
  }
  ::close(fd);
}

std::vector<SpecialFile> MakeSpecialFiles(const std::string& folder) {
  // The steps below pick these entries by position, so their order must match.
  const std::vector<SpecialFile> files = {
      {"fifo", folder + "fifo"},     {"link to a fifo", folder + "link"},
      {"folder", folder + "folder"}, {"socket", folder + "socket"},
      {"device", "/dev/null"},
  };
  // The folder may exist already, but the names inside may not: making any of them a second time
  // fails and aborts.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
  MakeFifo(files[0].path);
  if (::symlink(files[0].path.c_str(), files[1].path.c_str()) != 0) std::abort();
  if (::mkdir(files[2].path.c_str(), 0700) != 0) std::abort();
  MakeSocket(files[3].path);
  return files;
}

bool IsStillSpecial(const SpecialFile& file) {
  // stat follows links, so the link to a FIFO is judged by what it leads to. A path that no longer
  // exists, or a link that leads nowhere, is not special any more.
  struct stat st;
  if (::stat(file.path.c_str(), &st) != 0) return false;
  const std::string kind = file.kind;
  if (kind == "fifo" || kind == "link to a fifo") return S_ISFIFO(st.st_mode);
  if (kind == "socket") return S_ISSOCK(st.st_mode);
  if (kind == "device") return S_ISCHR(st.st_mode);
  // A folder, and still empty.
  return S_ISDIR(st.st_mode) && std::filesystem::is_empty(file.path);
}

// thread_ is declared last in the class, so the mutex, the condition variable and the flags exist
// before Watch starts to use them.
FifoWatchdog::FifoWatchdog(std::string path, std::chrono::milliseconds patience)
    : path_(std::move(path)), patience_(patience), thread_([this] { Watch(); }) {}

FifoWatchdog::~FifoWatchdog() { InTime(); }

bool FifoWatchdog::InTime() {
  {
    // Setting stop_ under the lock keeps the wake-up from falling between the thread's check of
    // stop_ and its going to sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // The destructor calls this again after a test has; the second call finds nothing to join and
  // gives the same answer.
  if (thread_.joinable()) thread_.join();
  return !stepped_in_;
}

void FifoWatchdog::Watch() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition filters out spurious wake-ups. When stop_ comes in time, the FIFO is never
    // opened.
    if (wake_.wait_for(lock, patience_, [this] { return stop_; })) return;
    stepped_in_ = true;
  }
  // Not blocking: a reader that opens without a writer there goes on.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // The bytes are thrown away, and stop_ is looked at only when a read brings none.
    if (got > 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    // No writer (0) or nothing written yet (EAGAIN): wait a little.
    pollfd wait{fd, POLLIN, 0};
    // poll returns early when data arrives, and 50 ms at the latest so that stop_ is noticed.
    // Without a writer it could return at once with a hang-up, so that case sleeps instead of
    // spinning.
    if (got < 0) ::poll(&wait, 1, 50);
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
}

}  // namespace kelvaro::testing
