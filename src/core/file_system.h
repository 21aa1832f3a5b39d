// FileSystem: the one door of the program to files and folders. The default
// instance talks to the kernel; tests put a double in its place to make the
// Nth write, a copy or a delete fail and prove that nothing is lost.
//
// Every call returns a Status that names the failing path; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace kelvaro {

// Reads a file from its start, and, where the file allows it, at any offset
// of the very file that was opened (a file renamed over its path meanwhile
// is not read). While a CopyFile of this process writes that file, its
// readers are set aside (their reads fail); they go on where they were once
// the copy is done, and then read what the copy left.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;
  // Reads up to `n` bytes into `scratch`; *got = 0 means end of file.
  virtual Status Read(std::size_t n, char* scratch, std::size_t* got) = 0;
  // Reads up to `n` bytes from `offset` into `scratch`, leaving the position
  // Read goes on from as it was; *got < n only at the end of the file. A file
  // that can only be read from its start fails.
  virtual Status ReadAt(std::uint64_t offset, std::size_t n, char* scratch, std::size_t* got) {
    (void)offset;
    (void)n;
    (void)scratch;
    *got = 0;
    return Status::IOError("读取失败：此文件只能从头读起", "");
  }
  // The open file's size; fails as ReadAt does.
  virtual Status Size(std::uint64_t* size) {
    *size = 0;
    return Status::IOError("读取失败：此文件只能从头读起", "");
  }
};

// Writes a file sequentially. Close() must be called to learn whether the
// last bytes reached the file; the destructor closes silently. A file of
// NewWritableFile is on the disk when Close() returns OK (with its name,
// when the open made it), unless flushing is off (durability.h); a work
// file of NewUniqueFile is not flushed: CopyFile flushes its source.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status Append(std::string_view data) = 0;
  virtual Status Close() = 0;
};

// Who a file is and what state it is in, as the kernel tells: enough to see
// that a file was replaced (another inode), written (size, modification or
// change time) or touched since it was last looked at.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Tells the file from an earlier one that had the same inode, which a
  // file system hands out again as soon as it is free: a digest of the
  // kernel's handle for the file (it carries the inode's generation), else
  // its birth time, else 0. It never changes while the file lives.
  std::uint64_t generation = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970
  std::int64_t changed = 0;   // status change, nanoseconds since 1970
  bool operator==(const FileIdentity&) const = default;
  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && generation == other.generation;
  }
};

enum class OpenForWrite {
  kTruncate,  // create or empty the file
  kAppend,    // create or keep the content; writes go to the end
};

inline constexpr std::string_view kUnnamedSuffix = ".new";

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The kernel's file system. Never null; lives for the whole program.
  static FileSystem* Default();

  // True when `path` names a regular file (links followed). A folder is not a
  // file.
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool FolderExists(const std::string& path) = 0;
  // Size of the regular file at `path`.
  virtual Status GetFileSize(const std::string& path, std::uint64_t* size) = 0;
  // The identity of the regular file at `path` (links followed).
  virtual Status GetFileIdentity(const std::string& path, FileIdentity* identity) = 0;

  virtual Status NewSequentialFile(const std::string& path,
                                   std::unique_ptr<SequentialFile>* result) = 0;
  // Reads up to `n` bytes from `offset`; fewer at the end of the file.
  virtual Status ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                        std::string* bytes) = 0;
  virtual Status NewWritableFile(const std::string& path, OpenForWrite mode,
                                 std::unique_ptr<WritableFile>* result) = 0;
  // Creates a new file that no one else can have made or see: a unique name
  // "<prefix>XXXXXXXXXX" in `folder`, created exclusively, never through a
  // link, readable and writable by the owner alone. *path receives its name.
  // The kernel's file is under a shared flock while its writer is open, and
  // was so before it got its name (it is made as its name plus
  // kUnnamedSuffix), so a cleanup of dead runs' files can tell it is alive.
  virtual Status NewUniqueFile(const std::string& folder, const std::string& prefix,
                               std::string* path, std::unique_ptr<WritableFile>* result) = 0;

  // Creates one folder whose parent exists; its name is on the disk when
  // this returns OK.
  virtual Status CreateFolder(const std::string& path) = 0;
  // Gives `target` the bytes of `source`. An existing target is written in
  // place, so it keeps its identity (inode, owner, permissions, hard links; a
  // link's target is what changes); a missing one is created exclusively,
  // never through a link. Room for a longer content is reserved before the
  // first byte is overwritten, so a full disk fails before the target is
  // touched. The kernel's copy is journaled (replace_journal.h): killed at
  // any instant, the next start of the program finishes it. Unless flushing
  // is off (durability.h), the source is on the disk before the target is
  // touched, the new content's first block before the rest, and the whole
  // target (and a created one's name) before OK is returned, so a power cut
  // leaves the old content, a copy the next start finishes, or the new one.
  // A target that another copy of the program holds (file_hold.h) or that is
  // not a regular file is refused untouched; opening it never blocks.
  // Another program writing the target while it is copied, or saving a new
  // file over it, fails the copy (target_watch.h) with the target left as
  // that program made it: the copy is then not finished later, and the
  // source keeps the new content.
  virtual Status CopyFile(const std::string& source, const std::string& target) = 0;
  virtual Status DeleteFile(const std::string& path) = 0;
  // Renames `source` to `target`, which must not exist; the new name is on
  // the disk when this returns OK.
  virtual Status MoveFile(const std::string& source, const std::string& target) = 0;
  // The names in `folder` (not "." and ".."), in the order the folder lists
  // them.
  virtual Status ListFolder(const std::string& folder, std::vector<std::string>* names) = 0;
  // The bytes an unprivileged user may still write on the file system that
  // holds `folder`.
  virtual Status GetFreeSpace(const std::string& folder, std::uint64_t* bytes) = 0;
  // What an open of `path` for writing would meet, told without opening it,
  // for a look ahead such as a dry run's: OK when this user may write the
  // file there or, when there is none, make it in its folder; otherwise the
  // failure that open gives ("打开": no permission, a read-only file
  // system, an immutable file).
  virtual Status CheckWritable(const std::string& path) = 0;
  // A file that is to become `path`, where nothing is yet, written once in
  // `path`'s own folder as a file without a name. Its writer's Close() puts
  // the bytes on the disk (unless flushing is off) and only then gives it
  // `path` as its name, with that name on the disk too; Close fails, and
  // writes over nothing, when something took the name meanwhile. A writer
  // dropped without Close(), or a process killed or cut off before it
  // returns, leaves nothing at `path`. *result is null, with OK, where this
  // file system cannot make such a file or must see the bytes go in as a
  // copy (a backup, a preview): the caller then writes a work file and
  // copies it (CopyFile), which gives the same guarantees at twice the cost.
  virtual Status NewUnnamedFile(const std::string& path, std::unique_ptr<WritableFile>* result) {
    (void)path;
    result->reset();
    return Status::OK();
  }
};

