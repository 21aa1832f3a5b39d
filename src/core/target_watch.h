// TargetWatch: whether another program wrote to a file while a copy put new
// content over it (file_system.h CopyFile). A write the copy then went on
// over would be lost without a word; the watch makes the copy stop and say
// so instead.
//
// Where the kernel grants it (a local file of the user's own, or any file
// for a process with CAP_LEASE, that no other descriptor has open, this
// process's own included: the copy sets the run's readers of the file
// aside first), the watch takes a write lease on the copy's descriptor.
// Every other open of the file then waits until the copy closes its
// descriptor, and the copy learns that a writer is waiting; that writer's
// bytes therefore land on the complete new content. A reader that waits is
// no change. The kernel waits for at most
// /proc/sys/fs/lease-break-time seconds (45 by default) and then takes the
// lease back; the copy then counts the waiting program as a writer, which
// it may have become: bytes it wrote past that bound may have been
// overwritten.
//
// Where no lease can be had (a file of another user, a network file
// system, a file that a program such as an editor keeps open), the watch
// compares the file's size and modification time before each step of the
// copy with what the copy's own last write left. A write between two steps
// shows unless it left the size as it was and fell in the same tick of the
// file system's clock as the copy's own last write; a write that overlaps
// one of the copy's own may not show at all.
//
// Neither sees a save that renames a new file over the path, since that
// opens nothing of the old file: Finish checks that the path still names
// the file that was written.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/status.h"

namespace kelvaro {

class TargetWatch {
 public:
  // `fd` is the target, open for writing, and `path` its name; the
  // descriptor must stay open while the watch is used, and closing it gives
  // the lease back.
  TargetWatch(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  // Takes the lease where it is granted, and notes the file as it is now.
  Status Begin();
  // Before the copy writes again: fails when the file's size or time are no
  // longer what the copy's last write left.
  Status Check();
  // After a write or a cut of the copy that leaves the file `size` bytes
  // long: fails when the file is longer or shorter, then notes it as it is.
  Status Wrote(std::uint64_t size);
  // Once the new content is complete and on the disk: fails when another
  // program wrote, waits to write, or put another file at the path.
  Status Finish();

  // True when the last failure came from another program's doing, not from
  // the disk: the target then holds that program's bytes, which finishing
  // the copy later would overwrite.
  bool interfered() const { return interfered_; }
  bool leased() const { return leased_; }
  enum class Waiting {
    kNobody,
    kReader,  // another process waits to open the file for reading only
    kWriter,  // one waits to open it for writing, or the kernel took the
              // lease back after making one wait
  };
  // Who waits for the copy to give the lease back; kNobody without a lease.
  Waiting Waiter() const;

 private:
  // Check, leaving the look it took in *st.
  Status Check(struct stat* st);
  Status Interference(std::string_view what);

  int fd_;
  std::string path_;
  bool leased_ = false;
  bool interfered_ = false;
  std::uint64_t size_ = 0;
  std::int64_t modified_ = 0;
};

// Test hook: called by CopyFile once the first block of the new content is
// on the disk and before the rest is written, so that a test can act as
// another program in the middle of a copy. Empty: nothing is called.
void SetCopyPauseForTesting(std::function<void(const TargetWatch&)> pause);
// Calls the hook, if one is set.
void PauseCopyForTesting(const TargetWatch& watch);

}  // namespace kelvaro
