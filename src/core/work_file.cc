#include "core/work_file.h"

#include "core/file_system.h"
#include "core/path_helpers.h"

namespace kelvaro {

Status WorkFile::Create(FileSystem* fs, std::unique_ptr<WorkFile>* result) {
  result->reset();
  std::string path;
  std::unique_ptr<WritableFile> writer;
  Status s = fs->NewUniqueFile(GetTempFolder(), "~tmp", &path, &writer);
  if (!s.ok()) return s;
  result->reset(new WorkFile(fs, std::move(path), std::move(writer)));
  return Status::OK();
}

WorkFile::WorkFile(FileSystem* fs, std::string path, std::unique_ptr<WritableFile> writer)
    : fs_(fs), path_(std::move(path)), writer_(std::move(writer)) {}

WorkFile::~WorkFile() {
  writer_.reset();
  if (!keep_) fs_->DeleteFile(path_);
}

Status WorkFile::ReplaceTarget(const std::string& target) {
  if (writer_) {
    Status s = writer_->Close();
    writer_.reset();
    if (!s.ok()) return s;
  }
  Status s = fs_->CopyFile(path_, target);
  if (!s.ok()) {
    keep_ = true;
    return s.WithKeptPath(path_);
  }
  return Status::OK();
}

}  // namespace kelvaro
