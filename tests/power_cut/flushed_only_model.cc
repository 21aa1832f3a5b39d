// A file system that keeps only what was flushed, put under kelvaro-cli with
// LD_PRELOAD: the program's file protocol makes its system calls in several
// places, so the model sits below all of them, at libc's entry points.
//
// Only paths under KELVARO_CUT_ROOT are modelled. Every call there that
// changes a file or a folder, and every flush, is one moment, counted from 1.
// KELVARO_CUT_AT names the moment before which the process dies ("end": once
// it has finished); without it the run goes on and only counts. What the cut
// leaves under the root is chosen by KELVARO_CUT_MODE:
//
//   kill   everything written stays, as when the process is killed and the
//          kernel writes its cache out later;
//   drop   a power cut that lost everything not flushed: each file holds its
//          bytes as of its last fsync or fdatasync (as at the start when it
//          existed then, none when it was made since), and each folder the
//          entries it had at its last flush (at the start, none for a new
//          one); sync() and syncfs() flush everything;
//   names  the folders' entries as the run left them (a journal commits
//          names within seconds) but each file's bytes as in "drop": the
//          unflushed record or work file gone, the unflushed data not there;
//   torn   the names as in "names", and each file's unflushed changes up to
//          all but the last: a file that was being written holds its earlier
//          writes and not its later ones, the way write-back leaves it;
//   data   the other way round: every file's bytes as the run left them (the
//          kernel wrote its cache back), the folders' entries as in "drop" (a
//          file system that orders neither): an unflushed rename or unlink
//          comes undone under data that did reach the disk.
//
// The cut keeps every file's inode, so the device, inode and generation that
// the program's records carry still name it: in "drop" and "data" the files
// that the run unlinks are kept alive under a hidden folder of the root until
// the cut, and the tree is rebuilt from those inodes. Modification times stay
// as the run left them; a change of mode is taken as flushed at once. The
// flushes of modelled files are the model's alone: the disk is not asked.
//
// At the cut the process ends with status kCutStatus. KELVARO_CUT_COUNT
// names a file (outside the root) that receives the number of moments when
// the run ends; KELVARO_CUT_TRACE one that receives a line per moment:
// "N CALL PATH".
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kCutStatus = 86;
// Inside the root, invisible to the program's listings: they are skipped
// when a folder is read for the model.
constexpr const char* kBuried = ".cut-buried";
constexpr const char* kStaged = ".cut-staged";

struct Entry {
  std::string name;
  ino_t inode = 0;
  bool folder = false;
};

// What a power cut could leave of one inode.
struct Durable {
  bool folder = false;
  std::string bytes;                   // a file's, as last flushed
  std::vector<std::string> unflushed;  // its bytes after each change since
  std::vector<Entry> entries;          // a folder's, as last flushed
};

enum class CutKind { kKill, kDrop, kNames, kTorn, kData };

// Whether the cut puts the folders back as last flushed.
bool FlushedNames(CutKind kind) { return kind == CutKind::kDrop || kind == CutKind::kData; }

// The model's state lives on the heap: libc and libstdc++ call the wrappers
// before this file's static constructors would have run.
struct Model {
  std::string root;
  std::string count_path;
  std::map<ino_t, Durable> durable;
};
Model* g = nullptr;  // null: the model is off
long g_moment = 0;
long g_cut_at = 0;  // 0: never before a call
bool g_cut_at_end = false;
CutKind g_kind = CutKind::kKill;
int g_trace = -1;
long g_buried = 0;
pthread_mutex_t g_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

struct Lock {
  Lock() { pthread_mutex_lock(&g_mutex); }
  ~Lock() { pthread_mutex_unlock(&g_mutex); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};
thread_local int g_inside = 0;

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#define REAL(name) static const auto real = Real<decltype(&::name)>(#name)

// The model's own calls pass straight through the wrappers.
struct Inside {
  Inside() { ++g_inside; }
  ~Inside() { --g_inside; }
};

bool Active() { return g != nullptr && g_inside == 0; }

std::string Normal(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string FdPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return "";
  return std::string(target, static_cast<std::size_t>(n));
}

std::string Absolute(int dirfd, const char* path) {
  if (path == nullptr) return "";
  if (path[0] == '/') return Normal(path);
  std::string base;
  if (dirfd == AT_FDCWD) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return "";
    base = cwd;
  } else {
    base = FdPath(dirfd);
  }
  return Normal(base + "/" + path);
}

