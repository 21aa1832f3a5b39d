/*
 * Lets a run change the user's files while keeping what is needed to put them back. Start takes
 * the shared hold, picks the next sequence number and opens a manifest. From then on IsOwn decides
 * whether a call is merely forwarded; for the rest, BeforeChange saves the old state once per path
 * and RecordWrite logs the new one. The map scratch_ ties each work file to the hash its writer
 * feeds, which is how CopyFile and MoveFile can know a content without reading it. Finish or
 * Discard ends the run and gives up the hold, and the free functions at the end list and delete
 * run folders by name.
 */
#include "history/run_backup.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/aligned_buffer.h"
#include "history/backup_system.h"

namespace kelvaro {
namespace {

constexpr std::string_view kManifestName = "manifest";
// Must match the width in RunName's "%08llu". The zero padding makes the order of names the order
// of numbers, on which ListBackupRuns relies.
constexpr std::size_t kSequenceDigits = 8;

// Only the eight digits and the dash are checked, not the time after them. Start depends on this:
// it hands those digits to std::stoull, which throws on text that is no number.
bool IsRunName(std::string_view name) {
  if (name.size() <= kSequenceDigits || name[kSequenceDigits] != '-') return false;
  return std::all_of(name.begin(), name.begin() + kSequenceDigits,
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Sequence 12 started at second 0 gives "00000012-19700101T000000Z". tm counts years from 1900 and
// months from 0, hence the two additions.
std::string RunName(std::uint64_t sequence, std::int64_t started) {
  const std::time_t time = static_cast<std::time_t>(started);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char name[64];
  std::snprintf(name, sizeof name, "%08llu-%04d%02d%02dT%02d%02d%02dZ",
                static_cast<unsigned long long>(sequence), utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return name;
}

// Creates the folders of `folder` (ending in "/") that are missing, private
// to the user.
Status CreateFolders(FileSystem* fs, BackupSystem* system, const std::string& folder) {
  // The search starts at 1 to pass over the root's "/", and each later "/" ends one folder:
  // "/a/b/" yields "/a", then "/a/b". Parents come first because CreatePrivateFolder makes a
  // single level.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (fs->FolderExists(part)) continue;
    Status s = system->CreatePrivateFolder(part);
    // Another copy of the program may have made it meanwhile.
    if (!s.ok() && !fs->FolderExists(part)) return s;
  }
  return Status::OK();
}

}  // namespace

// What the run wrote into a work file so far.
struct RunBackup::ScratchContent {
  // Covers the bytes appended so far. It is shared by scratch_ and the HashingFile, so it stays
  // alive for whichever of them lasts longer.
  Sha256 hash;
  bool known = true;  // false once something wrote it other than through its writer
};

// Adds data to the hash only after the append succeeded, so the hash's size is the number of bytes
// known to have been written.
class RunBackup::HashingFile final : public WritableFile {
 public:
  HashingFile(std::unique_ptr<WritableFile> file, std::shared_ptr<ScratchContent> content)
      : file_(std::move(file)), content_(std::move(content)) {}

  Status Append(std::string_view data) override {
    Status s = file_->Append(data);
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

// Calls back into the backup through a plain pointer when it closes, which is why the backup must
// outlive it.
class RunBackup::RecordingFile final : public WritableFile {
 public:
  RecordingFile(RunBackup* backup, std::unique_ptr<WritableFile> file, std::string path)
      : backup_(backup), file_(std::move(file)), path_(std::move(path)) {}
  ~RecordingFile() override {
    if (closed_) return;
    Status s = Close();
    // A destructor has no way to return a Status, so the first such failure is left for Finish to
    // report.
    if (!s.ok() && backup_->late_failure_.ok()) backup_->late_failure_ = s;
  }

  Status Append(std::string_view data) override { return file_->Append(data); }
  // Records what the file holds even when closing failed: that is what undo
  // will find there.
  Status Close() override {
    // A second Close records nothing and returns OK, whatever the first one returned.
    if (closed_) return Status::OK();
    closed_ = true;
    Status s = file_->Close();
    // Has to follow the close of the file: with no known content, RecordWrite reads the file back,
    // and it must find the final bytes.
    Status recorded = backup_->RecordWrite(path_, nullptr);
    return s.ok() ? recorded : s;
  }

 private:
  RunBackup* backup_;
  std::unique_ptr<WritableFile> file_;
  std::string path_;
  bool closed_ = false;
};

RunBackup::RunBackup(FileSystem* base, BackupSystem* system, std::string data_folder,
                     std::string folder, std::unique_ptr<ManifestWriter> manifest)
    : FileSystemWrapper(base),
      system_(system),
      data_folder_(std::move(data_folder)),
      folder_(std::move(folder)),
      manifest_(std::move(manifest)) {}

// Defined here because the header only declares FolderLock, and unique_ptr needs the complete type
// to delete it.
RunBackup::~RunBackup() = default;

Status RunBackup::Start(FileSystem* base, BackupSystem* system, const std::string& data_folder,
                        std::unique_ptr<RunBackup>* result) {
  result->reset();
  // The path must be absolute: CreateFolders skips its first character as the root, and IsOwn
  // compares it with the start of other paths.
  if (data_folder.empty() || data_folder.front() != '/') {
    return Status::NotFound("没有存放备份的数据文件夹", data_folder);
  }
  std::string data = data_folder;
  if (data.back() != '/') data += '/';
  const std::string backups = BackupsFolder(data);
  Status s = CreateFolders(base, system, backups);
  if (!s.ok()) return s;
  // Stays local until the backup is complete, so every early return below gives the hold back.
  std::unique_ptr<FolderLock> hold;
  // Needs the folder to exist, and comes before the listing so that no undo is at work on the runs
  // while the next number is chosen.
  s = system->ShareFolder(backups, &hold);
  if (!s.ok()) return s;

  std::vector<std::string> runs;
  s = ListBackupRuns(base, data, &runs);
  if (!s.ok()) return s;
  std::uint64_t sequence = 1;
  if (!runs.empty()) {
    const std::string& newest = runs.back();
    // With ".../backups/00000012-..." as the newest run, this reads 12 and the new run gets 13.
    // Without runs the first is 1.
    sequence += std::stoull(newest.substr(backups.size(), kSequenceDigits));
  }
  const std::int64_t started = SecondsNow();
  std::string folder;
  // The hold is shared, so another copy may be choosing a number at the same moment; creating the
  // folder settles who gets the name. At most 101 numbers are tried, and a failure that left no
  // folder there ends the loop at once.
  for (int attempt = 0;; ++attempt, ++sequence) {
    folder = backups + RunName(sequence, started);
    s = system->CreatePrivateFolder(folder);
    if (s.ok()) break;
    // A run of another copy of the program took the number.
    if (attempt == 100 || !base->FolderExists(folder)) return s;
  }
  folder += '/';

  std::unique_ptr<ManifestWriter> manifest;
  s = ManifestWriter::Create(base, folder + std::string(kManifestName), started, &manifest);
  if (!s.ok()) {
    // A folder without a manifest would still be listed as a run. The result is ignored so that
    // the caller sees the first error.
    DeleteBackupRun(base, system, folder);
    return s;
  }
  // The constructor is private, so std::make_unique cannot be used.
  result->reset(
      new RunBackup(base, system, std::move(data), std::move(folder), std::move(manifest)));
  (*result)->hold_ = std::move(hold);
  return Status::OK();
}

// The first failure is the one returned, but the later steps are still taken, so the manifest is
// closed and the hold given up in any case.
Status RunBackup::Finish(RunState state) {
  Status s = std::move(late_failure_);
  late_failure_ = Status::OK();
  if (manifest_ != nullptr) {
    // A run that changed nothing needs no closing record, since its folder is deleted a few lines
    // below.
    if (changed_anything_) {
      Status recorded = manifest_->State(state, SecondsNow());
      if (s.ok()) s = recorded;
    }
    Status closed = manifest_->Close();
    if (s.ok()) s = closed;
    manifest_.reset();
  }
  if (!changed_anything_) Discard();
  // Comes after the manifest is closed, so an undo that then gets the folder alone finds the
  // record finished.
  hold_.reset();
  return s;
}

void RunBackup::Discard() {
  // The writer goes before the file it writes is deleted. Changes already made to the user's files
  // stay as they are.
  manifest_.reset();
  DeleteBackupRun(wrapped(), system_, folder_);
  changed_anything_ = false;
  hold_.reset();
}

// data_folder_ ends in "/", so with "/d/Kelvaro/" the path "/d/Kelvaro2/x" does not count as
// inside.
bool RunBackup::IsOwn(const std::string& path) const {
  return scratch_.contains(path) || path.starts_with(data_folder_);
}

Status RunBackup::Failure(const Status& status, const std::string& file) {
  std::string what = "备份：" + status.what();
  // The other path, such as the copy in the run's folder, is added only when it differs from the
  // user's file, so no name appears twice.
  if (!status.path().empty() && status.path() != file) what += "（" + status.path() + "）";
  return Status::IOError(what, file);
}

Status RunBackup::BeforeChange(const std::string& path) {
  // Only the state before the run's first change counts; a second copy would save the run's own
  // output as the original.
  if (touched_.contains(path)) return Status::OK();
  Status s;
  if (wrapped()->FileExists(path)) {
    // The counter moves only after a successful copy, so a failed one leaves its number to the
    // next file and the names run "1", "2" without a gap.
    const std::string name = std::to_string(backups_taken_ + 1);
    s = wrapped()->CopyFile(path, folder_ + name);
    if (!s.ok()) {
      wrapped()->DeleteFile(folder_ + name);
      return Failure(s, path);
    }
    ++backups_taken_;
    // Written after the copy is complete, so the manifest never names an original that is missing
    // or cut short.
    s = manifest_->Original(path, name);
  } else {
    s = manifest_->Created(path);
  }
  if (!s.ok()) return Failure(s, path);
  // Reached only when the record succeeded; after a failure the next call for this path starts
  // over.
  touched_.insert(path);
  // From here the folder holds something undo may need, even when the change
  // itself fails half-way.
  changed_anything_ = true;
  return Status::OK();
}

Status RunBackup::SourceContent(const std::string& source, WrittenContent* content) {
  auto it = scratch_.find(source);
  std::uint64_t size = 0;
  // The hash stands for the file only if nothing but its writer wrote it and the size on disk
  // equals the bytes hashed. Otherwise the file is read again below.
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
  // Asked of the target itself after the change, even when the digest is known, because the
  // source's time may be another.
  if (s.ok()) s = system_->GetModificationTime(path, &content.modified);
  if (s.ok()) s = manifest_->Wrote(path, content);
  if (!s.ok()) return Failure(s, path);
  changed_anything_ = true;
  return Status::OK();
}

Status RunBackup::NewWritableFile(const std::string& path, OpenForWrite mode,
                                  std::unique_ptr<WritableFile>* result) {
  if (IsOwn(path)) {
    // The writer returned here does not feed the hash, so SourceContent must read this file from
    // now on. It is marked before the open, which may already alter the content.
    if (auto it = scratch_.find(path); it != scratch_.end()) it->second->known = false;
    return wrapped()->NewWritableFile(path, mode, result);
  }
  // Leaves the result null if the backup or the open fails.
  result->reset();
  Status s = BeforeChange(path);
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
  // From here IsOwn is true for the path, so further calls on it are forwarded without a record.
  scratch_[*path] = content;
  *result = std::make_unique<HashingFile>(std::move(*result), std::move(content));
  return Status::OK();
}

Status RunBackup::CreateFolder(const std::string& path) {
  Status s = wrapped()->CreateFolder(path);
  if (!s.ok() || IsOwn(path)) return s;
  // A folder has no content to save beforehand, so it is recorded after it was made and only if
  // that succeeded.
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
  // Comes first, so an unreadable source fails the call before the target is backed up or
  // recorded.
  Status s = SourceContent(source, &content);
  if (s.ok()) s = BeforeChange(target);
  if (s.ok()) {
    // The coming content is recorded before the copy and the result after it. A run that stops in
    // between leaves the first record without the second, which shows which target was being
    // written and with what.
    s = manifest_->Writing(target, content);
    if (!s.ok()) s = Failure(s, target);
  }
  if (s.ok()) s = wrapped()->CopyFile(source, target);
  if (s.ok()) s = RecordWrite(target, &content);
  return s;
}

Status RunBackup::DeleteFile(const std::string& path) {
  if (IsOwn(path)) {
    // Once forgotten, a later file of the same name outside the data folder is treated as the
    // user's.
    scratch_.erase(path);
    return wrapped()->DeleteFile(path);
  }
  Status s = BeforeChange(path);
  if (s.ok()) s = wrapped()->DeleteFile(path);
  if (!s.ok()) return s;
  // Follows the deletion, so the manifest does not claim a removal that failed.
  s = manifest_->Removed(path);
  if (!s.ok()) return Failure(s, path);
  return Status::OK();
}

Status RunBackup::MoveFile(const std::string& source, const std::string& target) {
  // Each side is treated by itself. Moving a work file to "/u/a" backs up and records "/u/a"
  // alone; moving "/u/a" to "/u/b" does so for both.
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
  // Must precede the move, after which nothing is left at the source to hash, and the erase of its
  // scratch_ entry.
  if (!target_own) s = SourceContent(source, &content);
  if (s.ok() && !source_own) s = BeforeChange(source);
  if (s.ok() && !target_own) s = BeforeChange(target);
  if (s.ok()) s = wrapped()->MoveFile(source, target);
  if (!s.ok()) return s;
  scratch_.erase(source);
  if (!source_own) {
    s = manifest_->Removed(source);
    if (!s.ok()) return Failure(s, source);
  }
  return target_own ? Status::OK() : RecordWrite(target, &content);
}

// "/d" and "/d/" both give "/d/backups/".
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
  // Anything else in the folder is left out here and so is never deleted by PruneBackupRuns.
  // Sorting the padded names puts the lowest number, the oldest run, first.
  std::erase_if(names, [](const std::string& name) { return !IsRunName(name); });
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) runs->push_back(backups + name + "/");
  return Status::OK();
}

Status DeleteBackupRun(FileSystem* fs, BackupSystem* system, const std::string& run_folder) {
  std::vector<std::string> names;
  Status s = fs->ListFolder(run_folder, &names);
  if (!s.ok()) return s;
  std::string folder = run_folder;
  if (folder.back() != '/') folder += '/';
  for (const std::string& name : names) {
    // Goes on after a failure to remove as much as it can, and returns the first error. The run
    // folder is taken to be flat: its entries are deleted as files.
    Status deleted = fs->DeleteFile(folder + name);
    if (s.ok()) s = deleted;
  }
  Status removed = system->DeleteEmptyFolder(folder);
  return s.ok() ? removed : s;
}

Status PruneBackupRuns(FileSystem* fs, BackupSystem* system, const std::string& data_folder,
                       int keep) {
  std::vector<std::string> runs;
  Status s = ListBackupRuns(fs, data_folder, &runs);
  if (!s.ok()) return s;
  // A negative `keep` counts as 0, which deletes every run.
  const std::size_t kept = static_cast<std::size_t>(std::max(keep, 0));
  // With 12 runs and 10 kept, i is 0 and 1, the two oldest. The sum stands on the left because
  // runs.size() - kept is unsigned and would wrap to a huge number with fewer than 10 runs.
  for (std::size_t i = 0; i + kept < runs.size(); ++i) {
    Status deleted = DeleteBackupRun(fs, system, runs[i]);
    if (s.ok()) s = deleted;
  }
  return s;
}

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
  // The outputs are set only once the hash is known to be good, so a failure leaves the caller's
  // values alone.
  const Sha256::Digest finished = hash.Finish();
  // libcrypto fails only when it cannot get memory.
  if (!hash.ok()) return Status::IOError("内存不足", path);
  *size = hash.size();
  *digest = finished;
  return Status::OK();
}

}  // namespace kelvaro
