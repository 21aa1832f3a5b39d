#include "core/file_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/private_folder.h"
#include "core/replace_journal.h"

namespace kelvaro {
namespace {

constexpr std::string_view kLockFilePrefix = "holds-";

// The kernel keeps a file's locks in one list and walks all of it for each
// new lock, so one lock file for every hold makes a run over N files cost N
// squared. The holds are spread by their key over this many lock files,
// opened as they are first needed: 100,000 holds leave a few hundred locks a
// file, whose walk costs less than the file's own open.
constexpr int kLockFiles = 256;

// The lock files and this process's holds on them. Open file description
// locks (F_OFD_*) belong to the one descriptor, so no other open of the file
// in the process can drop them, and one descriptor serves every hold of its
// file.
struct HoldTable {
  std::mutex mutex;
  PrivateFolder folder;  // the recovery folder the lock files are opened in
  std::string path;      // the folder's path then: a test may move the data folder
  pid_t owner = 0;       // a forked child shares the descriptors, not the holds
  std::array<int, kLockFiles> fds;
  std::unordered_map<std::uint64_t, int> counts;
  HoldTable() { fds.fill(-1); }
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

// The key's top bits pick its lock file; the key stays its offset there.
int LockFileOf(std::uint64_t key) { return static_cast<int>(key >> 54) % kLockFiles; }

std::string LockFileName(int index) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name(kLockFilePrefix);
  name += kDigits[index / 16];
  name += kDigits[index % 16];
  return name;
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

void CloseLockFiles(HoldTable& table) {
  for (int& fd : table.fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

Status OpenFolder(HoldTable& table) {
  if (table.owner != ::getpid()) {
    // Closing the inherited descriptors leaves the parent's holds alone: they
    // belong to the descriptions, which the parent still has open.
    CloseLockFiles(table);
    table.folder = PrivateFolder();
    table.counts.clear();
  }
  const std::string path = RecoveryFolderPath();
  if (table.folder.is_open() && table.path == path) return Status::OK();
  if (table.folder.is_open() && !table.counts.empty()) return Status::OK();  // keep the live holds
  PrivateFolder folder;
  Status s = OpenRecoveryFolder(&folder);
  if (!s.ok()) return s;
  CloseLockFiles(table);
  table.folder = std::move(folder);
  table.path = path;
  table.owner = ::getpid();
  return Status::OK();
}

Status OpenLockFile(HoldTable& table, int index, int* fd) {
  *fd = table.fds[static_cast<std::size_t>(index)];
  if (*fd >= 0) return Status::OK();
  const std::string name = LockFileName(index);
  const std::string lock_path = table.folder.path() + name;
  const int opened = ::openat(table.folder.fd(), name.c_str(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (opened < 0) return Status::FromErrno("打开", lock_path, errno);
  // Only this user can have made it in a private folder; a hard link to
  // someone else's file would still let that file's locks keep our runs out.
  struct stat st;
  if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_nlink != 1 || (st.st_mode & 07777) != 0600) {
    ::close(opened);
    return Status::IOError("锁定文件失败：锁文件不是当前用户的普通文件", lock_path);
  }
  table.fds[static_cast<std::size_t>(index)] = opened;
  *fd = opened;
  return Status::OK();
}

}  // namespace

Status FileHold::TryHold(const FileIdentity& identity, std::unique_ptr<FileHold>* hold) {
  hold->reset();
  HoldTable& table = Table();
  std::lock_guard<std::mutex> guard(table.mutex);
  Status s = OpenFolder(table);
  if (!s.ok()) return s;
  const std::uint64_t key = KeyOf(identity);
  const int index = LockFileOf(key);
  int& count = table.counts[key];
  if (count == 0) {
    int fd = -1;
    s = OpenLockFile(table, index, &fd);
    if (s.ok() && !Lock(fd, key, F_WRLCK)) {
      const int error = errno;
      if (error != EAGAIN && error != EACCES) {
        s = Status::FromErrno("锁定文件", table.folder.path() + LockFileName(index), error);
      }
      table.counts.erase(key);
      return s;
    }
    if (!s.ok()) {
      table.counts.erase(key);
      return s;
    }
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
    Lock(table.fds[static_cast<std::size_t>(LockFileOf(key_))], key_, F_UNLCK);
    table.counts.erase(it);
  }
}

}  // namespace kelvaro