// The hold's lock files hold no bytes and no lock outlives a cut, so they
// are left to the disk as they are. Which of them a run opens follows from
// its files' inode numbers, which every rerun of a scenario changes: as
// moments they would make the runs that are cut differ from the one counted.
bool IsHoldLockFile(const std::string& absolute) {
  static constexpr std::string_view kFolder = "/Kelvaro/recovery";
  const std::size_t slash = absolute.rfind('/');
  return slash != std::string::npos && slash >= kFolder.size() &&
         absolute.compare(slash - kFolder.size(), kFolder.size(), kFolder) == 0 &&
         absolute.compare(slash + 1, 6, "holds-") == 0;
}

bool Modelled(const std::string& absolute) {
  return g != nullptr && absolute.size() > g->root.size() &&
         absolute.compare(0, g->root.size(), g->root) == 0 && absolute[g->root.size()] == '/' &&
         !IsHoldLockFile(absolute);
}

void WriteAll(int fd, const std::string& bytes) {
  REAL(write);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = real(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The whole file open as `fd`, which may be open for writing only.
std::string ReadAll(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const int own = open(link, O_RDONLY | O_CLOEXEC);
  std::string bytes;
  if (own < 0) return bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(own, buffer, sizeof buffer, at);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  close(own);
  return bytes;
}

bool Hidden(const std::string& folder, const char* name) {
  return folder == g->root && (std::strcmp(name, kBuried) == 0 || std::strcmp(name, kStaged) == 0);
}

std::vector<Entry> ReadEntries(const std::string& folder) {
  std::vector<Entry> entries;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    if (Hidden(folder, d->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({d->d_name, st.st_ino, S_ISDIR(st.st_mode)});
  }
  closedir(dir);
  return entries;
}

// Takes the present state of `path` as flushed.
void Flush(const std::string& path, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  Durable& durable = g->durable[st.st_ino];
  if (S_ISDIR(st.st_mode)) {
    durable.folder = true;
    durable.entries = ReadEntries(path);
  } else if (S_ISREG(st.st_mode)) {
    durable.bytes = ReadAll(fd);
    durable.unflushed.clear();
  }
}

// The file open as `fd` has just been changed (written, cut, extended).
void Changed(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  g->durable[st.st_ino].unflushed.push_back(ReadAll(fd));
}

void FlushTree(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  Flush(folder, fd);
  close(fd);
  for (const Entry& entry : ReadEntries(folder)) {
    const std::string path = folder + "/" + entry.name;
    if (entry.folder) {
      FlushTree(path);
      continue;
    }
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) continue;
    Flush(path, file);
    close(file);
  }
}

// A file or folder made now: nothing of it is on the disk yet. Its inode
// number may be that of one removed earlier, whose state is forgotten.
void Made(ino_t inode, bool folder) {
  g->durable[inode] = Durable{};
  g->durable[inode].folder = folder;
}

// Keeps the inode of the file at `path`, about to lose that name, alive for
// the cut.
void Bury(const std::string& path) {
  if (!FlushedNames(g_kind)) return;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  const std::string buried = g->root + "/" + kBuried;
  mkdir(buried.c_str(), 0700);
  const std::string grave = buried + "/" + std::to_string(++g_buried);
  link(path.c_str(), grave.c_str());
}

// --- The cut ---------------------------------------------------------------

struct Live {
  std::string path;
  struct stat st;
};

void WalkLive(const std::string& folder, std::map<ino_t, Live>* live) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
      names.emplace_back(d->d_name);
    }
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    live->emplace(st.st_ino, Live{path, st});
    if (S_ISDIR(st.st_mode)) WalkLive(path, live);
  }
}

void RemoveTree(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    names.emplace_back(d->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      RemoveTree(path);
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }
}

std::string Staged(ino_t inode) { return g->root + "/" + kStaged + "/" + std::to_string(inode); }

// Every file inode that the flushed tree under `folder` names.
void Reachable(ino_t folder, int depth, std::map<ino_t, bool>* files) {
  if (depth > 64) return;
  for (const Entry& entry : g->durable[folder].entries) {
    if (entry.folder) {
      Reachable(entry.inode, depth + 1, files);
    } else {
      (*files)[entry.inode] = true;
    }
  }
}

