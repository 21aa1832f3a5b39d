#include "core/file_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/private_folder.h"
#include "core/replace_journal.h"

namespace kelvaro {
namespace {

constexpr std::string_view kLockFileName = "holds";

// The lock file and this process's holds on it. Open file description locks
// (F_OFD_*) belong to the one descriptor, so no other open of the file in the
// process can drop them, and one descriptor serves every hold.
struct HoldTable {
  std::mutex mutex;
  int fd = -1;
  std::string folder;  // where fd was opened: a test may move the data folder
  pid_t owner = 0;     // a forked child shares the descriptor, not the holds
  std::unordered_map<std::uint64_t, int> counts;
};

HoldTable& Table() {
  static HoldTable* table = new HoldTable;
  return *table;
}

// A byte offset from the identity: a collision only makes two files share a
// hold, which costs a needless refusal, never a lost write. The generation
// is part of it so that a hold on a file that was replaced, whose inode a
// new file then got, does not keep that new file's runs out.
std::uint64_t KeyOf(const FileIdentity& identity) {
  std::uint64_t h = identity.device * 0x9E3779B97F4A7C15ull;
  for (const std::uint64_t part : {identity.inode, identity.generation}) {
    h ^= part + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
  }
  h ^= h >> 29;
  return h & ((std::uint64_t{1} << 62) - 1);
}

bool Lock(int fd, std::uint64_t key, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(key);
  range.l_len = 1;
  int r;
  do {
    r = ::fcntl(fd, F_OFD_SETLK, &range);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

Status OpenTable(HoldTable& table) {
  if (table.owner != ::getpid()) {
    // Closing the inherited descriptor leaves the parent's holds alone: they
    // belong to the description, which the parent still has open.
    if (table.fd >= 0) ::close(table.fd);
    table.fd = -1;
    table.counts.clear();
  }
  const std::string path = RecoveryFolderPath();
  if (table.fd >= 0 && table.folder == path) return Status::OK();
  if (table.fd >= 0 && !table.counts.empty()) return Status::OK();  // keep the live holds
  PrivateFolder folder;
  Status s = OpenRecoveryFolder(&folder);
  if (!s.ok()) return s;
  const std::string lock_path = folder.path() + std::string(kLockFileName);
  const int fd = ::openat(folder.fd(), std::string(kLockFileName).c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return Status::FromErrno("打开", lock_path, errno);
  // Only this user can have made it in a private folder; a hard link to
  // someone else's file would still let that file's locks keep our runs out.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_nlink != 1 || (st.st_mode & 07777) != 0600) {
    ::close(fd);
    return Status::IOError("锁定文件失败：锁文件不是当前用户的普通文件", lock_path);
  }
  if (table.fd >= 0) ::close(table.fd);
  table.fd = fd;
  table.folder = path;
  table.owner = ::getpid();
  return Status::OK();
}

}  // namespace

Status FileHold::TryHold(const FileIdentity& identity, std::unique_ptr<FileHold>* hold) {
  hold->reset();
  HoldTable& table = Table();
  std::lock_guard<std::mutex> guard(table.mutex);
  Status s = OpenTable(table);
  if (!s.ok()) return s;
  const std::uint64_t key = KeyOf(identity);
  int& count = table.counts[key];
  if (count == 0 && !Lock(table.fd, key, F_WRLCK)) {
    const int error = errno;
    table.counts.erase(key);
    if (error == EAGAIN || error == EACCES) return Status::OK();
    return Status::FromErrno("锁定文件", table.folder + std::string(kLockFileName), error);
  }
  ++count;
  hold->reset(new FileHold(key));
  return Status::OK();
}

FileHold::~FileHold() {
  HoldTable& table = Table();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto it = table.counts.find(key_);
  if (it == table.counts.end()) return;
  if (--it->second == 0) {
    Lock(table.fd, key_, F_UNLCK);
    table.counts.erase(it);
  }
}

}  // namespace kelvaro
