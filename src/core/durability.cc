#include "core/durability.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/path_helpers.h"

namespace kelvaro {

bool FlushToDisk() {
  static const bool flush = [] {
    const char* value = std::getenv(kFlushVariable);
    return value == nullptr || std::strcmp(value, "0") != 0;
  }();
  return flush;
}

Status SyncFile(int fd, const std::string& path) {
  if (!FlushToDisk()) return Status::OK();
  int r;
  do {
    r = ::fdatasync(fd);
  } while (r != 0 && errno == EINTR);
  // A file that cannot be flushed (a pipe, some special file systems) has
  // nothing a power cut could tear.
  if (r != 0 && errno != EINVAL && errno != EROFS) {
    return Status::FromErrno("写入磁盘", path, errno);
  }
  return Status::OK();
}

void StartFlush(int fd, std::int64_t offset, std::int64_t length) {
  if (!FlushToDisk()) return;
  ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

Status SyncFolder(const std::string& folder) {
  if (!FlushToDisk()) return Status::OK();
  const std::string name = folder.empty() ? "." : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder the user may enter and write but not list (a drop box) cannot
  // be opened to be flushed; refusing to write there would be worse than
  // leaving its names to the file system's own commit a few seconds later.
  if (fd < 0 && (errno == EACCES || errno == EPERM)) return Status::OK();
  if (fd < 0) return Status::FromErrno("写入磁盘", name, errno);
  Status s = SyncOpenFolder(fd, name);
  ::close(fd);
  return s;
}

Status SyncOpenFolder(int fd, const std::string& path) {
  if (!FlushToDisk()) return Status::OK();
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  if (r != 0 && errno != EINVAL && errno != EROFS) return Status::FromErrno("写入磁盘", path, errno);
  return Status::OK();
}

Status SyncFolderOf(const std::string& path) { return SyncFolder(FolderPart(path)); }

}  // namespace kelvaro
