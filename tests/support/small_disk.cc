/*
 * Keeps the account of a pretended disk's free space while the kernel's file system does the real
 * work. Appends and growing copies take bytes from `free`; truncating, deleting and shrinking
 * copies give them back. Paths outside the mounted folder pass through without accounting. Old
 * sizes are read before the operation that changes them, and `free` is adjusted only after it
 * succeeded.
 */
#include "support/small_disk.h"

#include <algorithm>
#include <cerrno>

namespace kelvaro::testing {
namespace {

Status NoSpace(const std::string& path) { return Status::FromErrno("写入", path, ENOSPC); }

// Shares the disk's `free` with every other open file through a pointer, so the SmallDisk must
// outlive it.
class FileOnDisk final : public WritableFile {
 public:
  FileOnDisk(std::uint64_t* free, std::unique_ptr<WritableFile> base, std::string path)
      : free_(free), base_(std::move(base)), path_(std::move(path)) {}

  Status Append(std::string_view data) override {
    // With 100 bytes free, an append of 150 writes the first 100, brings `free` to 0 and then
    // reports ENOSPC. The caller sees a failure although part of its data is in the file.
    const std::size_t fits = static_cast<std::size_t>(std::min<std::uint64_t>(*free_, data.size()));
    Status s = base_->Append(data.substr(0, fits));
    if (!s.ok()) return s;
    *free_ -= fits;
    return fits < data.size() ? NoSpace(path_) : Status::OK();
  }
  Status Close() override { return base_->Close(); }

 private:
  std::uint64_t* free_;
  std::unique_ptr<WritableFile> base_;
  std::string path_;
};

}  // namespace

std::unique_ptr<WritableFile> SmallDisk::Files::OnDisk(std::unique_ptr<WritableFile> file,
                                                       const std::string& path) {
  if (!disk_->OnThisDisk(path)) return file;
  return std::make_unique<FileOnDisk>(&disk_->free, std::move(file), path);
}

Status SmallDisk::Files::NewWritableFile(const std::string& path, OpenForWrite mode,
                                         std::unique_ptr<WritableFile>* result) {
  // Truncation happens while the file is opened, so the old size has to be asked for before that.
  std::uint64_t old_size = 0;
  const bool existed = wrapped()->GetFileSize(path, &old_size).ok();
  Status s = wrapped()->NewWritableFile(path, mode, result);
  if (!s.ok()) return s;
  // Only truncation frees the old bytes; a file opened for appending keeps them.
  if (existed && mode == OpenForWrite::kTruncate && disk_->OnThisDisk(path)) {
    disk_->free += old_size;
  }
  *result = OnDisk(std::move(*result), path);
  return s;
}

Status SmallDisk::Files::NewUniqueFile(const std::string& folder, const std::string& prefix,
                                       std::string* path, std::unique_ptr<WritableFile>* result) {
  Status s = wrapped()->NewUniqueFile(folder, prefix, path, result);
  if (s.ok()) *result = OnDisk(std::move(*result), *path);
  return s;
}

Status SmallDisk::Files::CopyFile(const std::string& source, const std::string& target) {
  // Only the target decides: a source on this disk is merely read and takes no space.
  if (!disk_->OnThisDisk(target)) return wrapped()->CopyFile(source, target);
  std::uint64_t size = 0;
  Status s = wrapped()->GetFileSize(source, &size);
  if (!s.ok()) return s;
  std::uint64_t old_size = 0;
  const bool existed = wrapped()->GetFileSize(target, &old_size).ok();
  // The target's own space is reused. Copying 300 bytes over 200 needs 100 more, and copying 120
  // over 200 needs none, so it succeeds even with nothing free.
  const std::uint64_t needed = size > old_size ? size - old_size : 0;
  if (needed > disk_->free) {
    // The kernel creates the target when it opens it, before it finds that
    // the content does not fit.
    if (!existed) {
      std::unique_ptr<WritableFile> created;
      s = wrapped()->NewWritableFile(target, OpenForWrite::kAppend, &created);
      if (s.ok()) s = created->Close();
      if (!s.ok()) return s;
    }
    return NoSpace(target);
  }
  s = wrapped()->CopyFile(source, target);
  // With 150 free, 300 bytes over 200 leave 50; 120 bytes over 200 leave 230.
  if (s.ok()) disk_->free = disk_->free - needed + (old_size > size ? old_size - size : 0);
  return s;
}

Status SmallDisk::Files::DeleteFile(const std::string& path) {
  std::uint64_t size = 0;
  // The size cannot be read once the file is gone. When it could not be read before, the delete
  // still goes ahead but gives nothing back.
  const bool sized = disk_->OnThisDisk(path) && wrapped()->GetFileSize(path, &size).ok();
  Status s = wrapped()->DeleteFile(path);
  if (s.ok() && sized) disk_->free += size;
  return s;
}

}  // namespace kelvaro::testing
