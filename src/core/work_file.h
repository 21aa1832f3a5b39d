// WorkFile: where a rewrite is written in full before its target is touched.
// Each one is a fresh file "~tmpXXXXXXXXXX" in GetTempFolder(), created
// exclusively and private to the user, so another user or a second copy of the
// program can neither take nor read it.
//
// While the object lives the file is under a shared flock; a work file under
// no lock belongs to a run that is gone, and the next start removes it
// (recovery.h). One kept because its copy failed is made read-only, the
// mark that it holds content the user was told about and must stay.
#pragma once

#include <memory>
#include <string>

#include "core/status.h"

namespace kelvaro {

class FileSystem;
class WritableFile;

class WorkFile {
 public:
  // Creates the file. On failure *result is null.
  static Status Create(FileSystem* fs, std::unique_ptr<WorkFile>* result);

  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  // Deletes the file unless a failed ReplaceTarget kept it.

  ~WorkFile();

  const std::string& path() const { return path_; }

  // The open file. Taken once; close it before ReplaceTarget.
  std::unique_ptr<WritableFile> TakeWriter() { return std::move(writer_); }

  // Copies the work file over `target` (which keeps its identity) and deletes
  // the work file. When the copy fails the work file, which holds the complete
  // new content, is kept and named by the status's kept_path(), unless the
  // file system already removed it (a preview keeps nothing).
  Status ReplaceTarget(const std::string& target);

 private:
  WorkFile(FileSystem* fs, std::string path, std::unique_ptr<WritableFile> writer);

  FileSystem* fs_;
  std::string path_;
  std::unique_ptr<WritableFile> writer_;
  int hold_ = -1;  // the flock that tells the file is alive
  bool keep_ = false;
};

}  // namespace kelvaro