// Makes the folder at `path` hold what the flushed folder `folder` holds:
// entries that are the same inode as then stay, others go, and those that
// went since come back from the staged inodes.
void Reconcile(const std::string& path, ino_t folder, const std::map<ino_t, Live>& live,
               int depth) {
  if (depth > 64) return;
  const std::vector<Entry>& durable = g->durable[folder].entries;
  for (const Entry& now : ReadEntries(path)) {
    bool kept = false;
    for (const Entry& then : durable) {
      kept =
          kept || (then.name == now.name && then.inode == now.inode && then.folder == now.folder);
    }
    if (kept) continue;
    const std::string child = path + "/" + now.name;
    if (now.folder) {
      RemoveTree(child);
      rmdir(child.c_str());
    } else {
      unlink(child.c_str());
    }
  }
  for (const Entry& entry : durable) {
    const std::string child = path + "/" + entry.name;
    struct stat st;
    const bool present = lstat(child.c_str(), &st) == 0 && st.st_ino == entry.inode;
    if (entry.folder) {
      if (!present) {
        const auto found = live.find(entry.inode);
        mkdir(child.c_str(), found == live.end() ? 0700 : found->second.st.st_mode & 07777);
      }
      Reconcile(child, entry.inode, live, depth + 1);
    } else if (!present && link(Staged(entry.inode).c_str(), child.c_str()) != 0) {
      std::fprintf(stderr, "power cut: cannot put back %s: %s\n", child.c_str(),
                   std::strerror(errno));
    }
  }
}

// The bytes the cut leaves in a file.
const std::string& LeftBytes(const Durable& durable) {
  if (g_kind == CutKind::kData) {
    return durable.unflushed.empty() ? durable.bytes : durable.unflushed.back();
  }
  if (g_kind == CutKind::kTorn && !durable.unflushed.empty()) {
    return durable.unflushed.size() == 1 ? durable.bytes
                                         : durable.unflushed[durable.unflushed.size() - 2];
  }
  return durable.bytes;
}

// Gives the file at `path` the bytes the cut leaves, keeping its times.
void SetBytes(const std::string& path, const std::string& bytes, const struct stat& st) {
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (ReadAll(fd) != bytes && ftruncate(fd, 0) == 0) WriteAll(fd, bytes);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(fd, times);
  close(fd);
}

[[noreturn]] void Cut() {
  Inside inside;
  if (g_kind == CutKind::kKill) {
    kill(getpid(), SIGKILL);
    _exit(kCutStatus);
  }
  std::map<ino_t, Live> live;
  WalkLive(g->root, &live);
  if (!FlushedNames(g_kind)) {
    for (const auto& [inode, file] : live) {
      if (!S_ISREG(file.st.st_mode)) continue;
      const auto found = g->durable.find(inode);
      SetBytes(file.path, found == g->durable.end() ? "" : LeftBytes(found->second), file.st);
    }
    _exit(kCutStatus);
  }
  struct stat root;
  if (stat(g->root.c_str(), &root) != 0) _exit(kCutStatus + 1);
  std::map<ino_t, bool> files;
  Reachable(root.st_ino, 0, &files);

  const std::string staged = g->root + "/" + kStaged;
  mkdir(staged.c_str(), 0700);
  for (const auto& [inode, unused] : files) {
    const auto found = live.find(inode);
    if (found == live.end()) {
      std::fprintf(stderr, "power cut: inode %lu was lost\n", static_cast<unsigned long>(inode));
      continue;
    }
    link(found->second.path.c_str(), Staged(inode).c_str());
  }
  {
    const std::string buried = g->root + "/" + kBuried;
    RemoveTree(buried);
    rmdir(buried.c_str());
  }
  Reconcile(g->root, root.st_ino, live, 0);
  for (const auto& [inode, unused] : files) {
    const auto found = live.find(inode);
    if (found != live.end())
      SetBytes(Staged(inode), LeftBytes(g->durable[inode]), found->second.st);
  }
  RemoveTree(staged);
  rmdir(staged.c_str());
  _exit(kCutStatus);
}

