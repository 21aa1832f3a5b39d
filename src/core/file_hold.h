// FileHold: one copy of the program at a time rewrites a file. Two runs (the
// window and a command line, or two command lines) that rewrote one file at
// once would interleave their copies or overwrite each other's result; a
// hold keeps the second out before it touches the file.
//
// The holds of all copies of the program of one user live as byte-range
// locks in the recovery folder (replace_journal.h), one byte per file
// identity (device, inode and generation), spread by identity over a fixed
// set of lock files so that a hold costs the same however many are taken.
// A lock file is opened relative to the checked folder and believed only as
// a regular file of the user's, mode 0600, one link. The kernel gives a lock back when its
// process dies, so a killed run holds nothing. Holds within one process nest:
// a run that holds its listed files may copy over one of them.
//
// A hold outlives the name of its file: an editor that saves by writing a
// new file and renaming it over the old one frees the old inode while the
// run still holds it, and the file system may give that inode to the next
// new file. The generation tells the two apart, so the new file is not
// held. Where the file system tells no generation (no file handle, no birth
// time) such a new file is held until the run ends: a needless refusal,
// never a lost write.
#pragma once

#include <memory>

#include "core/file_system.h"
#include "core/status.h"

namespace kelvaro {

class FileHold {
 public:
  // Holds the file `identity` names (its device, inode and generation; its
  // size and times may change while it is held). *hold stays null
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
