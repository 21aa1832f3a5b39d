/*
 * Passes calls on to the wrapped file system and makes the chosen ones fail, so that a test can
 * watch how its caller copes. Files opened for writing here come back wrapped, and each Append
 * asks AllowWrite first. AllowWrite keeps one count of writes and one of bytes, shared by all
 * files of this object. The wrapped files hold a plain pointer back to it, so it must outlive
 * them.
 */
#include "support/faulty_file_system.h"

#include <cerrno>

namespace kelvaro::testing {
namespace {

class FaultyWritableFile final : public WritableFile {
 public:
  FaultyWritableFile(FaultyFileSystem* fs, std::unique_ptr<WritableFile> base, std::string path)
      : fs_(fs), base_(std::move(base)), path_(std::move(path)) {}

  Status Append(std::string_view data) override {
    Status s = fs_->AllowWrite(path_, data.size());
    return s.ok() ? base_->Append(data) : s;
  }
  Status Close() override { return base_->Close(); }

 private:
  FaultyFileSystem* fs_;
  std::unique_ptr<WritableFile> base_;
  std::string path_;
};

}  // namespace

Status FaultyFileSystem::AllowWrite(const std::string& path, std::size_t size) {
  // Counted before the check, so writes() includes refused attempts.
  ++writes_;
  // With a budget of 10 and 8 bytes written, a write of 3 is refused whole (11 > 10) and adds
  // nothing, so a later write of 2 still passes.
  if ((fail_write_from_ > 0 && writes_ >= fail_write_from_) || written_ + size > byte_budget_) {
    return Status::FromErrno("写入", path, ENOSPC);
  }
  written_ += size;
  return Status::OK();
}

std::unique_ptr<WritableFile> FaultyFileSystem::Wrap(std::unique_ptr<WritableFile> file,
                                                     const std::string& path) {
  return std::make_unique<FaultyWritableFile>(this, std::move(file), path);
}

Status FaultyFileSystem::NewSequentialFile(const std::string& path,
                                           std::unique_ptr<SequentialFile>* result) {
  // Every path contains the empty string, so without the first test no file could be opened until
  // a fragment was given.
  if (!fail_read_of_.empty() && path.find(fail_read_of_) != std::string::npos) {
    result->reset();
    return Status::FromErrno("打开", path, EACCES);
  }
  return wrapped()->NewSequentialFile(path, result);
}

Status FaultyFileSystem::ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                                std::string* bytes) {
  if (!fail_read_of_.empty() && path.find(fail_read_of_) != std::string::npos) {
    bytes->clear();
    return Status::FromErrno("打开", path, EACCES);
  }
  return wrapped()->ReadAt(path, offset, n, bytes);
}

Status FaultyFileSystem::NewWritableFile(const std::string& path, OpenForWrite mode,
                                         std::unique_ptr<WritableFile>* result) {
  Status s = wrapped()->NewWritableFile(path, mode, result);
  if (s.ok()) *result = Wrap(std::move(*result), path);
  return s;
}

Status FaultyFileSystem::NewUniqueFile(const std::string& folder, const std::string& prefix,
                                       std::string* path, std::unique_ptr<WritableFile>* result) {
  Status s = wrapped()->NewUniqueFile(folder, prefix, path, result);
  // The name is chosen during the call, so *path is read only after it succeeded.
  if (s.ok()) *result = Wrap(std::move(*result), *path);
  return s;
}

Status FaultyFileSystem::NewUnnamedFile(const std::string& path,
                                        std::unique_ptr<WritableFile>* result) {
  Status s = wrapped()->NewUnnamedFile(path, result);
  // Success can come with no file; wrapping that null would crash at the first Append.
  if (s.ok() && *result != nullptr) *result = Wrap(std::move(*result), path);
  return s;
}

Status FaultyFileSystem::CopyFile(const std::string& source, const std::string& target) {
  ++copies_;
  if (fail_copy_) return Status::FromErrno("写入", target, EIO);
  return wrapped()->CopyFile(source, target);
}

Status FaultyFileSystem::DeleteFile(const std::string& path) {
  if (fail_delete_) return Status::FromErrno("删除", path, EACCES);
  return wrapped()->DeleteFile(path);
}

}  // namespace kelvaro::testing
