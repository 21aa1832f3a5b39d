#include "core/new_output.h"

#include <string_view>
#include <utility>

#include "core/file_system.h"
#include "core/work_file.h"

namespace kelvaro {
namespace {

// The unnamed file as its writer sees it: closing it names nothing, so a
// writer that closes on its way out of a failed or stopped run (LineWriter)
// puts no partial output in place. The unnamed file buffers nothing, so
// every byte is in by the time Close is called.
class WriterOfUnnamed final : public WritableFile {
 public:
  explicit WriterOfUnnamed(WritableFile* file) : file_(file) {}
  Status Append(std::string_view data) override { return file_->Append(data); }
  Status Close() override { return Status::OK(); }

 private:
  WritableFile* file_;
};

}  // namespace

Status NewOutput::Create(FileSystem* fs, const std::string& target,
                         std::unique_ptr<NewOutput>* result) {
  result->reset();
  std::unique_ptr<WritableFile> unnamed;
  // Looked at by name, not opened: a FIFO at the target must not block.
  if (!target.empty() && !fs->FileExists(target) && !fs->FolderExists(target)) {
    Status s = fs->NewUnnamedFile(target, &unnamed);
    if (!s.ok()) return s;
  }
  std::unique_ptr<WorkFile> work;
  if (unnamed == nullptr) {
    Status s = WorkFile::Create(fs, &work);
    if (!s.ok()) return s;
  }
  result->reset(new NewOutput(target, std::move(unnamed), std::move(work)));
  return Status::OK();
}

NewOutput::NewOutput(std::string target, std::unique_ptr<WritableFile> unnamed,
                     std::unique_ptr<WorkFile> work)
    : target_(std::move(target)), unnamed_(std::move(unnamed)), work_(std::move(work)) {}

NewOutput::~NewOutput() = default;

std::unique_ptr<WritableFile> NewOutput::TakeWriter() {
  if (work_ != nullptr) return work_->TakeWriter();
  return std::make_unique<WriterOfUnnamed>(unnamed_.get());
}

const std::string& NewOutput::path() const { return work_ != nullptr ? work_->path() : target_; }

Status NewOutput::Finish(const std::string& target) {
  if (work_ != nullptr) return work_->ReplaceTarget(target);
  Status s = unnamed_->Close();
  unnamed_.reset();
  return s;
}

}  // namespace kelvaro
