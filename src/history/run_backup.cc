/*
 * Puts a backup step around each change a run makes to the user's files. Start takes a shared hold
 * on the backups folder, picks the next run number and opens a manifest. A change then passes
 * through BeforeChange (copy the original or note a new file), Commit (flush), the wrapped call,
 * and a record of the result, in that order; Finish or Discard ends the run. The touched, created
 * and scratch tables decide which of these steps a path needs. The free functions list, delete and
 * prune run folders, and go by the same naming rules that Start uses to number a new run.
 */
#include "history/run_backup.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/aligned_buffer.h"
#include "core/durability.h"
#include "history/backup_system.h"

namespace kelvaro {
namespace {

// A minimum width for padding, not a limit: a longer number is written in full, so readers must
// compare numbers and not text.
constexpr std::size_t kSequenceDigits = 8;
// The most names of originals made ahead in one group: one flush of the
// run's folder for that many files, and at most that many empty files to
// remove at the end.
constexpr int kMostNamesAhead = 64;

// Empty text is refused, so "-..." is no run name and callers may look at the first character
// after a true result. The explicit range keeps the test independent of the locale.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "N-YYYYMMDDTHHMMSSZ", with a sequence number N of any count of digits.
bool IsRunName(std::string_view name) {
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || !AllDigits(name.substr(0, dash))) return false;
  // The length is tested first, which makes the fixed positions below valid: 8 digits, "T" at 8, 6
  // digits from 9, "Z" at 15, 16 characters in all.
  const std::string_view time = name.substr(dash + 1);
  return time.size() == 16 && AllDigits(time.substr(0, 8)) && time[8] == 'T' &&
         AllDigits(time.substr(9, 6)) && time[15] == 'Z';
}

// The sequence number of a run name, without leading zeros ("" for 0).
std::string_view Sequence(std::string_view name) {
  // Digits stay text rather than becoming an integer, so a folder name with a huge number cannot
  // overflow. "00000120-..." gives "120".
  std::string_view digits = name.substr(0, name.find('-'));
  while (!digits.empty() && digits[0] == '0') digits.remove_prefix(1);
  return digits;
}

// Ordered by sequence number as a number, however many digits it has, then
// by name.
bool RunsInOrder(const std::string& a, const std::string& b) {
  const std::string_view x = Sequence(a);
  const std::string_view y = Sequence(b);
  // With leading zeros gone, more digits means a larger number, and equal lengths compare as text:
  // "9" comes before "10" by length, "19" before "20" by characters.
  if (x.size() != y.size()) return x.size() < y.size();
  if (x != y) return x < y;
  return a < b;
}

// The decimal number one above `digits`.
std::string NextNumber(std::string_view digits) {
  std::string next(digits);
  // Adds one by hand from the right, turning each trailing 9 into 0: "199" becomes "100" in the
  // loop with i at 1, then the 1 is raised to give "200".
  std::size_t i = next.size();
  while (i > 0 && next[i - 1] == '9') next[--i] = '0';
  // There was no digit below 9: "99" has become "00" and turns into "100". Empty text, the form
  // Sequence gives for zero, turns into "1".
  if (i == 0) {
    next.insert(next.begin(), '1');
  } else {
    ++next[i - 1];
  }
  return next;
}

// Takes the number without padding and the start in seconds since 1970. Sequence "12" gives
// "00000012-" and then the time. The result has to satisfy IsRunName, or later listings would pass
// the run over.
std::string RunName(std::string sequence, std::int64_t started) {
  if (sequence.size() < kSequenceDigits) sequence.insert(0, kSequenceDigits - sequence.size(), '0');
  const std::time_t time = static_cast<std::time_t>(started);
  std::tm utc{};
  gmtime_r(&time, &utc);
  // The usual stamp takes 17 characters and the terminator; the rest is room for wider values,
  // since the widths in the format are minimums.
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return sequence + stamp;
}

// The names a run folder holds: its manifest and its originals.
bool IsRunFile(std::string_view name) {
  // "1" and "10" qualify, "0" and "01" do not, as BeforeChange numbers from 1 without padding.
  // DeleteBackupRun leaves other names alone, so a new kind of file in the run folder must be
  // added here.
  return name == kManifestName || (AllDigits(name) && name[0] != '0');
}

}  // namespace

// What the run wrote into a work file so far.
struct RunBackup::ScratchContent {
  // Grows with each successful append; its byte count is later compared with the file's size to
  // see whether the hash still describes the file.
  Sha256 hash;
  bool known = true;  // false once something wrote it other than through its writer
};