// Passes every call to another file system. Decorators (the faults of a
// test, a run's backup, its progress) derive from it and override only the
// calls they watch.
class FileSystemWrapper : public FileSystem {
 public:
  // `wrapped` must outlive the wrapper.
  explicit FileSystemWrapper(FileSystem* wrapped) : wrapped_(wrapped) {}

  FileSystem* wrapped() const { return wrapped_; }

  bool FileExists(const std::string& path) override { return wrapped_->FileExists(path); }
  bool FolderExists(const std::string& path) override { return wrapped_->FolderExists(path); }
  Status GetFileSize(const std::string& path, std::uint64_t* size) override {
    return wrapped_->GetFileSize(path, size);
  }
  Status GetFileIdentity(const std::string& path, FileIdentity* identity) override {
    return wrapped_->GetFileIdentity(path, identity);
  }
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    return wrapped_->NewSequentialFile(path, result);
  }
  Status ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                std::string* bytes) override {
    return wrapped_->ReadAt(path, offset, n, bytes);
  }
  Status NewWritableFile(const std::string& path, OpenForWrite mode,
                         std::unique_ptr<WritableFile>* result) override {
    return wrapped_->NewWritableFile(path, mode, result);
  }
  Status NewUniqueFile(const std::string& folder, const std::string& prefix, std::string* path,
                       std::unique_ptr<WritableFile>* result) override {
    return wrapped_->NewUniqueFile(folder, prefix, path, result);
  }
  Status CreateFolder(const std::string& path) override { return wrapped_->CreateFolder(path); }
  Status CopyFile(const std::string& source, const std::string& target) override {
    return wrapped_->CopyFile(source, target);
  }
  Status DeleteFile(const std::string& path) override { return wrapped_->DeleteFile(path); }
  Status MoveFile(const std::string& source, const std::string& target) override {
    return wrapped_->MoveFile(source, target);
  }
  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    return wrapped_->ListFolder(folder, names);
  }
  Status GetFreeSpace(const std::string& folder, std::uint64_t* bytes) override {
    return wrapped_->GetFreeSpace(folder, bytes);
  }
  Status CheckWritable(const std::string& path) override { return wrapped_->CheckWritable(path); }
  // Not passed on unless a decorator says so: one that watches copies, as a
  // backup does, would not see the bytes of an unnamed file go in.
  Status NewUnnamedFile(const std::string& path, std::unique_ptr<WritableFile>* result) override {
    return FileSystem::NewUnnamedFile(path, result);
  }

 private:
  FileSystem* wrapped_;
};

// Reads from `file` until `n` bytes are in `scratch` or the file ends, so
// *got < n only at its end: blocks of an even size then keep every later
// block at an even offset.
Status ReadFull(SequentialFile* file, std::size_t n, char* scratch, std::size_t* got);
// Reads the whole file into *bytes.
Status ReadFileToString(FileSystem* fs, const std::string& path, std::string* bytes);
// Creates or truncates `path` and writes `bytes` into it.
Status WriteStringToFile(FileSystem* fs, std::string_view bytes, const std::string& path);

}  // namespace kelvaro
