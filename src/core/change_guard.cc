/*
 * Forwards file operations to the wrapped file system while read_ keeps the identity a path had
 * when first looked at. Calls that query or read a file record it before or as they forward,
 * CopyFile checks its target against that record, and calls that rewrite, delete or move a file
 * drop it.
 */
#include "core/change_guard.h"

namespace kelvaro {

void ChangeGuard::Look(const std::string& path) {
  if (read_.contains(path)) return;
  FileIdentity identity;
  // A failed query records nothing, so a later look tries again, and a copy onto a path without a
  // record goes ahead uncompared.
  if (wrapped()->GetFileIdentity(path, &identity).ok()) read_.emplace(path, identity);
}

bool ChangeGuard::FileExists(const std::string& path) {
  Look(path);
  return wrapped()->FileExists(path);
}

Status ChangeGuard::GetFileSize(const std::string& path, std::uint64_t* size) {
  Look(path);
  return wrapped()->GetFileSize(path, size);
}

Status ChangeGuard::GetFileIdentity(const std::string& path, FileIdentity* identity) {
  // The first look is the one kept: asking twice would cost a file its
  // identity's system calls again.
  if (read_.contains(path)) return wrapped()->GetFileIdentity(path, identity);
  Status s = wrapped()->GetFileIdentity(path, identity);
  if (s.ok()) read_.emplace(path, *identity);
  return s;
}

Status ChangeGuard::NewSequentialFile(const std::string& path,
                                      std::unique_ptr<SequentialFile>* result) {
  Look(path);
  return wrapped()->NewSequentialFile(path, result);
}

Status ChangeGuard::ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                           std::string* bytes) {
  Look(path);
  return wrapped()->ReadAt(path, offset, n, bytes);
}

Status ChangeGuard::CopyFile(const std::string& source, const std::string& target) {
  if (auto it = read_.find(target); it != read_.end()) {
    FileIdentity now;
    Status s = wrapped()->GetFileIdentity(target, &now);
    // An identity that cannot be read counts as a change: the copy is refused before the target is
    // touched.
    if (!s.ok() || now != it->second) {
      return Status::IOError("复制失败：文件在处理期间被其他程序改动，未作覆盖", target);
    }
  }
  Status s = wrapped()->CopyFile(source, target);
  // Erased first because Look skips recorded paths; the old identity would otherwise stay and make
  // the run's next copy here fail.
  read_.erase(target);
  if (s.ok()) Look(target);
  return s;
}

Status ChangeGuard::NewWritableFile(const std::string& path, OpenForWrite mode,
                                    std::unique_ptr<WritableFile>* result) {
  read_.erase(path);
  return wrapped()->NewWritableFile(path, mode, result);
}

Status ChangeGuard::DeleteFile(const std::string& path) {
  read_.erase(path);
  return wrapped()->DeleteFile(path);
}

Status ChangeGuard::MoveFile(const std::string& source, const std::string& target) {
  // Neither name still stands for the file recorded under it once the move is done.
  read_.erase(source);
  read_.erase(target);
  return wrapped()->MoveFile(source, target);
}

}  // namespace kelvaro
