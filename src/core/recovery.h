// What the next start of the program does about a run that was killed: it
// finishes every copy over a file that the run left half-done (the journal of
// replace_journal.h), then removes the work files of runs that are gone.
//
// The window, every kelvaro-cli operation, `undo` and `recover` call it first.
// A replace of a copy of the program that is still alive is left to it.
//
// Recovery writes over a user's file on the word of a record, so it believes
// a record only when everything in it is ours and still as the copy left it:
//
// - The record is a regular file of the user's in the private recovery
//   folder (private_folder.h), mode 0600, one link, checked on the
//   descriptor opened without following a link. Anything else is named and
//   left exactly as it is: nothing is read, written, chmodded or deleted
//   because of it.
// - Its source is the user's own: a regular file, one link, writable by no
//   one else, with the device, inode, generation and size recorded, and
//   either a work file of the temp folder (work_file.h) or an original in a
//   run folder of the private backups folder (undo copies from there).
// - Its target is the file the copy opened: the device, inode and
//   generation recorded (a created one's too, recorded once it existed). A
//   recorded generation of 0 is one the file system could not tell; device
//   and inode then decide, as they do for holds.
// - The target is still in a state the interrupted copy could have left:
//   its size is the old one or the new one, or between them when the new
//   content is longer (the copy writes from the start, so the file grows
//   from its old end, unless the room was reserved in full; a shorter
//   content is cut to length only at the end), and its first
//   min(4096, new size) bytes are the new content's (the copy writes and
//   flushes its first block before any other). Any
//   other state means that someone wrote it since, replaced it, copied the
//   original back by hand, or that the copy never touched it, which is a
//   valid state too. The first block is enough to tell: a user's later save
//   that kept both the size and the first 4 KiB of the killed run's result
//   is finished over, and its bytes are still kept (below).
//
// A target that passes still may hold bytes someone wanted, so before it
// is overwritten its current bytes are copied into the recovery folder and
// named. The newest ten such copies are kept, as the backups keep the last
// ten runs: a run is torn in at most one file at a time, so ten copies
// outlast the interrupted files of the last ten runs.
//
// A target that fails is left alone, its new content kept (made read-only)
// and both named; its record then goes, so the same message does not come
// at every start. A record that cannot be read whole stays, and while any
// record stays that recovery could not act on, no work file is removed: it
// may be the one such a record names.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"

namespace kelvaro {

class FileSystem;

struct RecoveryReport {
  struct Finished {
    std::string target;    // now holds the complete new content
    std::string previous;  // the copy of what it held before recovery overwrote it
  };
  std::vector<Finished> finished;
  // What could not be finished or believed, each with the reason: path()
  // is the file left alone, or the record that was not believed; a new
  // content that is still kept is named by kept_path().
  std::vector<Status> failed;
  // Not OK when the recovery folder could not be had: nothing was looked at.
  Status folder;
  // Work files of dead runs that were removed.
  int work_files_removed = 0;

  bool told_anything() const { return !finished.empty() || !failed.empty() || !folder.ok(); }
};

// Finishes what killed runs of this user left behind. `fs` is the kernel's,
// or a double over it in tests.
void RecoverInterruptedRuns(FileSystem* fs, RecoveryReport* report);

// Whether `name` is the name the program gives its work files
// ("~tmp" and ten letters or digits).
bool IsWorkFileName(const std::string& name);

// Whether `name` is the name recovery gives the copy of a target's bytes
// that it keeps before overwriting them ("previous-", a UTC time
// YYYYMMDDTHHMMSSZ, "-", eight letters or digits).
bool IsPreviousContentName(const std::string& name);

}  // namespace kelvaro
