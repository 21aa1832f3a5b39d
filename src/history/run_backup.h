// RunBackup: the file system of a run that keeps a way back. It passes every
// call to the file system it wraps; before a call changes one of the user's
// files for the first time in the run, it copies that file's bytes (a copy:
// the file itself keeps its identity) into the run's backup folder, and after
// each change it records what the file now holds. A file the run creates is
// recorded as created. The record is the run's manifest (backup_manifest.h),
// which undo (undo.h) reads.
//
// The operations need not know: they write every new content into a work
// file and put it in place with CopyFile, which is where the backup happens.
// The run's own scratch, the files made by NewUniqueFile (the work files),
// and everything inside the data folder are passed through unrecorded. The
// content of a work file is hashed as it is written, so putting it in place
// reads nothing twice.
//
// When a backup cannot be made, the call that would have changed the file
// fails before the file is touched, naming the file; the run stops there as
// it would on a full disk.
//
// Layout: DATA/backups/RUN/, private to the user (backup_system.h
// BackupFolder), where RUN is "NNNNNNNN-YYYYMMDDTHHMMSSZ", a sequence number
// of eight digits or more (the highest number is the newest run) and the
// start time in UTC; it holds "manifest" and the originals, named "1",
// "2"... in the order they were taken, and nothing else once the run is
// finished. While it goes, and after a run that died, it may also hold the
// next few numbers as empty files that the manifest does not name: their
// names are made and flushed in groups ahead of the copies, so that the
// folder is flushed once per group rather than once per file.
//
// Before a user's file is first changed, its original (its bytes and its
// name) and the manifest's records that undo relies on are on the disk
// (core/durability.h), so a power cut at any point leaves a backup that undo
// can use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/file_system.h"
#include "core/sha256.h"
#include "history/backup_manifest.h"

namespace kelvaro {

class BackupFolder;
class BackupSystem;
class FolderLock;

inline constexpr std::string_view kManifestName = "manifest";

// Backups of this many runs are kept; older ones are deleted.
inline constexpr int kKeptBackupRuns = 10;

class RunBackup final : public FileSystemWrapper {
 public:
  // Creates the run's folder, and the data folder and its backups folder when
  // missing (private to the user). `base` and `system` must outlive the
  // backup. Fails, naming it, on a data, backups or run folder that is not
  // the user's own (backup_system.h BackupFolder): no backup is made beside
  // what another user could have made or reach.
  // The backup holds the backups folder shared until Finish or Discard (see
  // UndoLastRun); an undo under way makes Start wait.
  static Status Start(FileSystem* base, BackupSystem* system, const std::string& data_folder,
                      std::unique_ptr<RunBackup>* result);
  // Leaves the manifest as it is, as if the run had died.
  ~RunBackup() override;

  RunBackup(const RunBackup&) = delete;
  RunBackup& operator=(const RunBackup&) = delete;

  // The run's folder, with a final "/".
  const std::string& folder() const { return folder_; }
  // Whether the run changed, created or removed anything it recorded.
  bool changed_anything() const { return changed_anything_; }

  // Records how the run ended and closes the manifest; a run that changed
  // nothing leaves no folder behind. Every file this backup handed out must
  // be closed or destroyed before. A failure of a record made while a file
  // handed out was destroyed unclosed is returned here. Nothing may be
  // asked of the backup afterwards.
  Status Finish(RunState state);
  // Removes the run's folder and all in it: the run is to go on without a
  // backup, or never started. Nothing may be asked of the backup afterwards.
  void Discard();

  // Recorded: the file is backed up or recorded as created before it is
  // opened, and what it holds is recorded when it is closed.
  Status NewWritableFile(const std::string& path, OpenForWrite mode,
                         std::unique_ptr<WritableFile>* result) override;
  // The run's scratch: hashed as written, not recorded.
  Status NewUniqueFile(const std::string& folder, const std::string& prefix, std::string* path,
                       std::unique_ptr<WritableFile>* result) override;
  // Recorded, so undo may remove the folder when it is empty again.
  Status CreateFolder(const std::string& path) override;
  Status CopyFile(const std::string& source, const std::string& target) override;
  Status DeleteFile(const std::string& path) override;
  Status MoveFile(const std::string& source, const std::string& target) override;

