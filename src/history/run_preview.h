// RunPreview: the file system of a run that is only looked at. Every call
// that would change one of the user's files (the copy of a work file over a
// listed file, a new output, an append, a move, a delete, a new folder) is
// kept aside instead: the new content stays in a work file of the temp
// folder, and later reads of that path by the same run see it, so the run
// goes exactly as it would, with the same checks, messages and order, and
// nothing of the user's is written.
//
// The run's own scratch (files made by NewUniqueFile) and whatever lies in
// the program's data folder pass through. A kept file is a work file under
// a shared flock for as long as the preview lives: a preview that is killed
// leaves only work files that the next start removes (core/recovery.h).
// A work file whose copy the preview refuses goes at once, so the run's
// failure names no kept file: a dry run writes nothing, so keeps nothing.
//
// Apply() later puts what was kept in place with the file system it is
// given (a run's backup and change guard, so undo takes it back), unless a
// file is no longer what the preview read; destroying the preview discards
// what it kept.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/file_system.h"
#include "core/text_encoding.h"

namespace kelvaro {

// One file the previewed run would change.
struct PreviewedFile {
  enum class Change {
    kRewritten,  // it is there and would get the kept content
    kCreated,    // it is not there and would be made with the kept content
    kRemoved,    // it is there and would be deleted
  };
  std::string path;
  Change change = Change::kRewritten;
  // The file as the run first looked at it: what the kept content was
  // computed from. Only for a file that is there.
  FileIdentity original;
  // The new content, a work file; empty for a removed file.
  std::string kept_path;
  std::uint64_t size_before = 0;
  std::uint64_t size_after = 0;
  // The encoding the file is written in: the kept content's; the
  // original's for a removed file and for one the run empties.
  TextEncodingKind kind = TextEncodingKind::None;
};

class LineSource;
struct ChangeCounts;

// The lines of the two sides of `file` (core/line_diff.h): the original and
// the kept content, an empty side for a created or removed file. `readable`:
// decoded into UTF-8 as each side's kind, for reading; otherwise the bytes,
// which is what a patch holds.
Status OpenPreviewedLines(FileSystem* fs, const PreviewedFile& file, bool readable,
                          std::unique_ptr<LineSource>* old_lines,
                          std::unique_ptr<LineSource>* new_lines);

// The lines removed, added and changed in `file`. The lines are those of the
// text: a UTF-16 file is decoded first, since its LF bytes are no line ends.
Status CountPreviewedChanges(FileSystem* fs, const PreviewedFile& file, ChangeCounts* counts);

class RunPreview final : public FileSystemWrapper {
 public:
  // `base` must outlive the preview. `data_folder` is the program's own
  // folder, whose files pass through; it may be empty.
  RunPreview(FileSystem* base, std::string data_folder);
  // Deletes every kept file.
  ~RunPreview() override;

  RunPreview(const RunPreview&) = delete;
  RunPreview& operator=(const RunPreview&) = delete;

  // What the run would change, in the order it first changed each file. A
  // file the run made and removed again is not listed.
  std::vector<PreviewedFile> Files();
  // The folders the run would make, parents first.
  const std::vector<std::string>& folders() const { return folder_order_; }

  // Puts the kept contents in place through `fs`: first every listed file is
  // compared with what the preview read (its identity; a file to be created
  // must still be missing), and when one differs nothing is done and the
  // status names it, `changed` receiving every such file. Then the folders
  // are made and each file is copied over (the crash-safe copy of `fs`),
  // created or deleted in order; a failure stops there, naming the file.
  Status Apply(FileSystem* fs, std::vector<std::string>* changed);

  // Deletes the kept files; the preview then lists nothing.
  void Discard();

  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  Status GetFileSize(const std::string& path, std::uint64_t* size) override;
  Status GetFileIdentity(const std::string& path, FileIdentity* identity) override;
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override;
  Status ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                std::string* bytes) override;
  Status NewWritableFile(const std::string& path, OpenForWrite mode,
                         std::unique_ptr<WritableFile>* result) override;
  Status NewUniqueFile(const std::string& folder, const std::string& prefix, std::string* path,
                       std::unique_ptr<WritableFile>* result) override;
  Status CreateFolder(const std::string& path) override;
  Status CopyFile(const std::string& source, const std::string& target) override;
  Status DeleteFile(const std::string& path) override;
  Status MoveFile(const std::string& source, const std::string& target) override;
  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override;

 private:
  class Kept;
  // What the run made of a path it changed.
  struct Entry {
    std::shared_ptr<Kept> content;  // null: the path would be gone
    bool existed = false;
    FileIdentity original;
  };

  bool IsOwn(const std::string& path) const;
  // The entry of `path`, made when the run changes it for the first time.
  Entry& Touch(const std::string& path);
  // Remembers `path` as it is before the run changes it.
  void Look(const std::string& path);
  // The refusal the kernel's copy or open would give for a target that is a
  // folder or no regular file, whose folder is missing, or that this user
  // may not write; OK otherwise.
  Status CheckTarget(const std::string& path, std::string_view action);
  // A new kept file holding what `source` holds now, as the run sees it.
  Status KeepCopyOf(const std::string& source, std::shared_ptr<Kept>* kept);
  Status NewKept(std::shared_ptr<Kept>* kept, std::unique_ptr<WritableFile>* writer);

  std::string data_folder_;
  std::map<std::string, Entry> entries_;
  std::vector<std::string> order_;
  std::set<std::string> folders_;
  std::vector<std::string> folder_order_;
  std::unordered_map<std::string, FileIdentity> looked_;
  std::unordered_set<std::string> scratch_;
  // Work files of the run that became kept content: their own deletion by
  // the run is ignored.
  std::unordered_set<std::string> adopted_;
};

}  // namespace kelvaro
