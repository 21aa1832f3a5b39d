/*
 * UndoLastRun takes the lock on the backups folder, picks the newest run that still has something
 * to undo and hands it to UndoRun. That walks the manifest backwards, asks Decide what each file
 * needs by comparing its present content with the recorded writes and the backup, acts, and
 * records the step in the same manifest. Folders follow once the files are dealt with, then the
 * run is marked undone, and only then may its backup be deleted.
 */
#include "history/undo.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/file_system.h"
#include "history/backup_manifest.h"
#include "history/backup_system.h"
#include "history/run_backup.h"

namespace kelvaro {
namespace {

// kNothing counts as dealt with and is recorded as undone; kLeaveAlone is not recorded but
// reported to the caller.
enum class Action { kRestore, kDelete, kNothing, kLeaveAlone };

// The content of one file, hashed at most once.
class Content {
 public:
  Content(FileSystem* fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  Status Size(std::uint64_t* size) { return fs_->GetFileSize(path_, size); }
  Status Digest(Sha256::Digest* digest) {
    // Only a successful hash is remembered, so after a failure the next call reads the file again.
    if (!digest_) {
      std::uint64_t size = 0;
      Sha256::Digest d;
      Status s = HashFileContent(fs_, path_, &size, &d);
      if (!s.ok()) return s;
      digest_ = d;
    }
    *digest = *digest_;
    return Status::OK();
  }

 private:
  FileSystem* fs_;
  std::string path_;
  std::optional<Sha256::Digest> digest_;
};

// Whether the file holds one of the contents the run wrote.
Status HoldsAWrite(Content& current, const BackupEntry& entry, bool* holds) {
  *holds = false;
  std::uint64_t size = 0;
  Status s = current.Size(&size);
  if (!s.ok()) return s;
  for (const WrittenContent& write : entry.writes) {
    // The size is a cheap first test: the file is hashed only if some write has the same length,
    // and then once however many writes match.
    if (write.size != size) continue;
    Sha256::Digest digest;
    s = current.Digest(&digest);
    if (!s.ok()) return s;
    if (digest == write.digest) {
      *holds = true;
      return Status::OK();
    }
  }
  return Status::OK();
}

Status HoldsTheOriginal(Content& current, FileSystem* fs, const std::string& backup, bool* holds) {
  *holds = false;
  std::uint64_t size = 0;
  std::uint64_t original_size = 0;
  Status s = current.Size(&size);
  if (s.ok()) s = fs->GetFileSize(backup, &original_size);
  // Covers two outcomes: an error is returned as such, while differing sizes return OK with *holds
  // still false, without hashing either file.
  if (!s.ok() || size != original_size) return s;
  Sha256::Digest digest;
  Sha256::Digest original;
  s = current.Digest(&digest);
  if (s.ok()) s = HashFileContent(fs, backup, &original_size, &original);
  if (s.ok()) *holds = digest == original;
  return s;
}

Status Decide(FileSystem* fs, const std::string& run_folder, const BackupEntry& entry,
              Action* action) {
  const std::string backup = run_folder + entry.backup;
  // For a missing file, a confirmed write means somebody deleted it after the run, so an original
  // is not forced back. A file the run created is already as undo wants it.
  if (!fs->FileExists(entry.path)) {
    if (entry.after == BackupEntry::After::kWritten) {
      *action = entry.created() ? Action::kNothing : Action::kLeaveAlone;
    } else {
      // Nothing is there that putting the original back could cost.
      *action = entry.created() ? Action::kNothing : Action::kRestore;
    }
    return Status::OK();
  }
  Content current(fs, entry.path);
  bool holds = false;
  // An unconfirmed write is one the run was killed in; recovery finished it.
  if (entry.after != BackupEntry::After::kRemoved) {
    // Tested before the original: if the run wrote back the same bytes the file had, this picks
    // kRestore, which copies identical content.
    Status s = HoldsAWrite(current, entry, &holds);
    if (!s.ok()) return s;
    if (holds) {
      *action = entry.created() ? Action::kDelete : Action::kRestore;
      return Status::OK();
    }
  }
  // A created file has no original to compare with, so one that holds none of the run's writes
  // falls through to kLeaveAlone.
  if (!entry.created()) {
    Status s = HoldsTheOriginal(current, fs, backup, &holds);
    if (!s.ok()) return s;
    if (holds) {
      *action = Action::kNothing;
      return Status::OK();
    }
  }
  *action = Action::kLeaveAlone;
  return Status::OK();
}

// run_folder must end in a slash, since names are appended to it directly.
Status UndoRun(FileSystem* fs, BackupSystem* system, const std::string& run_folder,
               const BackupManifest& manifest, UndoResult* result) {
  std::unique_ptr<ManifestWriter> writer;
  Status s = ManifestWriter::Append(fs, run_folder + "manifest", &writer);
  if (!s.ok()) return s;
  for (auto it = manifest.files.rbegin(); it != manifest.files.rend(); ++it) {
    const BackupEntry& entry = *it;
    // Recorded by an earlier undo that stopped half-way.
    if (entry.undone) continue;
    Action action = Action::kLeaveAlone;
    s = Decide(fs, run_folder, entry, &action);
    if (!s.ok()) return s;
    switch (action) {
      case Action::kRestore:
        s = fs->CopyFile(run_folder + entry.backup, entry.path);
        if (s.ok()) ++result->restored;
        break;
      case Action::kDelete:
        s = fs->DeleteFile(entry.path);
        if (s.ok()) ++result->deleted;
        break;
      case Action::kNothing:
        break;
      case Action::kLeaveAlone:
        result->left_alone.push_back(entry.path);
        // Goes on with the next file, skipping the Undone record below.
        continue;
    }
    // Recorded only after the file was changed. If the program dies in between, the next undo
    // finds the original in place, or the created file gone, and Decide answers kNothing.
    if (s.ok()) s = writer->Undone(entry.path);
    if (!s.ok()) return s;
  }
  // Collected newest first by the backward walk; turned round to match the order of the run.
  std::reverse(result->left_alone.begin(), result->left_alone.end());

  // Backwards, so that a folder made inside another goes before its parent. The result of the
  // removal is not checked, and a folder that stays does not fail the undo.
  for (auto it = manifest.folders.rbegin(); it != manifest.folders.rend(); ++it) {
    // Still holding files, it stays.
    if (fs->FolderExists(*it)) system->DeleteEmptyFolder(*it);
  }
  s = writer->State(RunState::kUndone, SecondsNow());
  // Closed even when the state could not be written; the earlier error is the one returned.
  Status closed = writer->Close();
  if (s.ok()) s = closed;
  if (!s.ok()) return s;
  if (!result->left_alone.empty()) {
    result->kept_folder = run_folder;
    return Status::OK();
  }
  // The run is already marked undone, so if this deletion fails a later undo still passes over it.
  return DeleteBackupRun(fs, system, run_folder);
}

}  // namespace

Status UndoLastRun(FileSystem* fs, BackupSystem* system, const std::string& data_folder,
                   UndoResult* result) {
  *result = UndoResult();
  // Without a data folder no run can have kept a backup.
  if (data_folder.empty() || data_folder.front() != '/') return Status::OK();
  // Declared out here so that the lock lasts until the function returns, through the whole of
  // UndoRun.
  std::unique_ptr<FolderLock> hold;
  const std::string backups = BackupsFolder(data_folder);
  if (fs->FolderExists(backups)) {
    Status s = system->TryLockFolder(backups, &hold);
    if (!s.ok()) return s;
    // An OK status with no lock means that another holder has it, which is reported as busy and
    // not as an error.
    if (hold == nullptr) {
      result->busy = true;
      return Status::OK();
    }
  }
  std::vector<std::string> runs;
  Status s = ListBackupRuns(fs, data_folder, &runs);
  if (!s.ok()) return s;
  // Walks from the back of the list to reach the newest run first, and returns after the first one
  // that qualifies: one call undoes at most one run.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    BackupManifest manifest;
    if (!ReadBackupManifest(fs, *it + "manifest", &manifest).ok()) continue;
    if (manifest.state == RunState::kUndone) continue;
    if (manifest.files.empty() && manifest.folders.empty()) continue;
    result->found = true;
    result->run_folder = *it;
    return UndoRun(fs, system, *it, manifest, result);
  }
  return Status::OK();
}

}  // namespace kelvaro
