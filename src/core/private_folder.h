// PrivateFolder: a folder that only this user (and root) can have made or
// changed, open, so that everything done in it afterwards is done relative
// to the folder that was checked and never by its name again.
//
// A folder in the open (the temp folder, a home another user can write)
// lets that user plant records, links or hard links for the program to act
// on. So the folder is reached from "/" one component at a time, each opened
// with O_NOFOLLOW and checked on its descriptor (fstat), never on a name:
//
// - every folder on the way is owned by root or by the effective user, and
//   is not writable by group or others unless it is sticky (/tmp): in a
//   sticky folder others may add names but not move or remove ours, and the
//   next component's own owner is checked in turn;
// - a symbolic link on the way is followed only when root or the user owns
//   it and the folder holding it is writable by its owner alone. Only they
//   can have put it there (/home -> usr/home, a dotfile manager's
//   ~/.local/state -> elsewhere); a link in a sticky folder could be a hard
//   link another user made to one of theirs, and is never followed. Its
//   target is walked and checked in turn, like any other path;
// - the last folder is owned by the effective user and open to no one else
//   (no group or other bits).
//
// Missing folders are created 0700. A folder that fails a check is reported
// and left exactly as it is: it is never "repaired" (chmod, chown or
// removal), since whoever made it may be waiting for just that.
#pragma once

#include <string>

#include "core/status.h"

namespace kelvaro {

class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder();
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Opens the absolute folder `path`, creating what is missing, and checks
  // it as above. On failure *result is left closed and the status names the
  // component that failed and why ("文件夹不可用：属于其他用户").
  static Status Open(const std::string& path, PrivateFolder* result);
  // As Open, but creates nothing: a missing folder is NotFound.
  static Status OpenExisting(const std::string& path, PrivateFolder* result);

  bool is_open() const { return fd_ >= 0; }
  // The checked folder's descriptor, for openat, unlinkat, renameat.
  int fd() const { return fd_; }
  // The path it was opened by, with a final "/", for messages.
  const std::string& path() const { return path_; }

  // Puts the folder's entries (a name created, renamed or removed) on the
  // disk, unless flushing is off (durability.h).
  Status Sync() const;

 private:
  static Status OpenAs(const std::string& path, bool create, PrivateFolder* result);

  int fd_ = -1;
  std::string path_;
};

}  // namespace kelvaro
