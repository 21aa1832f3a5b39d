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

#include "core/durability.h"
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
  // sizeof counts the closing zero byte, so one is taken off and the index runs from 0 to 61.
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

// Takes one number off the front of the line along with the single space after it: "8 12" gives 8
// and leaves "12". A space with nothing behind it fails, and so does a second space in a row,
// since the next number is then empty.
bool TakeNumber(std::string_view* line, std::uint64_t* value) {
  const std::size_t space = line->find(' ');
  const std::string_view digits = line->substr(0, space);
  if (digits.empty() || digits.size() > 20) return false;
  if (space != std::string_view::npos && space + 1 == line->size()) return false;
  // A value past 64 bits fails here, as 18446744073709551616 does within the 20 digits allowed,
  // and a stray character as in "12x" stops the conversion short of the end.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  line->remove_prefix(space == std::string_view::npos ? line->size() : space + 1);
  return true;
}

bool TakePath(std::string_view bytes, std::size_t* at, std::uint64_t length, std::string* path) {
  // The path needs length + 1 bytes with its newline: "/a" takes three. Testing length alone first
  // keeps length + 1 from wrapping to 0 for the largest number.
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

namespace {

// The first line and the source's line and path of `bytes`, into *record;
// *at is then past them.
bool TakeSource(std::string_view bytes, std::size_t* at, ReplaceRecord* record) {
  if (!bytes.starts_with(kFirstLine)) return false;
  *at = kFirstLine.size();
  std::string_view line;
  std::uint64_t length = 0;
  if (!TakeLine(bytes, at, &line) || !line.starts_with("source ")) return false;
  line.remove_prefix(7);
  return TakeNumber(&line, &record->source_device) && TakeNumber(&line, &record->source_inode) &&
         TakeNumber(&line, &record->source_generation) && TakeNumber(&line, &record->source_size) &&
         TakeNumber(&line, &length) && line.empty() &&
         TakePath(bytes, at, length, &record->source) && record->source.front() == '/';
}

}  // namespace

Status ParseReplaceRecord(std::string_view bytes, ReplaceRecord* record) {
  const Status invalid = Status::InvalidArgument("not a replace record");
  *record = ReplaceRecord();
  std::size_t at = 0;
  if (!TakeSource(bytes, &at, record)) return invalid;
  std::string_view line;
  std::uint64_t length = 0;
  std::uint64_t existed = 0;
  if (!TakeLine(bytes, &at, &line) || !line.starts_with("target ")) return invalid;
  line.remove_prefix(7);
  if (!TakeNumber(&line, &existed) || existed > 1 || !TakeNumber(&line, &record->target_device) ||
      !TakeNumber(&line, &record->target_inode) || !TakeNumber(&line, &record->target_generation) ||
      !TakeNumber(&line, &record->target_old_size) || !TakeNumber(&line, &length) ||
      !line.empty() || !TakePath(bytes, &at, length, &record->target)) {
    return invalid;
  }
  record->target_existed = existed == 1;
  if (bytes.substr(at) != "end\n") return invalid;
  if (record->target.front() != '/') return invalid;
  return Status::OK();
}

std::string SourceNamedIn(std::string_view bytes) {
  ReplaceRecord record;
  std::size_t at = 0;
  return TakeSource(bytes, &at, &record) ? record.source : std::string();
}

std::string RecoveryFolderPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_STATE_HOME does not count (the XDG base directory rules).
  if (state != nullptr && state[0] == '/') return WithSlash(state) + "Kelvaro/recovery/";
  if (home != nullptr && home[0] == '/') return WithSlash(home) + ".local/state/Kelvaro/recovery/";
  return {};
}

Status OpenRecoveryFolder(PrivateFolder* folder) {
  const std::string path = RecoveryFolderPath();
  if (path.empty()) {
    *folder = PrivateFolder();
    return Status::IOError("文件夹不可用：未设置 HOME 或 XDG_STATE_HOME",
                           "~/.local/state/Kelvaro/recovery/");
  }
  return PrivateFolder::Open(path, folder);
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string folder(4096, '\0');
  // When the current folder cannot be read the path comes back still relative, and
  // ParseReplaceRecord() refuses a record that holds such a path.
  if (::getcwd(folder.data(), folder.size()) == nullptr) return path;
  folder.resize(std::char_traits<char>::length(folder.c_str()));
  if (folder.back() != '/') folder += '/';
  return folder + (path.starts_with("./") ? path.substr(2) : path);
}

Status ReplaceIntent::Write(const ReplaceRecord& record, std::unique_ptr<ReplaceIntent>* result) {
  result->reset();
  PrivateFolder folder;
  Status s = OpenRecoveryFolder(&folder);
  if (!s.ok()) return s;
  const std::string text = FormatReplaceRecord(record);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = RandomName("");
    const std::string fresh = std::string(kNewRecordPrefix) + suffix;
    const int fd = ::openat(folder.fd(), fresh.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Status::FromErrno("创建", folder.path() + fresh, errno);
    }
    auto fail = [&](std::string_view what, int error) {
      ::unlinkat(folder.fd(), fresh.c_str(), 0);
      ::close(fd);
      return Status::FromErrno(what, folder.path() + fresh, error);
    };
    // Recovery believes only a record of mode 0600, whatever the umask.
    if (::fchmod(fd, 0600) != 0) return fail("写入", errno);
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail("写入", errno);
      done += static_cast<std::size_t>(w);
    }
    // Under its final name the record must be whole after a power cut too.
    s = SyncFile(fd, folder.path() + fresh);
    if (!s.ok()) {
      ::unlinkat(folder.fd(), fresh.c_str(), 0);
      ::close(fd);
      return s;
    }
    if (::flock(fd, LOCK_EX) != 0) return fail("锁定文件", errno);
    // A plain rename would silently replace another run's record of the
    // same name; where the file system cannot refuse that, the random names
    // are all there is.
    const std::string final_name = std::string(kRecordPrefix) + suffix;
    int moved =
        ::renameat2(folder.fd(), fresh.c_str(), folder.fd(), final_name.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
      moved = ::renameat(folder.fd(), fresh.c_str(), folder.fd(), final_name.c_str());
    }
    if (moved != 0) {
      if (errno != EEXIST) return fail("移动", errno);
      ::unlinkat(folder.fd(), fresh.c_str(), 0);
      ::close(fd);
      continue;
    }
    s = folder.Sync();
    if (!s.ok()) {
      ::unlinkat(folder.fd(), final_name.c_str(), 0);
      ::close(fd);
      return s;
    }
    result->reset(new ReplaceIntent(std::move(folder), fd, final_name));
    return Status::OK();
  }
  return Status::IOError("创建失败：找不到可用的文件名", folder.path());
}

ReplaceIntent::~ReplaceIntent() {
  // Removed while still locked, so no recovery can take it for a dead one's.
  // Flushed before the work file it names goes (the caller deletes that
  // next): a record that a power cut brought back after its work file was
  // gone would leave recovery nothing to finish with and a failure to tell.
  if (!keep_ && ::unlinkat(folder_.fd(), name_.c_str(), 0) == 0) folder_.Sync();
  ::close(fd_);
}

}  // namespace kelvaro