 private:
  struct ScratchContent;
  class HashingFile;
  class RecordingFile;

  RunBackup(FileSystem* base, BackupSystem* system, std::string data_folder,
            std::unique_ptr<BackupFolder> backups, std::unique_ptr<BackupFolder> run,
            std::string run_name, std::unique_ptr<ManifestWriter> manifest);

  // Not the user's: the run's scratch or inside the data folder.
  bool IsOwn(const std::string& path) const;
  // Backs `path` up, or records it as created, unless the run touched it
  // before.
  Status BeforeChange(const std::string& path);
  // Puts the records so far on the disk before `path` is changed, where the
  // change could cost the user bytes.
  Status Commit(const std::string& path);
  // Puts the names of the run's folder on the disk, once.
  Status SyncFolders();
  // Makes sure the name of the next original is made and on the disk,
  // making a group of names ahead when none is left.
  Status PrepareNames();
  // Removes the names made ahead and not used.
  void DropUnusedNames();
  // The content of `source` about to be put in place: the hash taken while
  // the work file was written, else a read of it.
  Status SourceContent(const std::string& source, WrittenContent* content);
  // Records what `path` holds now; `known` is its size and digest when known.
  Status RecordWrite(const std::string& path, const WrittenContent* known);
  // A failure of the backup, told as a failure of the user's `file`.
  static Status Failure(const Status& status, const std::string& file);

  BackupSystem* system_;
  std::string data_folder_;
  std::unique_ptr<BackupFolder> backups_;
  std::unique_ptr<BackupFolder> run_;
  std::string run_name_;
  std::string folder_;
  std::unique_ptr<ManifestWriter> manifest_;
  // Shared on the backups folder while the run is under way, so that no undo
  // takes a run that is still changing files.
  std::unique_ptr<FolderLock> hold_;
  std::unordered_set<std::string> touched_;
  // The touched paths that held no file before the run.
  std::unordered_set<std::string> created_;
  std::unordered_map<std::string, std::shared_ptr<ScratchContent>> scratch_;
  int backups_taken_ = 0;
  // The originals' names made so far, empty and flushed until used: the
  // numbers up to this one.
  int names_made_ = 0;
  // How many names the next group makes: it doubles up to a bound, so that a
  // run over one file makes no name it does not use.
  int next_group_ = 1;
  bool changed_anything_ = false;
  // Whether the run's folder and manifest are known to be on the disk.
  bool folders_synced_ = false;
  Status late_failure_;
};

// The folder of the runs' backups, with a final "/".
std::string BackupsFolder(const std::string& data_folder);
// The run folders in it, each with a final "/", oldest first. None when the
// folder does not exist.
Status ListBackupRuns(FileSystem* fs, const std::string& data_folder,
                      std::vector<std::string>* runs);
// The names of the run folders in `backups`, oldest first. Each is checked
// as BackupFolder::OpenFolder checks: a name of ours that is a link, or not
// the user's private folder, fails the listing, naming it.
Status ListRunFolders(const BackupFolder& backups, std::vector<std::string>* names);
// Deletes the run folder `name` of `backups` and the files of ours in it
// (the manifest first, so that a deletion cut short leaves nothing undo
// would act on), never through a link.
Status DeleteBackupRun(const BackupFolder& backups, const std::string& name);
// Deletes the run folders but the newest `keep`. Neither `fs` nor `system`
// is asked: every step goes by the checked folders' descriptors. Nothing is
// deleted when the listing fails.
Status PruneBackupRuns(FileSystem* fs, BackupSystem* system, const std::string& data_folder,
                       int keep = kKeptBackupRuns);

// The size and digest of a file's content, read once. Fails when the file
// cannot be read, or when memory is too short to hash it.
Status HashFileContent(FileSystem* fs, const std::string& path, std::uint64_t* size,
                       Sha256::Digest* digest);

}  // namespace kelvaro