// The writer handed out for a work file: hashes the bytes on their way through. It shares the
// content record with scratch_, so DeleteFile may drop the entry while the writer is still open.
class RunBackup::HashingFile final : public WritableFile {
 public:
  HashingFile(std::unique_ptr<WritableFile> file, std::shared_ptr<ScratchContent> content)
      : file_(std::move(file)), content_(std::move(content)) {}

  Status Append(std::string_view data) override {
    Status s = file_->Append(data);
    // Hashed after the write succeeded, so the hash covers bytes the file accepted.
    if (s.ok()) {
      content_->hash.Update(data);
    } else {
      content_->known = false;  // part of it may have been written
    }
    return s;
  }
  Status Close() override { return file_->Close(); }

 private:
  std::unique_ptr<WritableFile> file_;
  std::shared_ptr<ScratchContent> content_;
};

// The writer handed out for a user's file. It keeps a plain pointer to the backup and uses it when
// closing, so it must be gone before the backup is.
class RunBackup::RecordingFile final : public WritableFile {
 public:
  RecordingFile(RunBackup* backup, std::unique_ptr<WritableFile> file, std::string path)
      : backup_(backup), file_(std::move(file)), path_(std::move(path)) {}
  ~RecordingFile() override {
    if (closed_) return;
    // A destructor cannot return a status, so the first failure is parked in the backup for Finish
    // to report.
    Status s = Close();
    if (!s.ok() && backup_->late_failure_.ok()) backup_->late_failure_ = s;
  }

  Status Append(std::string_view data) override { return file_->Append(data); }
  // Records what the file holds even when closing failed: that is what undo
  // will find there.
  Status Close() override {
    if (closed_) return Status::OK();
    // Set before the work starts, so a failed close is not tried again by the destructor and the
    // file is recorded once.
    closed_ = true;
    Status s = file_->Close();
    // No known content is passed, so the file is read back and hashed; unlike a work file it was
    // not hashed while written. It comes after the close so that the read sees the finished file.
    Status recorded = backup_->RecordWrite(path_, nullptr);
    return s.ok() ? recorded : s;
  }

 private:
  RunBackup* backup_;
  std::unique_ptr<WritableFile> file_;
  std::string path_;
  bool closed_ = false;
};

// folder_ is read from run_, not from the parameter, which has been moved from by then. This
// relies on run_ being declared before folder_ in the class.
RunBackup::RunBackup(FileSystem* base, BackupSystem* system, std::string data_folder,
                     std::unique_ptr<BackupFolder> backups, std::unique_ptr<BackupFolder> run,
                     std::string run_name, std::unique_ptr<ManifestWriter> manifest)
    : FileSystemWrapper(base),
      system_(system),
      data_folder_(std::move(data_folder)),
      backups_(std::move(backups)),
      run_(std::move(run)),
      run_name_(std::move(run_name)),
      folder_(run_->path()),
      manifest_(std::move(manifest)) {}

// Defined here because the header only forward-declares BackupFolder and FolderLock, and
// destroying the unique_ptr members needs the complete types.
RunBackup::~RunBackup() = default;

Status RunBackup::Start(FileSystem* base, BackupSystem* system, const std::string& data_folder,
                        std::unique_ptr<RunBackup>* result) {
  result->reset();
  std::unique_ptr<BackupFolder> data;
  Status s = BackupFolder::OpenData(data_folder, BackupFolder::Open::kCreateIfMissing, &data);
  if (!s.ok()) return s;
  std::unique_ptr<BackupFolder> backups;
  s = data->OpenFolder("backups", BackupFolder::Open::kCreateIfMissing, &backups);
  if (!s.ok()) return s;
  // Taken before the runs are listed, so no undo holds the folder alone while the number is chosen
  // and the run folder made. On an early return the local releases it; on success it moves into
  // the backup.
  std::unique_ptr<FolderLock> hold;
  s = system->ShareFolder(*backups, &hold);
  if (!s.ok()) return s;

  std::vector<std::string> runs;
  s = ListRunFolders(*backups, &runs);
  if (!s.ok()) return s;
  // The list is oldest first, so the last name has the highest number: after "00000009-..." comes
  // "10", padded to "00000010". With no runs the count starts at "1".
  std::string sequence = NextNumber(runs.empty() ? "" : Sequence(runs.back()));
  const std::int64_t started = SecondsNow();
  std::string name;
  std::unique_ptr<BackupFolder> run;
  // Only a name that already exists leads to another try with the next number; other failures
  // return at once, and after 101 names it gives up. The start time stays the same throughout.
  for (int attempt = 0;; ++attempt, sequence = NextNumber(sequence)) {
    name = RunName(sequence, started);
    s = backups->OpenFolder(name, BackupFolder::Open::kCreateNew, &run);
    if (s.ok()) break;
    // A run of another copy of the program took the number.
    if (attempt == 100 || !base->FolderExists(backups->path() + name)) return s;
  }

  std::unique_ptr<BackupFile> file;
  std::unique_ptr<ManifestWriter> manifest;
  s = run->CreateFile(kManifestName, &file);
  if (s.ok()) s = ManifestWriter::Create(std::move(file), started, &manifest);
  if (!s.ok()) {
    // The folder is closed, then removed, so that a run without a usable manifest is not left
    // among the runs. The caller gets the first failure, not the outcome of the removal.
    run.reset();
    DeleteBackupRun(*backups, name);
    return s;
  }
  result->reset(new RunBackup(base, system, data->path(), std::move(backups), std::move(run),
                              std::move(name), std::move(manifest)));
  (*result)->hold_ = std::move(hold);
  return Status::OK();
}

