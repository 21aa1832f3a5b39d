// The kernel's backup system, but with as much free space as a test says:
// a nearly full disk without filling one. Its files() are the kernel's file
// system with one folder on that disk, for the tests of what a full disk
// leaves behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/file_system.h"
#include "history/backup_system.h"

namespace kelvaro::testing {

class SmallDisk : public BackupSystem {
 public:
  explicit SmallDisk(std::uint64_t free_bytes = std::uint64_t{1} << 40)
      : free(free_bytes), files_(this) {}

  // The folder (ending with "/") whose files are on this disk; nothing is
  // until one is given.
  void Mount(std::string folder) { mount_ = std::move(folder); }
  // The kernel's file system, but with the mounted folder on this disk, as a
  // full disk behaves: a write into a file there writes what fits and then
  // fails for want of space (ENOSPC); a copy onto a file there opens
  // (and so creates) its target first and then, when the new content does
  // not fit, fails the same way with the target otherwise untouched; a
  // deleted file gives its bytes back.
  FileSystem* files() { return &files_; }

  Status GetModificationTime(const std::string& path, std::int64_t* nanoseconds) override {
    return BackupSystem::Default()->GetModificationTime(path, nanoseconds);
  }
  Status GetFreeSpace(const std::string&, std::uint64_t* bytes) override {
    *bytes = free;
    return Status::OK();
  }
  Status CopyToBackup(const std::string& source, const BackupFolder& folder,
                      const std::string& name) override {
    return BackupSystem::Default()->CopyToBackup(source, folder, name);
  }
  Status DeleteEmptyFolder(const std::string& path) override {
    return BackupSystem::Default()->DeleteEmptyFolder(path);
  }
  Status ShareFolder(const BackupFolder& folder, std::unique_ptr<FolderLock>* lock) override {
    return BackupSystem::Default()->ShareFolder(folder, lock);
  }
  Status TryLockFolder(const BackupFolder& folder, std::unique_ptr<FolderLock>* lock) override {
    return BackupSystem::Default()->TryLockFolder(folder, lock);
  }

  std::uint64_t free;

 private:
  class Files : public FileSystemWrapper {
   public:
    explicit Files(SmallDisk* disk) : FileSystemWrapper(FileSystem::Default()), disk_(disk) {}
    Status NewWritableFile(const std::string& path, OpenForWrite mode,
                           std::unique_ptr<WritableFile>* result) override;
    Status NewUniqueFile(const std::string& folder, const std::string& prefix, std::string* path,
                         std::unique_ptr<WritableFile>* result) override;
    Status CopyFile(const std::string& source, const std::string& target) override;
    Status DeleteFile(const std::string& path) override;

   private:
    std::unique_ptr<WritableFile> OnDisk(std::unique_ptr<WritableFile> file,
                                         const std::string& path);
    SmallDisk* disk_;
  };
  friend class Files;
  bool OnThisDisk(const std::string& path) const {
    return !mount_.empty() && path.starts_with(mount_);
  }

  std::string mount_;
  Files files_;
};

}  // namespace kelvaro::testing
