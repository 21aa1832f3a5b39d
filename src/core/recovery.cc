#include "core/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

#include "core/durability.h"
#include "core/file_system.h"
#include "core/path_helpers.h"
#include "core/private_folder.h"
#include "core/replace_journal.h"

namespace kelvaro {
namespace {

// A file made under its unnamed name and left so this long died before it
// got its name.
constexpr std::time_t kUnnamedAgeSeconds = 3600;

constexpr std::size_t kRecordSizeLimit = 1 << 16;

// The head of the new content that an interrupted copy has always written
// (and flushed) first.
constexpr std::size_t kComparedHead = 4096;

// As many as the backups keep runs (see the header).
constexpr std::size_t kKeptPreviousContents = 10;

constexpr std::string_view kPreviousPrefix = "previous-";

// Closes its descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool OwnedRegular(const std::string& path, struct stat* st) {
  return ::lstat(path.c_str(), st) == 0 && S_ISREG(st->st_mode) && st->st_uid == ::geteuid();
}

// The names in the folder open as `folder` (not "." and ".."), sorted.
bool ListNames(int folder, std::vector<std::string>* names) {
  names->clear();
  const int fd = ::dup(folder);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names->begin(), names->end());
  return true;
}

// A regular file of the user's with one link, at `name` in `folder`, not
// followed if it is a link.
bool OwnedSingleFileAt(int folder, const std::string& name, struct stat* st) {
  return ::fstatat(folder, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st->st_mode) &&
         st->st_uid == ::geteuid() && st->st_nlink == 1;
}

// Why the record open as `fd` is not to be believed; empty when it is.
std::string_view RecordFault(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "不是普通文件";
  if (st.st_uid != ::geteuid()) return "不属于当前用户";
  if ((st.st_mode & 07777) != 0600) return "权限不是 0600";
  if (st.st_nlink != 1) return "有多个硬链接";
  return {};
}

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