Status RunBackup::Finish(RunState state) {
  // The first failure wins: one parked by a RecordingFile comes before those met below, yet the
  // manifest is still completed and closed.
  Status s = std::move(late_failure_);
  late_failure_ = Status::OK();
  if (manifest_ != nullptr) {
    // A run that changed nothing needs no final state, as its folder is deleted below.
    if (changed_anything_) {
      Status recorded = manifest_->State(state, SecondsNow());
      if (recorded.ok()) recorded = manifest_->Sync();
      if (recorded.ok()) recorded = SyncFolders();
      if (s.ok()) s = recorded;
    }
    Status closed = manifest_->Close();
    if (s.ok()) s = closed;
    manifest_.reset();
  }
  // An empty name left behind is no loss: undo never reads one the manifest
  // does not name, and pruning removes it with its folder.
  if (run_ != nullptr) DropUnusedNames();
  // Comes after the manifest is closed and the spare names are dropped, and takes the whole folder
  // away.
  if (!changed_anything_) Discard();
  hold_.reset();
  return s;
}

// The manifest and the folder are closed before the deletion, and the shared hold is given back
// last, so no undo can take the folder while it is being removed. A second call finds run_ null
// and deletes nothing.
void RunBackup::Discard() {
  manifest_.reset();
  if (run_ != nullptr) {
    run_.reset();
    DeleteBackupRun(*backups_, run_name_);
  }
  changed_anything_ = false;
  hold_.reset();
}

bool RunBackup::IsOwn(const std::string& path) const {
  // A comparison of text: data_folder_ ends in "/", so "/d/Kelvaro/x" matches "/d/Kelvaro/" while
  // "/d/Kelvaro2/x" does not.
  return scratch_.contains(path) || path.starts_with(data_folder_);
}

// The status names the user's file, which is what the run was working on; the path inside the
// backup, when it differs, is added in parentheses.
Status RunBackup::Failure(const Status& status, const std::string& file) {
  std::string what = "备份：" + status.what();
  if (!status.path().empty() && status.path() != file) what += "（" + status.path() + "）";
  return Status::IOError(what, file);
}

// Must run before the wrapped call, while the original bytes are still there. A path enters
// touched_ only once its record is written, so a failed attempt is repeated in full the next time.
Status RunBackup::BeforeChange(const std::string& path) {
  if (touched_.contains(path)) return Status::OK();
  Status s;
  if (wrapped()->FileExists(path)) {
    s = PrepareNames();
    if (!s.ok()) return Failure(s, path);
    // PrepareNames has made this empty file already; CopyToBackup fills it and expects its name to
    // be on the disk.
    const std::string name = std::to_string(backups_taken_ + 1);
    s = system_->CopyToBackup(path, *run_, name);
    if (!s.ok()) {
      // The name may hold part of a copy now; the next one starts afresh.
      DropUnusedNames();
      return Failure(s, path);
    }
    // Counted before the manifest record: if that record fails, the number stays used and the next
    // original gets a fresh one.
    ++backups_taken_;
    s = manifest_->Original(path, name);
  } else {
    s = manifest_->Created(path);
    created_.insert(path);
  }
  if (!s.ok()) return Failure(s, path);
  touched_.insert(path);
  // From here the folder holds something undo may need, even when the change
  // itself fails half-way.
  changed_anything_ = true;
  return Status::OK();
}

