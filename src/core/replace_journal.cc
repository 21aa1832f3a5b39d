#include "core/replace_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/path_helpers.h"

namespace kelvaro {
namespace {

constexpr std::string_view kFirstLine = "kelvaro-replace 2\n";

std::string WithSlash(std::string folder) {
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string RandomName(std::string_view prefix) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Seeded anew for every name: a generator kept between calls would hand a
  // forked child the same names as its parent and its siblings.
  std::mt19937_64 random{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                         std::random_device{}()};
  std::string name(prefix);
  for (int i = 0; i < 12; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
  return name;
}

// Reads the text up to the next "\n" of `bytes` from *at, and moves past it.
bool TakeLine(std::string_view bytes, std::size_t* at, std::string_view* line) {
  const std::size_t end = bytes.find('\n', *at);
  if (end == std::string_view::npos) return false;
  *line = bytes.substr(*at, end - *at);
  *at = end + 1;
  return true;
}

bool TakeNumber(std::string_view* line, std::uint64_t* value) {
  const std::size_t space = line->find(' ');
  const std::string_view digits = line->substr(0, space);
  if (digits.empty() || digits.size() > 20) return false;
  if (space != std::string_view::npos && space + 1 == line->size()) return false;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  line->remove_prefix(space == std::string_view::npos ? line->size() : space + 1);
  return true;
}

bool TakePath(std::string_view bytes, std::size_t* at, std::uint64_t length, std::string* path) {
  if (length == 0 || length > bytes.size() - *at || length + 1 > bytes.size() - *at) return false;
  path->assign(bytes.substr(*at, length));
  *at += length;
  if (bytes[*at] != '\n') return false;
  ++*at;
  return true;
}

}  // namespace

std::string FormatReplaceRecord(const ReplaceRecord& r) {
  const auto n = [](std::uint64_t v) { return std::to_string(v) + " "; };
  std::string text(kFirstLine);
  text += "source " + n(r.source_device) + n(r.source_inode) + n(r.source_generation) +
          n(r.source_size) + std::to_string(r.source.size()) + "\n";
  text += r.source + "\n";
  text += "target " + std::string(r.target_existed ? "1 " : "0 ") + n(r.target_device) +
          n(r.target_inode) + n(r.target_generation) + n(r.target_old_size) +
          std::to_string(r.target.size()) + "\n";
  text += r.target + "\n";
  text += "end\n";
  return text;
}

Status ParseReplaceRecord(std::string_view bytes, ReplaceRecord* record) {
  const Status invalid = Status::InvalidArgument("not a replace record");
  *record = ReplaceRecord();
  if (!bytes.starts_with(kFirstLine)) return invalid;
  std::size_t at = kFirstLine.size();
  std::string_view line;
  std::uint64_t length = 0;
  if (!TakeLine(bytes, &at, &line) || !line.starts_with("source ")) return invalid;
  line.remove_prefix(7);
  if (!TakeNumber(&line, &record->source_device) || !TakeNumber(&line, &record->source_inode) ||
      !TakeNumber(&line, &record->source_generation) ||
      !TakeNumber(&line, &record->source_size) || !TakeNumber(&line, &length) || !line.empty() ||
      !TakePath(bytes, &at, length, &record->source)) {
    return invalid;
  }
  std::uint64_t existed = 0;
  if (!TakeLine(bytes, &at, &line) || !line.starts_with("target ")) return invalid;
  line.remove_prefix(7);
  if (!TakeNumber(&line, &existed) || existed > 1 || !TakeNumber(&line, &record->target_device) ||
      !TakeNumber(&line, &record->target_inode) ||
      !TakeNumber(&line, &record->target_generation) ||
      !TakeNumber(&line, &record->target_old_size) || !TakeNumber(&line, &length) ||
      !line.empty() || !TakePath(bytes, &at, length, &record->target)) {
    return invalid;
  }
  record->target_existed = existed == 1;
  if (bytes.substr(at) != "end\n") return invalid;
  if (record->source.front() != '/' || record->target.front() != '/') return invalid;
  return Status::OK();
}

std::vector<std::string> RecoveryFolders() {
  std::vector<std::string> folders;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_STATE_HOME does not count (the XDG base directory rules).
  if (state != nullptr && state[0] == '/') {
    folders.push_back(WithSlash(state) + "Kelvaro/recovery/");
  } else if (home != nullptr && home[0] == '/') {
    folders.push_back(WithSlash(home) + ".local/state/Kelvaro/recovery/");
  }
  folders.push_back(GetTempFolder() + "kelvaro-recovery-" + std::to_string(::geteuid()) + "/");
  return folders;
}

std::string RecoveryFolder() {
  const std::vector<std::string> folders = RecoveryFolders();
  for (const std::string& folder : folders) {
    if (CreateRecoveryFolder(folder).ok()) return folder;
  }
  return folders.back();
}

Status CreateRecoveryFolder(const std::string& folder) {
  struct stat st;
  const std::string own = folder.substr(0, folder.size() - 1);
  // Every copy asks: the common case costs one call.
  if (::lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
    return Status::OK();
  }
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    // Parents may be shared folders; only the last is the program's own.
    const bool last = slash + 1 == folder.size();
    if (::mkdir(part.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST) {
      return Status::FromErrno("创建文件夹", part, errno);
    }
  }
  if (::lstat(own.c_str(), &st) != 0) return Status::FromErrno("读取文件信息", own, errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return Status::IOError("创建文件夹失败：恢复文件夹不属于当前用户", own);
  }
  return Status::OK();
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string folder(4096, '\0');
  if (::getcwd(folder.data(), folder.size()) == nullptr) return path;
  folder.resize(std::char_traits<char>::length(folder.c_str()));
  if (folder.back() != '/') folder += '/';
  return folder + (path.starts_with("./") ? path.substr(2) : path);
}

Status ReplaceIntent::Write(const ReplaceRecord& record, std::unique_ptr<ReplaceIntent>* result) {
  result->reset();
  const std::string folder = RecoveryFolder();
  Status s = CreateRecoveryFolder(folder);
  if (!s.ok()) return s;
  const std::string text = FormatReplaceRecord(record);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = RandomName("");
    const std::string fresh = folder + std::string(kNewRecordPrefix) + suffix;
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Status::FromErrno("创建", fresh, errno);
    }
    auto fail = [&](std::string_view what) {
      const int error = errno;
      ::unlink(fresh.c_str());
      ::close(fd);
      return Status::FromErrno(what, fresh, error);
    };
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail("写入");
      done += static_cast<std::size_t>(w);
    }
    if (::flock(fd, LOCK_EX) != 0) return fail("锁定文件");
    // A plain rename would silently replace another run's record of the
    // same name; where the file system cannot refuse that, the random names
    // are all there is.
    const std::string final_path = folder + std::string(kRecordPrefix) + suffix;
    int moved =
        ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
      moved = ::rename(fresh.c_str(), final_path.c_str());
    }
    if (moved != 0) {
      if (errno != EEXIST) return fail("移动");
      ::unlink(fresh.c_str());
      ::close(fd);
      continue;
    }
    result->reset(new ReplaceIntent(fd, final_path));
    return Status::OK();
  }
  return Status::IOError("创建失败：找不到可用的文件名", folder);
}

ReplaceIntent::~ReplaceIntent() {
  // Removed while still locked, so no recovery can take it for a dead one's.
  if (!keep_) ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace kelvaro
