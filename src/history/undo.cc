#include "history/undo.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/durability.h"
#include "core/file_system.h"
#include "core/path_helpers.h"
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

// How the file at the entry's path stands to the contents the run wrote.
enum class Match {
  kNone,
  // Holds one of them, in the very file the run wrote it into.
  kSameFile,
  // Holds one whose file the run did not record (a run from before files
  // were recorded).
  kContentOnly,
};

Status MatchWrites(FileSystem* fs, Content& current, const BackupEntry& entry, Match* match) {
  *match = Match::kNone;
  std::uint64_t size = 0;
  Status s = current.Size(&size);
  if (!s.ok()) return s;
  std::optional<FileIdentity> identity;
  for (const WrittenContent& write : entry.writes) {
    if (write.size != size) continue;
    Sha256::Digest digest;
    s = current.Digest(&digest);
    if (!s.ok()) return s;
    if (digest != write.digest) continue;
    if (!write.file) {
      *match = Match::kContentOnly;
      continue;
    }
    if (!identity) {
      FileIdentity now;
      s = fs->GetFileIdentity(entry.path, &now);
      if (!s.ok()) return s;
      identity = now;
    }
    if (identity->SameFile(*write.file)) {
      *match = Match::kSameFile;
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

// A file the run created is deleted only when it is the very file the run
// wrote: a file made since at that path, even with the same bytes, is
// someone's. An original is put back over the run's content also where the
// run did not record the file (older runs): the copy writes in place, so
// what it overwrites is exactly the bytes the run wrote, which nobody loses,
// and refusing would leave every such run impossible to undo.
Status Decide(FileSystem* fs, const std::string& run_folder, const BackupEntry& entry,
              Action* action) {
  const std::string backup = run_folder + entry.backup;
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
  // An unconfirmed write is one the run was killed in; recovery finished it.
  if (entry.after != BackupEntry::After::kRemoved) {
    Match match = Match::kNone;
    Status s = MatchWrites(fs, current, entry, &match);
    if (!s.ok()) return s;
    if (match == Match::kSameFile || (match == Match::kContentOnly && !entry.created())) {
      *action = entry.created() ? Action::kDelete : Action::kRestore;
      return Status::OK();
    }
  }
  if (!entry.created()) {
    bool holds = false;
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

// The folders of `paths`, each once.
std::vector<std::string> FoldersOf(const std::vector<std::string>& paths) {
  std::vector<std::string> folders;
  for (const std::string& path : paths) folders.push_back(FolderPart(path));
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

Status UndoRun(FileSystem* fs, BackupSystem* system, const BackupFolder& backups,
               const std::string& run_name, const BackupFolder& run, std::string_view text,
               const BackupManifest& manifest, UndoResult* result) {
  std::unique_ptr<BackupFile> file;
  Status s = run.AppendToFile(kManifestName, &file);
  std::unique_ptr<ManifestWriter> writer;
  if (s.ok()) s = ManifestWriter::Append(std::move(file), text, &writer);
  if (!s.ok()) return s;
  // A deleted file is told undone only once its folder has its removal on
  // the disk; otherwise a power cut could bring it back unrecorded. One
  // flush per folder, at the end, covers them all.
  std::vector<std::string> deleted;
  for (auto it = manifest.files.rbegin(); it != manifest.files.rend(); ++it) {
    const BackupEntry& entry = *it;
    if (entry.undone) continue;
    Action action = Action::kLeaveAlone;
    s = Decide(fs, run.path(), entry, &action);
    if (!s.ok()) return s;
    switch (action) {
      case Action::kRestore:
        s = fs->CopyFile(run.path() + entry.backup, entry.path);
        if (s.ok()) ++result->restored;
        break;
      case Action::kDelete:
        s = fs->DeleteFile(entry.path);
        if (!s.ok()) return s;
        ++result->deleted;
        deleted.push_back(entry.path);
        continue;
      case Action::kNothing:
        break;
      case Action::kLeaveAlone:
        result->left_alone.push_back(entry.path);
        continue;
    }
    if (s.ok()) s = writer->Undone(entry.path);
    if (!s.ok()) return s;
  }
  std::reverse(result->left_alone.begin(), result->left_alone.end());
  for (const std::string& folder : FoldersOf(deleted)) {
    s = SyncFolder(folder);
    if (!s.ok()) return s;
  }
  for (const std::string& path : deleted) {
    s = writer->Undone(path);
    if (!s.ok()) return s;
  }

  for (auto it = manifest.folders.rbegin(); it != manifest.folders.rend(); ++it) {
    // Still holding files, it stays.
    if (fs->FolderExists(*it)) system->DeleteEmptyFolder(*it);
  }
  s = writer->State(RunState::kUndone, SecondsNow());
  // Undone on the disk before its originals go.
  if (s.ok()) s = writer->Sync();
  Status closed = writer->Close();
  if (s.ok()) s = closed;
  if (!s.ok()) return s;
  if (!result->left_alone.empty()) {
    result->kept_folder = run.path();
    return Status::OK();
  }
  return DeleteBackupRun(backups, run_name);
}

// The run's manifest, read and checked, with every original that undo may
// read from it: *text stays empty when the run died before it wrote any.
Status ReadRun(const BackupFolder& run, std::string* text, BackupManifest* manifest) {
  Status s = run.ReadFile(kManifestName, text);
  if (s.IsNotFound() || (s.ok() && IsUnwrittenManifest(*text))) {
    text->clear();
    return Status::OK();
  }
  if (!s.ok()) return s;
  s = ParseBackupManifest(*text, manifest);
  if (!s.ok()) return Status::IOError(s.what(), run.path() + std::string(kManifestName));
  for (const BackupEntry& entry : manifest->files) {
    if (entry.undone || entry.created()) continue;
    s = run.CheckFile(entry.backup);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

}  // namespace

Status UndoLastRun(FileSystem* fs, BackupSystem* system, const std::string& data_folder,
                   UndoResult* result) {
  *result = UndoResult();
  // Without a data folder no run can have kept a backup.
  if (data_folder.empty() || data_folder.front() != '/') return Status::OK();
  std::unique_ptr<BackupFolder> data;
  Status s = BackupFolder::OpenData(data_folder, BackupFolder::Open::kExisting, &data);
  std::unique_ptr<BackupFolder> backups;
  if (s.ok()) s = data->OpenFolder("backups", BackupFolder::Open::kExisting, &backups);
  if (s.IsNotFound()) return Status::OK();
  if (!s.ok()) return s;
  std::unique_ptr<FolderLock> hold;
  s = system->TryLockFolder(*backups, &hold);
  if (!s.ok()) return s;
  if (hold == nullptr) {
    result->busy = true;
    return Status::OK();
  }
  std::vector<std::string> runs;
  s = ListRunFolders(*backups, &runs);
  if (!s.ok()) return s;
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    std::unique_ptr<BackupFolder> run;
    s = backups->OpenFolder(*it, BackupFolder::Open::kExisting, &run);
    std::string text;
    BackupManifest manifest;
    if (s.ok()) s = ReadRun(*run, &text, &manifest);
    if (!s.ok()) return s;
    if (text.empty() || manifest.state == RunState::kUndone) continue;
    if (manifest.files.empty() && manifest.folders.empty()) continue;
    result->found = true;
    result->run_folder = run->path();
    return UndoRun(fs, system, *backups, *it, *run, text, manifest, result);
  }
  return Status::OK();
}

}  // namespace kelvaro