// Keeps names_made_ at or above backups_taken_, with the names up to names_made_ flushed. Groups
// grow 1, 2, 4 up to 64: the first original makes "1", the second "2" and "3", the fourth "4" to
// "7".
Status RunBackup::PrepareNames() {
  if (backups_taken_ < names_made_) return Status::OK();
  int made = names_made_;
  Status s;
  while (made < names_made_ + next_group_) {
    std::unique_ptr<BackupFile> file;
    s = run_->CreateFile(std::to_string(made + 1), &file);
    if (s.ok()) s = file->Close();
    if (!s.ok()) break;
    ++made;
  }
  // A group cut short by a failure still serves when it made the next name.
  if (made > names_made_) s = run_->Sync();
  if (!s.ok()) {
    // The names may not be on the disk, so they are taken back; names_made_ has not moved, and the
    // next call can make the same numbers exclusively again.
    for (int n = names_made_ + 1; n <= made; ++n) run_->RemoveFile(std::to_string(n));
    return s;
  }
  names_made_ = made;
  next_group_ = std::min(next_group_ * 2, kMostNamesAhead);
  return Status::OK();
}

void RunBackup::DropUnusedNames() {
  // The names above backups_taken_ hold no finished original. Resetting names_made_ afterwards
  // makes PrepareNames create them anew.
  for (int n = backups_taken_ + 1; n <= names_made_; ++n) run_->RemoveFile(std::to_string(n));
  names_made_ = backups_taken_;
}

Status RunBackup::Commit(const std::string& path) {
  // A file the run made holds nothing of the user's: a record of it lost to
  // a power cut makes undo leave it, never lose anything. Skipping its flush
  // keeps a split into thousands of pieces from waiting on the disk for each.
  if (created_.contains(path)) return Status::OK();
  // Flushed even for a path touched earlier, because CopyFile adds a new Writing record each time
  // and that has to reach the disk before the copy starts.
  Status s = manifest_->Sync();
  if (s.ok()) s = SyncFolders();
  return s.ok() ? s : Failure(s, path);
}

Status RunBackup::SyncFolders() {
  if (folders_synced_) return Status::OK();
  // The run's folder, and the backups and data folders when made for it,
  // were named at the start; undo finds the records only when those names
  // are on the disk too.
  Status s = run_->Sync();
  if (s.ok()) s = backups_->Sync();
  if (s.ok()) s = SyncFolder(data_folder_);
  // The final "/" is cut off so that the last component is the data folder's own name, whose entry
  // lies in its parent.
  if (s.ok()) s = SyncFolderOf(data_folder_.substr(0, data_folder_.size() - 1));
  // Stays false after a failure, so the next Commit goes through all four flushes again.
  folders_synced_ = s.ok();
  return s;
}

// The hash from writing is used if every write went through its writer and the file's size still
// equals the bytes hashed; otherwise the file is read.
Status RunBackup::SourceContent(const std::string& source, WrittenContent* content) {
  auto it = scratch_.find(source);
  std::uint64_t size = 0;
  if (it != scratch_.end() && it->second->known && wrapped()->GetFileSize(source, &size).ok() &&
      size == it->second->hash.size()) {
    content->size = size;
    content->digest = it->second->hash.Finish();
    // A hash that failed for want of memory fingerprints nothing.
    if (it->second->hash.ok()) return Status::OK();
  }
  return HashFileContent(wrapped(), source, &content->size, &content->digest);
}

Status RunBackup::RecordWrite(const std::string& path, const WrittenContent* known) {
  WrittenContent content;
  Status s;
  if (known != nullptr) {
    content = *known;
  } else {
    s = HashFileContent(wrapped(), path, &content.size, &content.digest);
  }
  // Asked after the write, since the record needs the modification time and identity the file has
  // now. A known digest spares the second read but not this.
  FileIdentity identity;
  if (s.ok()) s = wrapped()->GetFileIdentity(path, &identity);
  if (s.ok()) {
    content.modified = identity.modified;
    content.file = FileOf(identity);
    s = manifest_->Wrote(path, content);
  }
  if (!s.ok()) return Failure(s, path);
  changed_anything_ = true;
  return Status::OK();
}

