// FileHold: one copy of the program at a time rewrites a file. Two runs (the
// window and a command line, or two command lines) that rewrote one file at
// once would interleave their copies or overwrite each other's result; a
// hold keeps the second out before it touches the file.
//
// The holds of all copies of the program of one user live as byte-range
// locks in one lock file in RecoveryFolder(), one byte per file identity
// (device and inode). The kernel gives a lock back when its process dies, so
// a killed run holds nothing. Holds within one process nest: a run that
// holds its listed files may copy over one of them.
#pragma once

#include <memory>

#include "core/file_system.h"
#include "core/status.h"

namespace kelvaro {

class FileHold {
 public:
  // Holds the file `identity` names (its device and inode). *hold stays null
  // when another copy of the program holds it; a failure to reach the lock
  // file is returned.
  static Status TryHold(const FileIdentity& identity, std::unique_ptr<FileHold>* hold);

  ~FileHold();
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

 private:
  explicit FileHold(std::uint64_t key) : key_(key) {}
  std::uint64_t key_;
};

}  // namespace kelvaro
