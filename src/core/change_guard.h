// ChangeGuard: the file system of a run that never overwrites a newer save.
// Between the run reading a file and putting its new content over it, an
// editor may have saved the file (in place, or by renaming a new file over
// it). The guard remembers each file's identity (file_system.h FileIdentity)
// as the run first looks at it, and a copy over that file fails untouched
// when the file is no longer what the run read; the work file is then kept
// and named (work_file.h).
//
// What the run itself puts in a file becomes the identity it is compared
// with next, so a file listed twice is rewritten twice.
#pragma once

#include <string>
#include <unordered_map>

#include "core/file_system.h"

namespace kelvaro {

class ChangeGuard final : public FileSystemWrapper {
 public:
  // `wrapped` must outlive the guard.
  explicit ChangeGuard(FileSystem* wrapped) : FileSystemWrapper(wrapped) {}

  bool FileExists(const std::string& path) override;
  Status GetFileSize(const std::string& path, std::uint64_t* size) override;
  Status GetFileIdentity(const std::string& path, FileIdentity* identity) override;
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override;
  Status ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                std::string* bytes) override;
  Status CopyFile(const std::string& source, const std::string& target) override;
  Status NewWritableFile(const std::string& path, OpenForWrite mode,
                         std::unique_ptr<WritableFile>* result) override;
  Status DeleteFile(const std::string& path) override;
  Status MoveFile(const std::string& source, const std::string& target) override;
  // A new file has no earlier read to be compared with.
  Status NewUnnamedFile(const std::string& path, std::unique_ptr<WritableFile>* result) override {
    return wrapped()->NewUnnamedFile(path, result);
  }

 private:
  // Remembers `path` as it is now, unless it was looked at before. Taken
  // before the read it comes with, so a change during that read shows too.
  void Look(const std::string& path);

  std::unordered_map<std::string, FileIdentity> read_;
};

}  // namespace kelvaro
