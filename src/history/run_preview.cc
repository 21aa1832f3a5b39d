/*
 * Overlays a run's changes on a base file system without making them. Reads consult entries_
 * first: an entry with content redirects to a kept work file, one without makes the path missing,
 * and a path with no entry goes to the base after its identity is noted. Writes, copies, moves and
 * deletes check the target, prepare the new content, then record it through Touch. Files turns the
 * entries into a list in first-change order, and Apply checks that list against the real files
 * before replaying it. Kept contents are shared pointers, so clearing the entries deletes the work
 * files.
 */
#include "history/run_preview.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/aligned_buffer.h"
#include "core/file_hold.h"
#include "core/line_diff.h"
#include "core/path_helpers.h"

namespace kelvaro {
namespace {

// A folder's name without its final "/", so that "a/b" and "a/b/" are one.
std::string FolderKey(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The size test leaves a lone "/" standing, so the root does not turn into an empty name.
  return path;
}

// The file the preview read is still there as it was. The status change
// time is left out: a backup or a look by another program changes nothing
// that the content was computed from.
bool SameAsRead(const FileIdentity& now, const FileIdentity& read) {
  return now.SameFile(read) && now.size == read.size && now.modified == read.modified;
}

}  // namespace

// The old side is read from file.path itself, so `fs` must still show the original there. The
// RunPreview that holds the entry redirects that path to the kept content and would put the new
// text on both sides.
Status OpenPreviewedLines(FileSystem* fs, const PreviewedFile& file, bool readable,
                          std::unique_ptr<LineSource>* old_lines,
                          std::unique_ptr<LineSource>* new_lines) {
  Status s;
  if (file.change == PreviewedFile::Change::kCreated) {
    *old_lines = LineSource::Empty();
  } else if (readable) {
    s = LineSource::OpenText(fs, file.path, DetectRewritableEncoding(file.path, fs), old_lines);
  } else {
    s = LineSource::OpenBytes(fs, file.path, old_lines);
  }
  if (!s.ok()) return s;
  if (file.change == PreviewedFile::Change::kRemoved) {
    *new_lines = LineSource::Empty();
  } else if (readable) {
    s = LineSource::OpenText(fs, file.kept_path, file.kind, new_lines);
  } else {
    s = LineSource::OpenBytes(fs, file.kept_path, new_lines);
  }
  return s;
}

Status CountPreviewedChanges(FileSystem* fs, const PreviewedFile& file, ChangeCounts* counts) {
  // Example: U+010A is stored as the bytes 0A 01 in UTF-16LE, so splitting on raw LF bytes would
  // cut a line inside that character. Other kinds are compared as bytes, without decoding.
  const bool wide =
      file.kind == TextEncodingKind::Utf16Le || file.kind == TextEncodingKind::Utf16Be;
  std::unique_ptr<LineSource> old_lines, new_lines;
  Status s = OpenPreviewedLines(fs, file, wide, &old_lines, &new_lines);
  CountingSink sink;
  if (s.ok()) s = DiffLines(*old_lines, *new_lines, sink);
  // `counts` is written on success and otherwise left as the caller had it.
  if (s.ok()) *counts = sink.counts();
  return s;
}

// A kept content: a work file held under a shared flock until the last
// entry that shows it lets it go, then deleted.
class RunPreview::Kept {
 public:
  Kept(FileSystem* fs, std::string path) : fs_(fs), path_(std::move(path)) {
    // O_NOFOLLOW refuses a symbolic link put at this name, O_NONBLOCK keeps the open from waiting
    // if it is a FIFO, and O_CLOEXEC keeps a program started later from inheriting the descriptor
    // and holding the lock beyond this object. A failed open leaves hold_ negative, and both the
    // lock and the close are then skipped.
    hold_ = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (hold_ >= 0) ::flock(hold_, LOCK_SH);
  }
  // Deletes first and closes second: closing ends this descriptor's lock, so the other order would
  // leave the file on disk unlocked for a moment. fs_ is used here, so it has to outlive the last
  // shared pointer.
  ~Kept() {
    fs_->DeleteFile(path_);
    if (hold_ >= 0) ::close(hold_);
  }
  // A copy would delete the same path and close the same descriptor twice; sharing goes through
  // shared_ptr instead.
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;

  const std::string& path() const { return path_; }

