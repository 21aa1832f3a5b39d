// BackupSystem: what keeping and restoring backups needs of the system
// beyond FileSystem: modification times, the free space of a folder, a folder
// only its owner may enter, and removing an empty folder. The default
// instance asks the kernel; tests put a double in its place to pretend the
// disk is nearly full.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/status.h"

namespace kelvaro {

// A hold on a folder among the copies of the program, given back when it is
// destroyed.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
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
  // Creates one folder, readable and writable by its owner alone; its parent
  // must exist. Fails when something exists at `path`.
  virtual Status CreatePrivateFolder(const std::string& path) = 0;
  // Removes the folder at `path` when it is empty; fails otherwise.
  virtual Status DeleteEmptyFolder(const std::string& path) = 0;

  // A hold that many may share on the existing folder `folder`: runs under
  // way share the backups folder. Waits while someone holds it alone.
  virtual Status ShareFolder(const std::string& folder, std::unique_ptr<FolderLock>* lock) = 0;
  // The hold of one alone on `folder`, for an undo, without waiting: *lock
  // stays null when anyone else holds the folder.
  virtual Status TryLockFolder(const std::string& folder, std::unique_ptr<FolderLock>* lock) = 0;
};

// Where kelvaro-cli keeps its data, with a final "/": $XDG_DATA_HOME/Kelvaro/
// when XDG_DATA_HOME is an absolute path, else $HOME/.local/share/Kelvaro/;
// empty when neither is known.
std::string DefaultDataFolder();

}  // namespace kelvaro