Status RunBackup::NewWritableFile(const std::string& path, OpenForWrite mode,
                                  std::unique_ptr<WritableFile>* result) {
  if (IsOwn(path)) {
    // This writer is not a HashingFile, so the stored hash no longer speaks for the file;
    // SourceContent will read it instead.
    if (auto it = scratch_.find(path); it != scratch_.end()) it->second->known = false;
    return wrapped()->NewWritableFile(path, mode, result);
  }
  result->reset();
  Status s = BeforeChange(path);
  // Original and records must be flushed before the open below, from which point the file may
  // change.
  if (s.ok()) s = Commit(path);
  if (!s.ok()) return s;
  std::unique_ptr<WritableFile> file;
  s = wrapped()->NewWritableFile(path, mode, &file);
  if (!s.ok()) return s;
  *result = std::make_unique<RecordingFile>(this, std::move(file), path);
  return Status::OK();
}

Status RunBackup::NewUniqueFile(const std::string& folder, const std::string& prefix,
                                std::string* path, std::unique_ptr<WritableFile>* result) {
  Status s = wrapped()->NewUniqueFile(folder, prefix, path, result);
  if (!s.ok()) return s;
  auto content = std::make_shared<ScratchContent>();
  scratch_[*path] = content;
  *result = std::make_unique<HashingFile>(std::move(*result), std::move(content));
  return Status::OK();
}

Status RunBackup::CreateFolder(const std::string& path) {
  Status s = wrapped()->CreateFolder(path);
  if (!s.ok() || IsOwn(path)) return s;
  // Recorded after the folder exists and not flushed here; the record reaches the disk with the
  // next manifest flush.
  s = manifest_->Folder(path);
  if (!s.ok()) return Failure(s, path);
  changed_anything_ = true;
  return Status::OK();
}

Status RunBackup::CopyFile(const std::string& source, const std::string& target) {
  if (IsOwn(target)) {
    if (auto it = scratch_.find(target); it != scratch_.end()) it->second->known = false;
    return wrapped()->CopyFile(source, target);
  }
  WrittenContent content;
  // Done first: a source that cannot be read fails the call before a backup of the target is
  // taken.
  Status s = SourceContent(source, &content);
  if (s.ok()) s = BeforeChange(target);
  if (s.ok()) {
    // The copy writes in place: a file that is there keeps its identity.
    FileIdentity identity;
    if (wrapped()->GetFileIdentity(target, &identity).ok()) content.file = FileOf(identity);
    // Tells the manifest what is about to be written, before the first byte. Commit then flushes
    // it for a file the user had, so a copy cut short finds its intended content on record.
    s = manifest_->Writing(target, content);
    if (!s.ok()) s = Failure(s, target);
  }
  if (s.ok()) s = Commit(target);
  if (s.ok()) s = wrapped()->CopyFile(source, target);
  // The source's size and digest are reused for the target; only the new identity and modification
  // time are looked up.
  if (s.ok()) s = RecordWrite(target, &content);
  return s;
}

Status RunBackup::DeleteFile(const std::string& path) {
  if (IsOwn(path)) {
    scratch_.erase(path);
    return wrapped()->DeleteFile(path);
  }
  Status s = BeforeChange(path);
  if (s.ok()) s = Commit(path);
  if (s.ok()) s = wrapped()->DeleteFile(path);
  if (!s.ok()) return s;
  // Written only after the deletion succeeded; when the deletion fails, the backup taken above
  // stays and the manifest claims no removal.
  s = manifest_->Removed(path);
  if (!s.ok()) return Failure(s, path);
  return Status::OK();
}

Status RunBackup::MoveFile(const std::string& source, const std::string& target) {
  const bool source_own = IsOwn(source);
  const bool target_own = IsOwn(target);
  if (source_own && target_own) {
    Status s = wrapped()->MoveFile(source, target);
    if (s.ok()) {
      if (auto it = scratch_.find(source); it != scratch_.end()) {
        // The hash follows the file to its new name, so a later CopyFile from there still need not
        // read it.
        scratch_[target] = it->second;
        scratch_.erase(source);
      }
    }
    return s;
  }
  WrittenContent content;
  Status s;
  // Must come before the move, after which nothing is left at the source to read. Both sides are
  // then backed up before either is changed, since one move alters both.
  if (!target_own) s = SourceContent(source, &content);
  if (s.ok() && !source_own) s = BeforeChange(source);
  if (s.ok() && !target_own) s = BeforeChange(target);
  if (s.ok() && !source_own) s = Commit(source);
  if (s.ok() && !target_own) s = Commit(target);
  if (s.ok()) s = wrapped()->MoveFile(source, target);
  if (!s.ok()) return s;
  scratch_.erase(source);
  if (!source_own) {
    s = manifest_->Removed(source);
    if (!s.ok()) return Failure(s, source);
  }
  return target_own ? Status::OK() : RecordWrite(target, &content);
}

