// UndoLastRun: puts back what the newest run with a backup (run_backup.h)
// changed, as far as that can be done without losing anything made since.
//
// For each file the run recorded, newest change first:
//   - a file that still holds content the run wrote, or was writing when it
//     was killed (recovery.h finished that copy) (same size and SHA-256;
//     the modification time decides nothing, as copies and touches keep or
//     change it freely), and is the very file the run wrote it into (device,
//     inode, generation), gets its original back, copied over it so that it
//     keeps its identity; a file the run created is deleted. Runs that did
//     not record the file have their originals put back on content alone,
//     and their created files are left alone;
//   - a file the run deleted or moved away, or whose change the run never
//     confirmed, gets its original back when it is missing;
//   - a file that still holds its original needs nothing;
//   - anything else was changed (or deleted) since the run, and is left
//     alone and listed.
// Then the folders the run created are removed, newest first, when they are
// empty.
//
// Each file dealt with is recorded in the manifest as it goes, so an undo
// that fails half-way can be run again and goes on where it stopped. At the
// end the run is marked undone, and the next undo takes the run before it.
// The run's folder is deleted, unless a file was left alone: then it stays,
// with the originals of those files, until it is pruned with the others.
// Restores and deletes are on the disk before the run is marked undone.
//
// Nothing is read from a folder or file of the backups that is not the
// user's own (backup_system.h BackupFolder): a data, backups or run folder
// that is a link, another user's, or open to others, an original that is a
// link or has other names, or a damaged manifest (backup_manifest.h) stops
// the undo before it touches anything, with the failure naming it.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"

namespace kelvaro {

class BackupSystem;
class FileSystem;

struct UndoResult {
  // A run with a backup is under way, in this or another copy of the
  // program: nothing was undone, nothing else is set.
  bool busy = false;
  // False when no run had anything to undo; nothing else is set then.
  bool found = false;
  // The folder of the run that was undone.
  std::string run_folder;
  int restored = 0;  // originals put back
  int deleted = 0;   // files the run created, deleted
  // Changed since the run, in the order the run first touched them.
  std::vector<std::string> left_alone;
  // run_folder when it was kept for the originals of the files left alone.
  std::string kept_folder;
};

// Undoes the newest run under `data_folder` (an absolute path; anything else
// holds no run) that was not undone yet, holding the backups folder alone
// meanwhile. A run that died before its manifest had its first line is
// passed over. A failure to restore or delete a file stops the undo and is
// returned; *result then tells what was done before it.
Status UndoLastRun(FileSystem* fs, BackupSystem* system, const std::string& data_folder,
                   UndoResult* result);

}  // namespace kelvaro