 private:
  FileSystem* fs_;
  std::string path_;
  int hold_ = -1;
};

RunPreview::RunPreview(FileSystem* base, std::string data_folder)
    : FileSystemWrapper(base), data_folder_(std::move(data_folder)) {
  // The final slash makes the prefix tests in IsOwn match whole names: with "/d/app/", the path
  // "/d/app2/x" is not taken for the program's own.
  if (!data_folder_.empty() && data_folder_.back() != '/') data_folder_ += '/';
}

RunPreview::~RunPreview() { Discard(); }

void RunPreview::Discard() {
  entries_.clear();
  order_.clear();
  folders_.clear();
  folder_order_.clear();
}

// Tells which paths bypass the preview. With data folder "/h/u/app/", both "/h/u/app" and
// "/h/u/app/x" match the first prefix test, and the parent "/h/u" matches the second, while
// "/h/u/notes" matches neither.
bool RunPreview::IsOwn(const std::string& path) const {
  // The data folder's own parents too: a first run makes them for real.
  return scratch_.contains(path) || adopted_.contains(path) ||
         (!data_folder_.empty() && ((path + "/").starts_with(data_folder_) ||
                                    data_folder_.starts_with(FolderKey(path) + "/")));
}

// The first look wins: a later one never replaces the stored identity. If another program edits
// the file between two reads by the run, Apply still compares with the earlier state and refuses.
void RunPreview::Look(const std::string& path) {
  if (entries_.contains(path) || looked_.contains(path) || IsOwn(path)) return;
  FileIdentity identity;
  if (wrapped()->GetFileIdentity(path, &identity).ok()) looked_.emplace(path, identity);
}

// Asks the base, not the preview, whether the file was there, so `existed` describes the real
// disk. An identity noted by Look is preferred to the current one, since the run may have computed
// its content from the earlier state. Later calls return the same entry, keeping its original
// identity and its place in order_; the reference stays valid because map nodes do not move.
RunPreview::Entry& RunPreview::Touch(const std::string& path) {
  auto it = entries_.find(path);
  if (it != entries_.end()) return it->second;
  Entry entry;
  FileIdentity now;
  entry.existed = wrapped()->GetFileIdentity(path, &now).ok();
  if (entry.existed) {
    auto looked = looked_.find(path);
    entry.original = looked != looked_.end() ? looked->second : now;
  }
  order_.push_back(path);
  return entries_.emplace(path, std::move(entry)).first->second;
}

bool RunPreview::FileExists(const std::string& path) {
  if (auto it = entries_.find(path); it != entries_.end()) return it->second.content != nullptr;
  if (folders_.contains(FolderKey(path))) return false;
  Look(path);
  return wrapped()->FileExists(path);
}

bool RunPreview::FolderExists(const std::string& path) {
  const std::string key = FolderKey(path);
  if (folders_.contains(key)) return true;
  if (auto it = entries_.find(key); it != entries_.end() && it->second.content) return false;
  return wrapped()->FolderExists(path);
}

Status RunPreview::GetFileSize(const std::string& path, std::uint64_t* size) {
  if (auto it = entries_.find(path); it != entries_.end()) {
    if (!it->second.content) return Status::FromErrno("读取文件信息", path, ENOENT);
    return wrapped()->GetFileSize(it->second.content->path(), size);
  }
  Look(path);
  return wrapped()->GetFileSize(path, size);
}

// For a changed path this is the identity of the kept work file, not of the user's file; the
// latter is held in Entry::original.
Status RunPreview::GetFileIdentity(const std::string& path, FileIdentity* identity) {
  if (auto it = entries_.find(path); it != entries_.end()) {
    if (!it->second.content) return Status::FromErrno("读取文件信息", path, ENOENT);
    return wrapped()->GetFileIdentity(it->second.content->path(), identity);
  }
  Look(path);
  return wrapped()->GetFileIdentity(path, identity);
}

Status RunPreview::NewSequentialFile(const std::string& path,
                                     std::unique_ptr<SequentialFile>* result) {
  if (auto it = entries_.find(path); it != entries_.end()) {
    if (!it->second.content) return Status::FromErrno("打开", path, ENOENT);
    return wrapped()->NewSequentialFile(it->second.content->path(), result);
  }
  Look(path);
  return wrapped()->NewSequentialFile(path, result);
}

Status RunPreview::ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                          std::string* bytes) {
  if (auto it = entries_.find(path); it != entries_.end()) {
    if (!it->second.content) return Status::FromErrno("打开", path, ENOENT);
    return wrapped()->ReadAt(it->second.content->path(), offset, n, bytes);
  }
  Look(path);
  return wrapped()->ReadAt(path, offset, n, bytes);
}