std::string BackupsFolder(const std::string& data_folder) {
  std::string folder = data_folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "backups/";
}

Status ListBackupRuns(FileSystem* fs, const std::string& data_folder,
                      std::vector<std::string>* runs) {
  runs->clear();
  const std::string backups = BackupsFolder(data_folder);
  if (!fs->FolderExists(backups)) return Status::OK();
  std::vector<std::string> names;
  Status s = fs->ListFolder(backups, &names);
  if (!s.ok()) return s;
  std::erase_if(names, [](const std::string& name) { return !IsRunName(name); });
  std::sort(names.begin(), names.end(), RunsInOrder);
  for (const std::string& name : names) runs->push_back(backups + name + "/");
  return Status::OK();
}

// Unlike ListBackupRuns it goes through checked folders and opens each run just for the check. One
// that fails empties the list, so a caller cannot act on part of it.
Status ListRunFolders(const BackupFolder& backups, std::vector<std::string>* names) {
  Status s = backups.List(names);
  if (!s.ok()) return s;
  std::erase_if(*names, [](const std::string& name) { return !IsRunName(name); });
  std::sort(names->begin(), names->end(), RunsInOrder);
  for (const std::string& name : *names) {
    std::unique_ptr<BackupFolder> run;
    s = backups.OpenFolder(name, BackupFolder::Open::kExisting, &run);
    if (!s.ok()) {
      names->clear();
      return s;
    }
  }
  return Status::OK();
}

// Files that IsRunFile does not know are left in place, and the folder removal then fails because
// it demands an empty folder.
Status DeleteBackupRun(const BackupFolder& backups, const std::string& name) {
  std::unique_ptr<BackupFolder> run;
  Status s = backups.OpenFolder(name, BackupFolder::Open::kExisting, &run);
  if (!s.ok()) return s;
  std::vector<std::string> names;
  s = run->List(&names);
  if (!s.ok()) return s;
  std::erase_if(names, [](const std::string& file) { return !IsRunFile(file); });
  std::stable_partition(names.begin(), names.end(),
                        [](const std::string& file) { return file == kManifestName; });
  for (const std::string& file : names) {
    Status removed = run->RemoveFile(file);
    if (s.ok()) s = removed;
  }
  run.reset();
  Status removed = backups.RemoveFolder(name);
  return s.ok() ? removed : s;
}

Status PruneBackupRuns(FileSystem*, BackupSystem*, const std::string& data_folder, int keep) {
  std::unique_ptr<BackupFolder> data;
  Status s = BackupFolder::OpenData(data_folder, BackupFolder::Open::kExisting, &data);
  std::unique_ptr<BackupFolder> backups;
  if (s.ok()) s = data->OpenFolder("backups", BackupFolder::Open::kExisting, &backups);
  // No data or backups folder means no runs, which is success. Tested before the listing, as
  // backups is null here.
  if (s.IsNotFound()) return Status::OK();
  std::vector<std::string> runs;
  if (s.ok()) s = ListRunFolders(*backups, &runs);
  if (!s.ok()) return s;
  const std::size_t kept = static_cast<std::size_t>(std::max(keep, 0));
  // Written as a sum because runs.size() - kept would wrap around when there are fewer runs than
  // kept. With 12 runs and 10 kept, indexes 0 and 1 go, the two oldest.
  for (std::size_t i = 0; i + kept < runs.size(); ++i) {
    Status deleted = DeleteBackupRun(*backups, runs[i]);
    if (s.ok()) s = deleted;
  }
  return s;
}

// Reads in blocks of the buffer's size until a read returns nothing. The outputs are set only on
// success.
Status HashFileContent(FileSystem* fs, const std::string& path, std::uint64_t* size,
                       Sha256::Digest* digest) {
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  Sha256 hash;
  AlignedBuffer buffer(kIoBufferSize);
  for (;;) {
    std::size_t got = 0;
    s = file->Read(buffer.size(), buffer.data(), &got);
    if (!s.ok()) return s;
    if (got == 0) break;
    hash.Update(std::string_view(buffer.data(), got));
  }
  const Sha256::Digest finished = hash.Finish();
  // libcrypto fails only when it cannot get memory.
  if (!hash.ok()) return Status::IOError("内存不足", path);
  *size = hash.size();
  *digest = finished;
  return Status::OK();
}

}  // namespace kelvaro
