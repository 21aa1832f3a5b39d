// The kernel's backup system, but with as much free space as a test says:
// a nearly full disk without filling one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/backup_system.h"

namespace kelvaro::testing {

class SmallDisk : public BackupSystem {
 public:
  explicit SmallDisk(std::uint64_t free_bytes = std::uint64_t{1} << 40) : free(free_bytes) {}

  Status GetModificationTime(const std::string& path, std::int64_t* nanoseconds) override {
    return BackupSystem::Default()->GetModificationTime(path, nanoseconds);
  }
  Status GetFreeSpace(const std::string&, std::uint64_t* bytes) override {
    *bytes = free;
    return Status::OK();
  }
  Status CreatePrivateFolder(const std::string& path) override {
    return BackupSystem::Default()->CreatePrivateFolder(path);
  }
  Status DeleteEmptyFolder(const std::string& path) override {
    return BackupSystem::Default()->DeleteEmptyFolder(path);
  }
  Status ShareFolder(const std::string& folder, std::unique_ptr<FolderLock>* lock) override {
    return BackupSystem::Default()->ShareFolder(folder, lock);
  }
  Status TryLockFolder(const std::string& folder, std::unique_ptr<FolderLock>* lock) override {
    return BackupSystem::Default()->TryLockFolder(folder, lock);
  }

  std::uint64_t free;
};

}  // namespace kelvaro::testing