Status RunPreview::NewUniqueFile(const std::string& folder, const std::string& prefix,
                                 std::string* path, std::unique_ptr<WritableFile>* result) {
  Status s = wrapped()->NewUniqueFile(folder, prefix, path, result);
  if (s.ok()) scratch_.insert(*path);
  return s;
}

// Goes to the base directly, so the new file does not enter scratch_ and is owned by the Kept
// object alone. The writer has its own descriptor, separate from the one that carries the lock.
Status RunPreview::NewKept(std::shared_ptr<Kept>* kept, std::unique_ptr<WritableFile>* writer) {
  std::string path;
  Status s = wrapped()->NewUniqueFile(GetTempFolder(), "~tmp", &path, writer);
  if (!s.ok()) return s;
  *kept = std::make_shared<Kept>(wrapped(), std::move(path));
  return Status::OK();
}

Status RunPreview::KeepCopyOf(const std::string& source, std::shared_ptr<Kept>* kept) {
  std::unique_ptr<SequentialFile> in;
  // Opened through the preview, so a source the run already changed yields its kept content. Doing
  // this before NewKept means a missing source leaves no work file behind.
  Status s = NewSequentialFile(source, &in);
  if (!s.ok()) return s;
  std::unique_ptr<WritableFile> out;
  s = NewKept(kept, &out);
  if (!s.ok()) return s;
  AlignedBuffer buffer(kIoBufferSize);
  for (;;) {
    std::size_t got = 0;
    s = in->Read(buffer.size(), buffer.data(), &got);
    if (!s.ok() || got == 0) break;
    s = out->Append(std::string_view(buffer.data(), got));
    if (!s.ok()) break;
  }
  // Close runs after a failed read or write too, and the earlier error takes precedence over its
  // result. On any error, dropping `kept` deletes the partial work file.
  Status closed = out->Close();
  if (s.ok()) s = closed;
  if (!s.ok()) kept->reset();
  return s;
}

// `action` selects the behaviour as well as the wording: exactly "复制" gives the checks and
// messages of a copy, anything else those of an open.
Status RunPreview::CheckTarget(const std::string& path, std::string_view action) {
  const bool copy = action == "复制";
  if (FolderExists(path)) {
    return copy ? Status::IOError("复制失败：目标不是普通文件", path)
                : Status::FromErrno("打开", path, EISDIR);
  }
  // A path with an entry skips these checks, because its state in the run is no longer that of the
  // real file. A missing file passes, since it may be created.
  if (!entries_.contains(path)) {
    FileIdentity identity;
    Status s = wrapped()->GetFileIdentity(path, &identity);
    if (!s.ok() && !s.IsNotFound()) {
      return Status::IOError(copy ? "复制失败：目标不是普通文件" : "打开失败：不是普通文件", path);
    }
    if (s.ok() && copy) {
      std::unique_ptr<FileHold> hold;
      // An OK status with no hold is taken to mean that another process has the file. The hold
      // lasts just for this block, so the check does not keep the file.
      if (FileHold::TryHold(identity, &hold).ok() && hold == nullptr) {
        return Status::IOError("复制失败：另一个处理正在改写此文件", path);
      }
    }
  }
  const std::string folder = FolderPart(path);
  // A bare file name has an empty folder part and lies in the current folder, so there is no
  // parent to look for.
  if (!folder.empty() && !FolderExists(folder)) return Status::FromErrno("打开", path, ENOENT);
  // A file the run already changed, or one in a folder it would make, is
  // the run's to write; any other meets the user's permissions, and a file
  // the real open could not write must fail here as it would there.
  if (entries_.contains(path) || folders_.contains(FolderKey(folder))) return Status::OK();
  return wrapped()->CheckWritable(path);
}