// One call that changes the modelled tree is about to run.
void Moment(const char* call, const std::string& path) {
  ++g_moment;
  if (g_trace >= 0) {
    Inside inside;
    WriteAll(g_trace, std::to_string(g_moment) + " " + call + " " + path + "\n");
  }
  if (g_moment == g_cut_at) Cut();
}

__attribute__((constructor)) void Start() {
  Inside inside;
  const char* root = std::getenv("KELVARO_CUT_ROOT");
  if (root == nullptr || root[0] != '/') return;
  g = new Model;
  g->root = Normal(root);
  if (const char* at = std::getenv("KELVARO_CUT_AT")) {
    if (std::strcmp(at, "end") == 0) {
      g_cut_at_end = true;
    } else {
      g_cut_at = std::atol(at);
    }
  }
  if (const char* mode = std::getenv("KELVARO_CUT_MODE")) {
    for (const auto& [name, kind] :
         {std::pair{"drop", CutKind::kDrop}, std::pair{"names", CutKind::kNames},
          std::pair{"torn", CutKind::kTorn}, std::pair{"data", CutKind::kData}}) {
      if (std::strcmp(mode, name) == 0) g_kind = kind;
    }
  }
  if (const char* count = std::getenv("KELVARO_CUT_COUNT")) g->count_path = count;
  if (const char* trace = std::getenv("KELVARO_CUT_TRACE")) {
    g_trace = open(trace, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  }
  FlushTree(g->root);
}

__attribute__((destructor)) void Stop() {
  if (g == nullptr) return;
  Lock lock;
  if (!g->count_path.empty()) {
    Inside inside;
    const int fd = open(g->count_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      WriteAll(fd, std::to_string(g_moment) + "\n");
      close(fd);
    }
  }
  if (g_cut_at_end) Cut();
}

// The wrappers: each checks whether the call reaches the modelled tree,
// counts it as a moment (which may end the process), keeps the model, and
// then makes the real call.

bool ByPath(int dirfd, const char* path, std::string* absolute) {
  if (!Active()) return false;
  *absolute = Absolute(dirfd, path);
  return Modelled(*absolute);
}

bool ByFd(int fd, std::string* absolute) {
  if (!Active()) return false;
  *absolute = FdPath(fd);
  return Modelled(*absolute);
}

int OpenAt(const char* call, int dirfd, const char* path, int flags, mode_t mode) {
  REAL(openat);
  std::string absolute;
  const bool makes = (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  if (!makes || !ByPath(dirfd, path, &absolute)) {
    return real(dirfd, path, flags, mode);
  }
  Lock lock;
  Moment(call, absolute);
  struct stat st;
  const bool existed = (flags & O_TMPFILE) != O_TMPFILE && fstatat(dirfd, path, &st, 0) == 0;
  const int fd = real(dirfd, path, flags, mode);
  if (fd >= 0) {
    Inside inside;
    if (!existed && fstat(fd, &st) == 0) Made(st.st_ino, false);
    if (existed && (flags & O_TRUNC) != 0) Changed(fd);
  }
  return fd;
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// A call that may change the bytes of the file open as `fd`; `synced` when
// the call itself puts them on the disk (RWF_DSYNC).
template <typename Call>
auto Writing(const char* name, int fd, Call call, bool synced = false) {
  std::string absolute;
  if (!ByFd(fd, &absolute)) return call();
  Lock lock;
  Moment(name, absolute);
  const auto result = call();
  Inside inside;
  Changed(fd);
  // A file opened with O_DSYNC or O_SYNC is flushed by every write.
  const int flags = fcntl(fd, F_GETFL);
  if (synced || (flags >= 0 && (flags & O_DSYNC) == O_DSYNC)) Flush(absolute, fd);
  return result;
}

template <typename Call>
auto OnFd(const char* name, int fd, Call call) {
  std::string absolute;
  if (!ByFd(fd, &absolute)) return call();
  Lock lock;
  Moment(name, absolute);
  return call();
}

template <typename Call>
auto Flushing(const char* name, int fd, Call call) {
  std::string absolute;
  if (!ByFd(fd, &absolute)) return call();
  Lock lock;
  Moment(name, absolute);
  // The model decides what a flush keeps; the disk's own flush would only
  // cost time, many times over in a sweep of every moment.
  Inside inside;
  Flush(absolute, fd);
  return decltype(call())(0);
}

template <typename Call>
auto OnPath(const char* name, int dirfd, const char* path, Call call) {
  std::string absolute;
  if (!ByPath(dirfd, path, &absolute)) return call();
  Lock lock;
  Moment(name, absolute);
  return call();
}

}  // namespace

extern "C" {

// The model reads a file's bytes through descriptors of its own, which a
// lease on that file would hold up until the kernel's break time: no lease
// is granted under the model, and the copy falls back to watching the
// file's size and time, which changes nothing the model looks at.
int fcntl(int fd, int command, ...) {
  va_list args;
  va_start(args, command);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (command == F_SETLEASE && reinterpret_cast<long>(argument) != F_UNLCK) {
    errno = EAGAIN;
    return -1;
  }
  REAL(fcntl);
  return real(fd, command, argument);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenAt("open", AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenAt("open", AT_FDCWD, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenAt("openat", dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenAt("openat", dirfd, path, flags, mode);
}
int __open_2(const char* path, int flags) { return OpenAt("open", AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return OpenAt("open", AT_FDCWD, path, flags, 0); }
int __openat_2(int dirfd, const char* path, int flags) {
  return OpenAt("openat", dirfd, path, flags, 0);
}
int __openat64_2(int dirfd, const char* path, int flags) {
  return OpenAt("openat", dirfd, path, flags, 0);
}
int creat(const char* path, mode_t mode) {
  return OpenAt("creat", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}
int creat64(const char* path, mode_t mode) {
  return OpenAt("creat", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

ssize_t write(int fd, const void* bytes, size_t size) {
  REAL(write);
  return Writing("write", fd, [&] { return real(fd, bytes, size); });
}
ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) {
  REAL(pwrite);
  return Writing("pwrite", fd, [&] { return real(fd, bytes, size, at); });
}
ssize_t pwrite64(int fd, const void* bytes, size_t size, off64_t at) {
  REAL(pwrite64);
  return Writing("pwrite", fd, [&] { return real(fd, bytes, size, at); });
}
ssize_t writev(int fd, const struct iovec* parts, int count) {
  REAL(writev);
  return Writing("writev", fd, [&] { return real(fd, parts, count); });
}
ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t at) {
  REAL(pwritev);
  return Writing("pwritev", fd, [&] { return real(fd, parts, count, at); });
}
ssize_t pwritev2(int fd, const struct iovec* parts, int count, off_t at, int flags) {
  REAL(pwritev2);
  return Writing(
      "pwritev2", fd, [&] { return real(fd, parts, count, at, flags); },
      (flags & (RWF_DSYNC | RWF_SYNC)) != 0);
}
int ftruncate(int fd, off_t size) {
  REAL(ftruncate);
  return Writing("ftruncate", fd, [&] { return real(fd, size); });
}
int ftruncate64(int fd, off64_t size) {
  REAL(ftruncate64);
  return Writing("ftruncate", fd, [&] { return real(fd, size); });
}
int truncate(const char* path, off_t size) {
  // Through ftruncate, which keeps the model.
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = ftruncate(fd, size);
  close(fd);
  return result;
}
int fallocate(int fd, int mode, off_t at, off_t size) {
  REAL(fallocate);
  return Writing("fallocate", fd, [&] { return real(fd, mode, at, size); });
}
int fallocate64(int fd, int mode, off64_t at, off64_t size) {
  REAL(fallocate64);
  return Writing("fallocate", fd, [&] { return real(fd, mode, at, size); });
}
int posix_fallocate(int fd, off_t at, off_t size) {
  REAL(posix_fallocate);
  return Writing("posix_fallocate", fd, [&] { return real(fd, at, size); });
}
ssize_t copy_file_range(int in, loff_t* in_at, int out, loff_t* out_at, size_t size,
                        unsigned int flags) {
  REAL(copy_file_range);
  return Writing("copy_file_range", out, [&] { return real(in, in_at, out, out_at, size, flags); });
}
ssize_t sendfile(int out, int in, off_t* in_at, size_t size) {
  REAL(sendfile);
  return Writing("sendfile", out, [&] { return real(out, in, in_at, size); });
}
ssize_t sendfile64(int out, int in, off64_t* in_at, size_t size) {
  REAL(sendfile64);
  return Writing("sendfile", out, [&] { return real(out, in, in_at, size); });
}
int fchmod(int fd, mode_t mode) {
  REAL(fchmod);
  return OnFd("fchmod", fd, [&] { return real(fd, mode); });
}
int chmod(const char* path, mode_t mode) {
  REAL(chmod);
  return OnPath("chmod", AT_FDCWD, path, [&] { return real(path, mode); });
}
int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
  REAL(fchmodat);
  return OnPath("fchmodat", dirfd, path, [&] { return real(dirfd, path, mode, flags); });
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  REAL(mkdirat);
  std::string absolute;
  if (!ByPath(dirfd, path, &absolute)) return real(dirfd, path, mode);
  Lock lock;
  Moment("mkdir", absolute);
  const int result = real(dirfd, path, mode);
  struct stat st;
  if (result == 0 && fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0) Made(st.st_ino, true);
  return result;
}
int mkdir(const char* path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  REAL(linkat);
  return OnPath("link", to_dir, to, [&] { return real(from_dir, from, to_dir, to, flags); });
}
int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

// A removed folder is moved aside instead, so that its inode number cannot be
// taken by a later file while the model still names it.
int RemoveFolder(int dirfd, const char* path, const std::string& absolute) {
  DIR* dir = opendir(absolute.c_str());
  if (dir == nullptr) return -1;
  bool empty = true;
  while (const dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) empty = false;
  }
  closedir(dir);
  if (!empty) {
    errno = ENOTEMPTY;
    return -1;
  }
  const std::string buried = g->root + "/" + kBuried;
  mkdir(buried.c_str(), 0700);
  const std::string grave = buried + "/" + std::to_string(++g_buried);
  return renameat(dirfd, path, AT_FDCWD, grave.c_str());
}

int unlinkat(int dirfd, const char* path, int flags) {
  REAL(unlinkat);
  std::string absolute;
  if (!ByPath(dirfd, path, &absolute)) return real(dirfd, path, flags);
  Lock lock;
  Moment((flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", absolute);
  Inside inside;
  if ((flags & AT_REMOVEDIR) != 0) {
    if (!FlushedNames(g_kind)) return real(dirfd, path, flags);
    return RemoveFolder(dirfd, path, absolute);
  }
  Bury(absolute);
  return real(dirfd, path, flags);
}
int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }
int rmdir(const char* path) { return unlinkat(AT_FDCWD, path, AT_REMOVEDIR); }

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  REAL(renameat2);
  std::string absolute;
  if (!ByPath(to_dir, to, &absolute)) return real(from_dir, from, to_dir, to, flags);
  Lock lock;
  Moment("rename", absolute);
  Inside inside;
  if ((flags & (RENAME_NOREPLACE | RENAME_EXCHANGE)) == 0) {
    struct stat source;
    struct stat target;
    if (fstatat(from_dir, from, &source, AT_SYMLINK_NOFOLLOW) == 0 &&
        lstat(absolute.c_str(), &target) == 0 && source.st_ino != target.st_ino) {
      Bury(absolute);
    }
  }
  return real(from_dir, from, to_dir, to, flags);
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return renameat2(from_dir, from, to_dir, to, 0);
}
int rename(const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

int fsync(int fd) {
  REAL(fsync);
  return Flushing("fsync", fd, [&] { return real(fd); });
}
int fdatasync(int fd) {
  REAL(fdatasync);
  return Flushing("fdatasync", fd, [&] { return real(fd); });
}
int sync_file_range(int fd, off64_t at, off64_t size, unsigned int flags) {
  REAL(sync_file_range);
  // Starts or waits for the writing of data, but flushes neither the
  // file's size nor the disk's cache: nothing it does survives a power cut.
  return OnFd("sync_file_range", fd, [&] { return real(fd, at, size, flags); });
}
void sync() {
  REAL(sync);
  if (!Active()) return real();
  Lock lock;
  Moment("sync", g->root);
  Inside inside;
  FlushTree(g->root);
}
int syncfs(int fd) {
  REAL(syncfs);
  if (!Active()) return real(fd);
  Lock lock;
  Moment("syncfs", g->root);
  Inside inside;
  FlushTree(g->root);
  return 0;
}

}  // extern "C"
