// BackupSystem: what keeping and restoring backups needs of the system
// beyond FileSystem: modification times, the free space of a folder, the
// exclusive flushed copy of an original, and removing an empty folder. The
// default instance asks the kernel; tests put a double in its place to
// pretend the disk is nearly full.
//
// BackupFolder: the folders the backups live in, which another user must
// not be able to make, swap or enter. Each is reached from its parent
// without following a symbolic link, and checked on what was opened, not on
// a name; one that fails is reported and never used, never repaired.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace kelvaro {

// A hold on a folder among the copies of the program, given back when it is
// destroyed.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

// A file of the backups open for appending.
class BackupFile {
 public:
  virtual ~BackupFile() = default;
  virtual Status Append(std::string_view data) = 0;
  // Puts what was appended on the disk (core/durability.h: a no-op when
  // flushing is off).
  virtual Status Sync() = 0;
  virtual Status Close() = 0;
};

class BackupFolder {
 public:
  enum class Open {
    kExisting,         // NotFound when there is none
    kCreateIfMissing,  // made private to the user when missing
    kCreateNew,        // made now; fails when the name exists
  };

  // The data folder at `path` (absolute; a final "/" may follow). Its
  // parent is reached as the user's own path (links followed); the data
  // folder itself is not a link, is the user's and nobody else may write
  // in it. With kCreateIfMissing the missing folders on the way are made,
  // private to the user.
  static Status OpenData(const std::string& path, Open open, std::unique_ptr<BackupFolder>* result);

  ~BackupFolder();
  BackupFolder(const BackupFolder&) = delete;
  BackupFolder& operator=(const BackupFolder&) = delete;

  // The folder `name` (one path component) in this one: not a link, the
  // user's, mode 0700.
  Status OpenFolder(std::string_view name, Open open, std::unique_ptr<BackupFolder>* result) const;

  // With a final "/".
  const std::string& path() const { return path_; }
  // The names in it (not "." and "..").
  Status List(std::vector<std::string>* names) const;
  // OK when `name` here is a regular file of the user's with one link, and
  // not a link; otherwise the failure names the file and says why.
  Status CheckFile(std::string_view name) const;
  // The bytes of `name`, checked as CheckFile does on what was opened.
  Status ReadFile(std::string_view name, std::string* bytes) const;
  // A new file `name`, made exclusively, readable by the user alone.
  Status CreateFile(std::string_view name, std::unique_ptr<BackupFile>* result) const;
  // The existing file `name`, checked as CheckFile does, for more at its end.
  Status AppendToFile(std::string_view name, std::unique_ptr<BackupFile>* result) const;
  // Removes the file `name` here; a folder or nothing there fails.
  Status RemoveFile(std::string_view name) const;
  // Removes the empty folder `name` here.
  Status RemoveFolder(std::string_view name) const;
  // Puts the folder's names (made, removed) on the disk.
  Status Sync() const;

  // The descriptor, for the kernel's BackupSystem.
  int descriptor() const { return fd_; }

 private:
  BackupFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
};

class BackupSystem {
 public:
  virtual ~BackupSystem() = default;

  // The kernel's. Never null; lives for the whole program.
  static BackupSystem* Default();

  // The modification time of the file at `path` (links followed), in
  // nanoseconds since 1970.
  virtual Status GetModificationTime(const std::string& path, std::int64_t* nanoseconds) = 0;
  // The bytes an unprivileged user may still write on the file system that
  // holds `folder`.
  virtual Status GetFreeSpace(const std::string& folder, std::uint64_t* bytes) = 0;
  // Copies the regular file at `source` into the file `name` of `folder`,
  // which the caller made empty (BackupFolder::CreateFile) and whose name it
  // put on the disk, and puts the copy on the disk before it returns. The
  // copy is no replace of a user's file, so it is not journaled. On failure
  // part of the copy may be left in `name`: remove it.
  virtual Status CopyToBackup(const std::string& source, const BackupFolder& folder,
                              const std::string& name) = 0;
  // Removes the folder at `path` when it is empty; fails otherwise.
  virtual Status DeleteEmptyFolder(const std::string& path) = 0;

  // A hold that many may share on `folder`: runs under way share the
  // backups folder. Waits while someone holds it alone.
  virtual Status ShareFolder(const BackupFolder& folder, std::unique_ptr<FolderLock>* lock) = 0;
  // The hold of one alone on `folder`, for an undo, without waiting: *lock
  // stays null when anyone else holds the folder.
  virtual Status TryLockFolder(const BackupFolder& folder, std::unique_ptr<FolderLock>* lock) = 0;
};

// Where kelvaro-cli keeps its data, with a final "/": $XDG_DATA_HOME/Kelvaro/
// when XDG_DATA_HOME is an absolute path, else $HOME/.local/share/Kelvaro/;
// empty when neither is known.
std::string DefaultDataFolder();

}  // namespace kelvaro
