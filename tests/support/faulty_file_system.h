// A file system that passes every call to the kernel's, except the ones a
// test told it to fail: the Nth write, every write after some bytes, the copy
// over a target, a delete, an open. A failed write writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "core/file_system.h"

namespace kelvaro::testing {

class FaultyFileSystem : public FileSystemWrapper {
 public:
  FaultyFileSystem() : FileSystemWrapper(FileSystem::Default()) {}

  // Write number `n` (counted from 1 over all files opened for writing) and
  // every later one fail as on a full disk (ENOSPC). 0: none fails.
  void FailWritesFrom(int n) { fail_write_from_ = n; }
  // Writes fail once this many bytes were written in all.
  void FailAfterBytes(std::uint64_t bytes) { byte_budget_ = bytes; }
  void FailCopy(bool fail) { fail_copy_ = fail; }
  void FailDelete(bool fail) { fail_delete_ = fail; }
  // Opening a file for reading fails when its path contains `fragment`.
  void FailReadOf(std::string fragment) { fail_read_of_ = std::move(fragment); }

  int writes() const { return writes_; }
  int copies() const { return copies_; }

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override;
  Status ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                std::string* bytes) override;
  Status NewWritableFile(const std::string& path, OpenForWrite mode,
                         std::unique_ptr<WritableFile>* result) override;
  Status NewUniqueFile(const std::string& folder, const std::string& prefix, std::string* path,
                       std::unique_ptr<WritableFile>* result) override;
  Status NewUnnamedFile(const std::string& path, std::unique_ptr<WritableFile>* result) override;
  Status CopyFile(const std::string& source, const std::string& target) override;
  Status DeleteFile(const std::string& path) override;

  // Called by the files it hands out: whether this write of `size` bytes to
  // `path` may go ahead.
  Status AllowWrite(const std::string& path, std::size_t size);

 private:
  std::unique_ptr<WritableFile> Wrap(std::unique_ptr<WritableFile> file, const std::string& path);

  int fail_write_from_ = 0;
  std::uint64_t byte_budget_ = UINT64_MAX;
  bool fail_copy_ = false;
  bool fail_delete_ = false;
  std::string fail_read_of_;
  int writes_ = 0;
  int copies_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace kelvaro::testing