Status RunPreview::NewWritableFile(const std::string& path, OpenForWrite mode,
                                   std::unique_ptr<WritableFile>* result) {
  if (IsOwn(path)) return wrapped()->NewWritableFile(path, mode, result);
  result->reset();
  Status s = CheckTarget(path, "打开");
  if (!s.ok()) return s;
  std::shared_ptr<Kept> kept;
  // Appending needs the old bytes in the kept file first: 10 existing bytes plus 5 appended make a
  // kept content of 15. Appending to a missing file starts empty, like any other mode. FileExists
  // also notes the identity before the bytes are copied.
  if (mode == OpenForWrite::kAppend && FileExists(path)) {
    s = KeepCopyOf(path, &kept);
    if (!s.ok()) return s;
    s = wrapped()->NewWritableFile(kept->path(), OpenForWrite::kAppend, result);
  } else {
    s = NewKept(&kept, result);
  }
  if (!s.ok()) return s;
  // Recorded once the writer is open, so an earlier failure leaves the preview unchanged. The
  // assignment releases any previous kept content of this path, which KeepCopyOf has already read
  // by then.
  Touch(path).content = std::move(kept);
  return Status::OK();
}

Status RunPreview::CreateFolder(const std::string& path) {
  if (IsOwn(path)) return wrapped()->CreateFolder(path);
  if (FolderExists(path) || FileExists(path)) return Status::FromErrno("创建文件夹", path, EEXIST);
  const std::string parent = FolderPart(FolderKey(path));
  if (!parent.empty() && !FolderExists(parent)) {
    return Status::FromErrno("创建文件夹", path, ENOENT);
  }
  // The parent had to exist, really or in folders_, to get here, so folder_order_ holds parents
  // before their children and Apply can create them in that order.
  folders_.insert(FolderKey(path));
  folder_order_.push_back(FolderKey(path));
  return Status::OK();
}

Status RunPreview::CopyFile(const std::string& source, const std::string& target) {
  // An adopted target does not pass through: writing into it directly would alter the content kept
  // for another path.
  if (IsOwn(target) && !adopted_.contains(target)) return wrapped()->CopyFile(source, target);
  Status s = CheckTarget(target, "复制");
  if (!s.ok()) {
    // The run keeps a work file whose copy failed, to name it; a preview
    // writes nothing, so there is nothing to keep and it goes at once, before
    // the run could name it as kept.
    if (scratch_.erase(source) > 0) wrapped()->DeleteFile(source);
    return s;
  }
  std::shared_ptr<Kept> kept;
  if (scratch_.contains(source)) {
    // The work file itself becomes the kept content: nothing is copied.
    scratch_.erase(source);
    adopted_.insert(source);
    kept = std::make_shared<Kept>(wrapped(), source);
  } else {
    s = KeepCopyOf(source, &kept);
    if (!s.ok()) return s;
  }
  Touch(target).content = std::move(kept);
  return Status::OK();
}

Status RunPreview::DeleteFile(const std::string& path) {
  // The run deletes its work file once it was put in place: it is kept.
  if (adopted_.contains(path)) return Status::OK();
  if (IsOwn(path)) {
    scratch_.erase(path);
    return wrapped()->DeleteFile(path);
  }
  if (!FileExists(path)) return Status::FromErrno("删除", path, ENOENT);
  // The entry stays, with null content, to hide the real file. If the run itself had created the
  // file, `existed` is false and Files leaves it out.
  Touch(path).content.reset();
  return Status::OK();
}

Status RunPreview::MoveFile(const std::string& source, const std::string& target) {
  if (IsOwn(source) && IsOwn(target) && !adopted_.contains(source)) {
    Status s = wrapped()->MoveFile(source, target);
    // The new name has to take over the scratch mark, or later calls on it outside the data folder
    // would be treated as changes to a user's file.
    if (s.ok() && scratch_.erase(source) > 0) scratch_.insert(target);
    return s;
  }
  if (FileExists(target) || FolderExists(target)) {
    return Status::IOError("移动失败：目标已存在", target);
  }
  std::shared_ptr<Kept> kept;
  if (scratch_.contains(source)) {
    scratch_.erase(source);
    adopted_.insert(source);
    kept = std::make_shared<Kept>(wrapped(), source);
  } else {
    if (!FileExists(source)) return Status::FromErrno("移动", source, ENOENT);
    Status s = KeepCopyOf(source, &kept);
    if (!s.ok()) return s;
  }
  // The source is emptied after its content was copied, since KeepCopyOf reads it through its
  // entry. Moving a to a new b thus lists a as removed and b as created.
  if (!IsOwn(source)) Touch(source).content.reset();
  Touch(target).content = std::move(kept);
  return Status::OK();
}

