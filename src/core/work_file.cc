#include "core/work_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_system.h"
#include "core/path_helpers.h"

namespace kelvaro {

Status WorkFile::Create(FileSystem* fs, std::unique_ptr<WorkFile>* result) {
  result->reset();
  std::string path;
  std::unique_ptr<WritableFile> writer;
  Status s = fs->NewUniqueFile(GetTempFolder(), "~tmp", &path, &writer);
  if (!s.ok()) return s;
  result->reset(new WorkFile(fs, std::move(path), std::move(writer)));
  return Status::OK();
}

WorkFile::WorkFile(FileSystem* fs, std::string path, std::unique_ptr<WritableFile> writer)
    : fs_(fs), path_(std::move(path)), writer_(std::move(writer)) {
  // The writer's own lock goes when it is closed; this one stays until the
  // file is gone.
  hold_ = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (hold_ >= 0) ::flock(hold_, LOCK_SH);
}

WorkFile::~WorkFile() {
  writer_.reset();
  if (!keep_) fs_->DeleteFile(path_);
  // Closed last, because this drops the lock: dropped before the delete, the file would for a
  // moment look abandoned.
  if (hold_ >= 0) ::close(hold_);
}

Status WorkFile::ReplaceTarget(const std::string& target) {
  if (writer_) {
    Status s = writer_->Close();
    writer_.reset();
    if (!s.ok()) return s;
  }
  Status s = fs_->CopyFile(path_, target);
  if (!s.ok()) {
    keep_ = true;
    // Through its own descriptor: by name it could be a file someone else
    // put at that path meanwhile.
    if (hold_ >= 0) ::fchmod(hold_, 0400);
    // Named as kept only while the path still leads to it: a preview lets a
    // refused work file go at once, and a name that now leads elsewhere
    // would point the user at someone else's bytes.
    struct stat mine;
    struct stat there;
    if (hold_ < 0 || ::fstat(hold_, &mine) != 0 || ::lstat(path_.c_str(), &there) != 0 ||
        mine.st_dev != there.st_dev || mine.st_ino != there.st_ino) {
      return s;
    }
    return s.WithKeptPath(path_);
  }
  return Status::OK();
}

}  // namespace kelvaro