// Reads up to `n` bytes from the start of `fd`.
bool ReadHead(int fd, std::size_t n, std::string* bytes) {
  bytes->assign(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, bytes->data() + got, n - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  bytes->resize(got);
  return true;
}

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "NNNNNNNN-YYYYMMDDTHHMMSSZ", with any count of digits before the dash.
bool IsRunFolderName(std::string_view name) {
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view time = name.substr(dash + 1);
  return IsDigits(name.substr(0, dash)) && time.size() == 16 && IsDigits(time.substr(0, 8)) &&
         time[8] == 'T' && IsDigits(time.substr(9, 6)) && time[15] == 'Z';
}

// Opens the source of a record where it may be: a work file in the temp
// folder, or an original in a run folder of a private "backups" folder,
// reached from the checked backups folder without following a link.
// *fault says why it is not believed; *work_file whether it is a work file.
Descriptor OpenSource(const std::string& source, std::string_view* fault, bool* work_file) {
  *fault = {};
  const std::string folder = FolderPart(source);
  const std::string name = source.substr(folder.size());
  *work_file = IsWorkFileName(name) && folder == AbsolutePath(GetTempFolder());
  if (*work_file) {
    Descriptor fd(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) *fault = errno == ENOENT ? "新内容已不在" : "新内容无法打开";
    return fd;
  }
  const std::string run_path = folder.substr(0, folder.size() - 1);
  const std::string run = run_path.substr(FolderPart(run_path).size());
  const std::string backups = FolderPart(run_path);
  if (!IsDigits(name) || !IsRunFolderName(run) || !backups.ends_with("/backups/")) {
    *fault = "新内容的来源不是本程序的工作文件或备份";
    return Descriptor();
  }
  PrivateFolder checked;
  if (!PrivateFolder::OpenExisting(backups, &checked).ok()) {
    *fault = "新内容所在的备份文件夹不是当前用户独有的文件夹";
    return Descriptor();
  }
  Descriptor run_fd(
      ::openat(checked.fd(), run.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (run_fd.get() < 0 || ::fstat(run_fd.get(), &st) != 0 || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    *fault = "新内容所在的备份文件夹不是当前用户独有的文件夹";
    return Descriptor();
  }
  Descriptor fd(
      ::openat(run_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) *fault = errno == ENOENT ? "新内容已不在" : "新内容无法打开";
  return fd;
}

// Whether the file at `path`, open as `st`, is still the one of `generation`
// (0: the copy could not tell one).
bool SameGeneration(FileSystem* fs, const std::string& path, const struct stat& st,
                    std::uint64_t generation) {
  if (generation == 0) return true;
  FileIdentity identity;
  return fs->GetFileIdentity(path, &identity).ok() && identity.device == st.st_dev &&
         identity.inode == st.st_ino && identity.generation == generation;
}

// Why the source open as `fd` is not the record's new content; empty when it is.
std::string_view SourceFault(FileSystem* fs, const ReplaceRecord& record, int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_nlink != 1 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "新内容的来源不是当前用户独有的文件";
  }
  if (st.st_dev != record.source_device || st.st_ino != record.source_inode ||
      static_cast<std::uint64_t>(st.st_size) != record.source_size ||
      !SameGeneration(fs, record.source, st, record.source_generation)) {
    return "新内容已不在";
  }
  return {};
}

// Why the target is not as the interrupted copy could have left it; empty
// when it is (see the header).
std::string_view TargetFault(FileSystem* fs, const ReplaceRecord& record, int source,
                             Descriptor* target) {
  // Links followed, as the copy followed them. Looked at before it is
  // opened: opening a device put at that path since could do something.
  struct stat st;
  if (::stat(record.target.c_str(), &st) != 0) {
    return errno == ENOENT ? "文件已被删除" : "文件无法打开";
  }
  if (!S_ISREG(st.st_mode)) return "文件已不是普通文件";
  *target = Descriptor(::open(record.target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (target->get() < 0) return errno == ENOENT ? "文件已被删除" : "文件无法打开";
  if (::fstat(target->get(), &st) != 0 || !S_ISREG(st.st_mode)) return "文件已不是普通文件";
  if (st.st_dev != record.target_device || st.st_ino != record.target_inode ||
      !SameGeneration(fs, record.target, st, record.target_generation)) {
    return "文件已被替换";
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t old_size = record.target_old_size;
  const std::uint64_t new_size = record.source_size;
  // Written in order from its start, a file that gets longer grows from its
  // old end to its new one (where the room was reserved without changing
  // its size); one that gets shorter is cut to length only at the end.
  const bool growing = old_size < size && size < new_size;
  if (size != old_size && size != new_size && !growing) return "文件在中断后有过改动";
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(kComparedHead, record.source_size));
  std::string new_head;
  std::string head;
  if (!ReadHead(source, n, &new_head) || !ReadHead(target->get(), n, &head)) {
    return "文件无法读取";
  }
  if (new_head.size() != n || head != new_head) return "文件在中断后有过改动，或尚未开始改写";
  return {};
}

std::string PreviousContentName() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char time[20];
  std::strftime(time, sizeof time, "%Y%m%dT%H%M%SZ", &utc);
  std::mt19937_64 random{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                         std::random_device{}()};
  std::string name = std::string(kPreviousPrefix) + time + "-";
  for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
  return name;
}

// Copies the bytes of the target open as `target` into a fresh file of the
// recovery folder, on the disk before it returns; *kept names it.
Status KeepPreviousContent(const PrivateFolder& folder, int target, std::string* kept) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = PreviousContentName();
    const std::string path = folder.path() + name;
    const int fd = ::openat(folder.fd(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return Status::FromErrno("创建", path, errno);
    const auto fail = [&](Status s) {
      ::unlinkat(folder.fd(), name.c_str(), 0);
      ::close(fd);
      return s;
    };
    std::string buffer(1 << 20, '\0');
    for (off_t at = 0;;) {
      const ssize_t r = ::pread(target, buffer.data(), buffer.size(), at);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return fail(Status::FromErrno("读取", path, errno));
      if (r == 0) break;
      for (ssize_t done = 0; done < r;) {
        const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(r - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return fail(Status::FromErrno("写入", path, errno));
        done += w;
      }
      at += r;
    }
    Status s = SyncFile(fd, path);
    if (!s.ok()) return fail(s);
    if (::close(fd) != 0 && errno != EINTR) {
      const int error = errno;
      ::unlinkat(folder.fd(), name.c_str(), 0);
      return Status::FromErrno("写入", path, error);
    }
    s = folder.Sync();
    if (!s.ok()) return s;
    *kept = path;
    return Status::OK();
  }
  return Status::IOError("创建失败：找不到可用的文件名", folder.path());
}

// Only the newest copies stay; nothing but recovery's own names is looked at.
void PrunePreviousContents(const PrivateFolder& folder) {
  std::vector<std::string> names;
  if (!ListNames(folder.fd(), &names)) return;
  std::erase_if(names, [&](const std::string& name) {
    struct stat st;
    return !IsPreviousContentName(name) || !OwnedSingleFileAt(folder.fd(), name, &st);
  });
  if (names.size() <= kKeptPreviousContents) return;
  for (std::size_t i = 0; i + kKeptPreviousContents < names.size(); ++i) {
    ::unlinkat(folder.fd(), names[i].c_str(), 0);
  }
}

// Takes the record open as `fd` under an exclusive flock, which succeeds
// only when no live process holds it, and checks that it is still the file
// at `name`: its owner may have removed it between our open and our lock.
bool ClaimedStillAt(int folder, const std::string& name, int fd) {
  struct stat mine;
  struct stat there;
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 && mine.st_nlink > 0 &&
         ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
         mine.st_ino == there.st_ino && mine.st_dev == there.st_dev;
}

// Removes a work file of a dead run: ours, still the program's scratch (a
// kept one was made read-only), and held by no live process.
bool RemoveIfDeadWorkFile(const std::string& path) {
  struct stat st;
  if (!OwnedRegular(path, &st) || (st.st_mode & 07777) != 0600) return false;
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat there;
  if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &st) != 0 ||
      ::lstat(path.c_str(), &there) != 0 || st.st_ino != there.st_ino ||
      st.st_dev != there.st_dev) {
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

// The copy a dead run was making, made again from its source once the
// record has earned it (see the header).
// A work file whose copy was finished is put in *finished_work_files, to be
// removed once no record names it any more.
void Finish(FileSystem* fs, const PrivateFolder& folder, const ReplaceRecord& record,
            RecoveryReport* report, std::vector<std::string>* finished_work_files) {
  const std::string& target = record.target;
  std::string_view fault;
  bool work_file = false;
  const Descriptor source = OpenSource(record.source, &fault, &work_file);
  if (fault.empty()) fault = SourceFault(fs, record, source.get());
  if (!fault.empty()) {
    report->failed.push_back(
        Status::IOError("恢复未进行：" + std::string(fault) + "，文件未作改动", target));
    return;
  }
  // Made read-only, the mark that it is kept for the user: no cleanup of
  // dead runs' scratch takes it then.
  const auto keep_source = [&] {
    if (work_file) ::fchmod(source.get(), 0400);
  };
  Descriptor now;
  fault = TargetFault(fs, record, source.get(), &now);
  if (!fault.empty()) {
    keep_source();
    report->failed.push_back(
        Status::IOError("恢复未进行：" + std::string(fault) + "，未作改动", target)
            .WithKeptPath(record.source));
    return;
  }
  std::string previous;
  Status s = KeepPreviousContent(folder, now.get(), &previous);
  if (!s.ok()) {
    // Named by the file it concerns: the copy that failed is only a means.
    s = Status::IOError(
        "恢复未进行：无法保留文件现有的内容（" + s.what() + "：" + s.path() + "），未作改动",
        target);
  } else {
    s = fs->CopyFile(record.source, target);
  }
  if (!s.ok()) {
    keep_source();
    report->failed.push_back(s.WithKeptPath(record.source));
    return;
  }
  report->finished.push_back({target, previous});
  if (work_file) finished_work_files->push_back(record.source);
}

// Whether every record was believed and acted on: false while one stays that
// may name a work file.
bool RecoverFolder(FileSystem* fs, const PrivateFolder& folder, RecoveryReport* report) {
  std::vector<std::string> names;
  if (!ListNames(folder.fd(), &names)) {
    report->folder = Status::FromErrno("读取文件夹", folder.path(), errno);
    return false;
  }
  bool all_believed = true;
  // All of a dead run's records are taken before any is acted on: a
  // recovery killed in its own copy leaves a second record of the same
  // copy, which must not find its source already removed.
  std::vector<Descriptor> claims;
  std::vector<std::string> believed;
  std::vector<ReplaceRecord> records;
  for (const std::string& name : names) {
    const std::string path = folder.path() + name;
    if (name.starts_with(kNewRecordPrefix)) {
      struct stat st;
      if (OwnedSingleFileAt(folder.fd(), name, &st) &&
          std::time(nullptr) - st.st_mtime > kUnnamedAgeSeconds) {
        ::unlinkat(folder.fd(), name.c_str(), 0);
      }
      continue;
    }
    if (!name.starts_with(kRecordPrefix)) continue;
    // Looked at before it is opened, so that nothing but a regular file is.
    struct stat st;
    std::string_view fault;
    Descriptor fd;
    if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      fault = "无法读取文件信息";
    } else if (S_ISLNK(st.st_mode)) {
      fault = "是符号链接";
    } else if (!S_ISREG(st.st_mode)) {
      fault = "不是普通文件";
    } else {
      fd = Descriptor(
          ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      fault = fd.get() < 0 ? (errno == ELOOP ? "是符号链接" : "无法打开") : RecordFault(fd.get());
    }
    if (!fault.empty()) {
      all_believed = false;
      report->failed.push_back(
          Status::IOError("恢复记录不可信（" + std::string(fault) + "），未作任何改动", path));
      continue;
    }
    if (!ClaimedStillAt(folder.fd(), name, fd.get())) continue;  // its copy is under way
    std::string bytes;
    ReplaceRecord record;
    if (!ReadRecord(fd.get(), &bytes) || !ParseReplaceRecord(bytes, &record).ok()) {
      all_believed = false;
      // Nothing is acted on from it, and the record stays for the user to
      // look at; the source it seems to name only says where to look.
      std::string kept = SourceNamedIn(bytes);
      if (kept.empty()) kept = GetTempFolder();
      report->failed.push_back(
          Status::IOError("恢复记录不完整或已损坏，未作任何改动；临时文件均已保留", path)
              .WithKeptPath(kept));
      continue;
    }
    const bool seen = std::any_of(records.begin(), records.end(), [&](const ReplaceRecord& r) {
      return r.source == record.source && r.target == record.target;
    });
    if (!seen) records.push_back(record);
    claims.push_back(std::move(fd));
    believed.push_back(name);
  }
  std::vector<std::string> finished_work_files;
  for (const ReplaceRecord& record : records) {
    Finish(fs, folder, record, report, &finished_work_files);
  }
  // Finished, or told as not finishable: either way the records have done
  // their work. Removed while held, so no one else takes them up meanwhile,
  // and on the disk before the work files they name go: killed or cut off
  // in between, the next start finds either both or neither.
  for (const std::string& name : believed) ::unlinkat(folder.fd(), name.c_str(), 0);
  if (!believed.empty()) folder.Sync();
  for (const std::string& path : finished_work_files) {
    if (RemoveIfDeadWorkFile(path)) ++report->work_files_removed;
  }
  if (!report->finished.empty()) PrunePreviousContents(folder);
  return all_believed;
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
      struct stat st;
      const std::string path = folder + name;
      if (OwnedRegular(path, &st) && std::time(nullptr) - st.st_mtime > kUnnamedAgeSeconds &&
          ::unlink(path.c_str()) == 0) {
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

bool IsPreviousContentName(const std::string& name) {
  const std::string_view rest =
      std::string_view(name).substr(std::min(name.size(), kPreviousPrefix.size()));
  return name.starts_with(kPreviousPrefix) && rest.size() == 25 && IsDigits(rest.substr(0, 8)) &&
         rest[8] == 'T' && IsDigits(rest.substr(9, 6)) && rest[15] == 'Z' && rest[16] == '-' &&
         std::all_of(rest.begin() + 17, rest.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

void RecoverInterruptedRuns(FileSystem* fs, RecoveryReport* report) {
  *report = RecoveryReport();
  PrivateFolder folder;
  report->folder = OpenRecoveryFolder(&folder);
  // Without the folder, or with a record left that could not be believed,
  // any work file may be the only copy of a new content.
  if (report->folder.ok() && RecoverFolder(fs, folder, report) && report->folder.ok()) {
    RemoveDeadWorkFiles(fs, report);
  }
}

}  // namespace kelvaro