// Starts from the real listing, or from nothing for a folder that exists in the preview alone,
// then adds and removes names according to the entries.
Status RunPreview::ListFolder(const std::string& folder, std::vector<std::string>* names) {
  const std::string key = FolderKey(folder);
  names->clear();
  if (!folders_.contains(key)) {
    Status s = wrapped()->ListFolder(folder, names);
    if (!s.ok()) return s;
  }
  const std::string prefix = key == "/" ? key : key + "/";
  // Accepts direct children: for prefix "a/", "a/x" matches and "a/b/x" does not, because another
  // slash follows the prefix.
  const auto in_folder = [&prefix](const std::string& path) {
    return path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos;
  };
  for (const auto& [path, entry] : entries_) {
    if (!in_folder(path)) continue;
    const std::string name = path.substr(prefix.size());
    const auto at = std::find(names->begin(), names->end(), name);
    if (entry.content && at == names->end()) names->push_back(name);
    if (!entry.content && at != names->end()) names->erase(at);
  }
  // No search for duplicates is needed against the entries above: CreateFolder refuses a name that
  // already exists as a file or folder.
  for (const std::string& made : folders_) {
    if (in_folder(made)) names->push_back(made.substr(prefix.size()));
  }
  return Status::OK();
}

std::vector<PreviewedFile> RunPreview::Files() {
  std::vector<PreviewedFile> files;
  for (const std::string& path : order_) {
    const Entry& entry = entries_.at(path);
    if (!entry.content && !entry.existed) continue;
    PreviewedFile file;
    file.path = path;
    file.original = entry.original;
    if (entry.existed) file.size_before = entry.original.size;
    if (!entry.content) {
      file.change = PreviewedFile::Change::kRemoved;
      // The removal exists in the preview alone, so the base can still read the original to find
      // its encoding.
      file.kind = DetectRewritableEncoding(path, wrapped());
    } else {
      file.change =
          entry.existed ? PreviewedFile::Change::kRewritten : PreviewedFile::Change::kCreated;
      file.kept_path = entry.content->path();
      wrapped()->GetFileSize(file.kept_path, &file.size_after);
      // An emptied file is still written in its encoding; empty bytes alone
      // would say it is none.
      file.kind = file.size_after == 0 && entry.existed
                      ? DetectRewritableEncoding(path, wrapped())
                      : DetectRewritableEncoding(file.kept_path, wrapped());
    }
    files.push_back(std::move(file));
  }
  return files;
}

// All files are compared before the first change, so one mismatch leaves everything untouched and
// `changed` collects every conflict, not just the first. A file that has vanished counts as
// changed too.
Status RunPreview::Apply(FileSystem* fs, std::vector<std::string>* changed) {
  changed->clear();
  const std::vector<PreviewedFile> files = Files();
  for (const PreviewedFile& file : files) {
    if (file.change == PreviewedFile::Change::kCreated) {
      if (fs->FileExists(file.path) || fs->FolderExists(file.path)) changed->push_back(file.path);
      continue;
    }
    FileIdentity now;
    if (!fs->GetFileIdentity(file.path, &now).ok() || !SameAsRead(now, file.original)) {
      changed->push_back(file.path);
    }
  }
  if (!changed->empty()) {
    return Status::IOError("文件在预览之后有改动，未作处理", changed->front());
  }
  for (const std::string& folder : folder_order_) {
    // A folder that someone made in the meantime serves as well and is not a conflict.
    if (fs->FolderExists(folder)) continue;
    Status s = fs->CreateFolder(folder);
    if (!s.ok()) return s;
  }
  // Copies from the kept files without releasing them; they stay until Discard or destruction.
  // When a step fails, the files handled before it keep their new state, as nothing is rolled back
  // here.
  for (const PreviewedFile& file : files) {
    Status s = file.change == PreviewedFile::Change::kRemoved
                   ? fs->DeleteFile(file.path)
                   : fs->CopyFile(file.kept_path, file.path);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

}  // namespace kelvaro
