#include "core/recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <memory>

#include "core/file_system.h"
#include "core/path_helpers.h"
#include "core/replace_journal.h"

namespace kelvaro {
namespace {

// A file made under its unnamed name and left so this long died before it
// got its name.
constexpr std::time_t kUnnamedAgeSeconds = 3600;

constexpr std::size_t kRecordSizeLimit = 1 << 16;

// An open file under an exclusive flock, which succeeds only when no live
// process holds it.
class Claim {
 public:
  explicit Claim(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Claim() {
    if (fd_ >= 0) ::close(fd_);
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Still the file at `path`: its owner may have removed it between our
  // open and our lock.
  bool StillAt(const std::string& path) const {
    struct stat mine;
    struct stat there;
    return fd_ >= 0 && ::fstat(fd_, &mine) == 0 && mine.st_nlink > 0 &&
           ::lstat(path.c_str(), &there) == 0 && mine.st_ino == there.st_ino &&
           mine.st_dev == there.st_dev;
  }

 private:
  int fd_;
};

bool ReadRecord(int fd, std::string* bytes) {
  bytes->assign(kRecordSizeLimit, '\0');
  std::size_t got = 0;
  for (;;) {
    const ssize_t r = ::pread(fd, bytes->data() + got, bytes->size() - got, got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
    if (got == bytes->size()) return false;
  }
  bytes->resize(got);
  return true;
}

bool OwnedRegular(const std::string& path, struct stat* st) {
  return ::lstat(path.c_str(), st) == 0 && S_ISREG(st->st_mode) && st->st_uid == ::geteuid();
}

bool OldUnnamed(const std::string& path) {
  struct stat st;
  return OwnedRegular(path, &st) && std::time(nullptr) - st.st_mtime > kUnnamedAgeSeconds;
}

// Removes a work file of a dead run: ours, still the program's scratch (a
// kept one was made read-only), and held by no live process.
bool RemoveIfDeadWorkFile(const std::string& path) {
  struct stat st;
  if (!OwnedRegular(path, &st) || (st.st_mode & 07777) != 0600) return false;
  Claim claim(path);
  if (!claim.held() || !claim.StillAt(path)) return false;
  return ::unlink(path.c_str()) == 0;
}

// The copy a dead run was making, made again from its source.
void Finish(FileSystem* fs, const ReplaceRecord& record, RecoveryReport* report) {
  const std::string& target = record.target;
  FileIdentity source;
  if (!fs->GetFileIdentity(record.source, &source).ok() || source.device != record.source_device ||
      source.inode != record.source_inode || source.size != record.source_size) {
    report->failed.push_back(Status::IOError("恢复失败：新内容已不在，文件可能不完整", target));
    return;
  }
  if (record.target_existed) {
    FileIdentity now;
    Status s = fs->GetFileIdentity(target, &now);
    const bool same =
        s.ok() && now.device == record.target_device && now.inode == record.target_inode;
    if (!same) {
      // Replaced or removed since: whatever is there now is not ours to
      // overwrite.
      ::chmod(record.source.c_str(), 0400);
      report->failed.push_back(Status::IOError("恢复失败：文件已被替换或删除，未作改动", target)
                                   .WithKeptPath(record.source));
      return;
    }
  }
  Status s = fs->CopyFile(record.source, target);
  if (!s.ok()) {
    ::chmod(record.source.c_str(), 0400);
    report->failed.push_back(s.WithKeptPath(record.source));
    return;
  }
  report->finished.push_back(target);
}

void RecoverFolder(FileSystem* fs, const std::string& folder, RecoveryReport* report) {
  std::vector<std::string> names;
  if (!fs->ListFolder(folder, &names).ok()) return;
  std::sort(names.begin(), names.end());
  // All of a dead run's records are taken before any is acted on: a
  // recovery killed in its own copy leaves a second record of the same
  // copy, which must not find its source already removed.
  std::vector<std::unique_ptr<Claim>> claims;
  std::vector<std::string> paths;
  std::vector<ReplaceRecord> records;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    if (name.starts_with(kNewRecordPrefix)) {
      if (OldUnnamed(path)) ::unlink(path.c_str());
      continue;
    }
    if (!name.starts_with(kRecordPrefix)) continue;
    struct stat st;
    if (!OwnedRegular(path, &st)) continue;
    auto claim = std::make_unique<Claim>(path);
    if (!claim->held() || !claim->StillAt(path)) continue;  // its copy is under way
    std::string bytes;
    ReplaceRecord record;
    if (ReadRecord(claim->fd(), &bytes) && ParseReplaceRecord(bytes, &record).ok() &&
        std::find(records.begin(), records.end(), record) == records.end()) {
      records.push_back(record);
    }
    claims.push_back(std::move(claim));
    paths.push_back(path);
  }
  for (const ReplaceRecord& record : records) Finish(fs, record, report);
  // Finished, or told as not finishable: either way the records have done
  // their work. Removed while held, so no one else takes them up meanwhile.
  for (const std::string& path : paths) ::unlink(path.c_str());
  for (const ReplaceRecord& record : records) {
    if (IsWorkFileName(BaseNamePart(record.source)) && RemoveIfDeadWorkFile(record.source)) {
      ++report->work_files_removed;
    }
  }
}

void RemoveDeadWorkFiles(FileSystem* fs, RecoveryReport* report) {
  const std::string folder = GetTempFolder();
  std::vector<std::string> names;
  if (!fs->ListFolder(folder, &names).ok()) return;
  for (const std::string& name : names) {
    if (IsWorkFileName(name)) {
      if (RemoveIfDeadWorkFile(folder + name)) ++report->work_files_removed;
    } else if (name.ends_with(kUnnamedSuffix) &&
               IsWorkFileName(name.substr(0, name.size() - kUnnamedSuffix.size()))) {
      if (OldUnnamed(folder + name) && ::unlink((folder + name).c_str()) == 0) {
        ++report->work_files_removed;
      }
    }
  }
}

}  // namespace

bool IsWorkFileName(const std::string& name) {
  return name.size() == 14 && name.starts_with("~tmp") &&
         std::all_of(name.begin() + 4, name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

void RecoverInterruptedRuns(FileSystem* fs, RecoveryReport* report) {
  *report = RecoveryReport();
  for (const std::string& folder : RecoveryFolders()) {
    if (fs->FolderExists(folder)) RecoverFolder(fs, folder, report);
  }
  RemoveDeadWorkFiles(fs, report);
}

}  // namespace kelvaro
