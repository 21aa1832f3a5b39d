#include "operations/run_progress.h"

#include <algorithm>
#include <utility>

#include "core/file_system.h"

namespace kelvaro {
namespace {

// Within a file the bar moves this often at most: often enough to look
// alive, rarely enough that the window's repaint costs nothing.
constexpr std::chrono::milliseconds kShowInterval{100};

std::u16string GroupedDigits(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::u16string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += u',';
    text += static_cast<char16_t>(digits[i]);
  }
  return text;
}

}  // namespace

std::u16string CheckingCaption(const RunProgressState& progress) {
  return u"正在检查文件 " + GroupedDigits(progress.files_done) + u" / " +
         GroupedDigits(progress.file_count);
}

class RunProgress::CountingFile final : public SequentialFile {
 public:
  CountingFile(RunProgress* progress, std::string path, std::unique_ptr<SequentialFile> base)
      : progress_(progress), path_(std::move(path)), base_(std::move(base)) {}

  Status Read(std::size_t n, char* scratch, std::size_t* got) override {
    Status s = base_->Read(n, scratch, got);
    if (s.ok()) {
      read_ += *got;
      progress_->ReadUpTo(path_, read_);
    }
    return s;
  }

  // A file read from its end counts what was read so far, wherever it lay.
  Status ReadAt(std::uint64_t offset, std::size_t n, char* scratch, std::size_t* got) override {
    Status s = base_->ReadAt(offset, n, scratch, got);
    if (s.ok()) {
      read_ += *got;
      progress_->ReadUpTo(path_, read_);
    }
    return s;
  }
  Status Size(std::uint64_t* size) override { return base_->Size(size); }

 private:
  RunProgress* progress_;
  std::string path_;
  std::unique_ptr<SequentialFile> base_;
  std::uint64_t read_ = 0;
};

// Reads of the current file are counted.
class RunProgress::CountingFileSystem final : public FileSystemWrapper {
 public:
  CountingFileSystem(RunProgress* progress, FileSystem* target)
      : FileSystemWrapper(target), progress_(progress) {}

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    Status s = wrapped()->NewSequentialFile(path, result);
    if (s.ok() && progress_->IsCurrent(path)) {
      *result = std::make_unique<CountingFile>(progress_, path, std::move(*result));
    }
    return s;
  }
  Status ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                std::string* bytes) override {
    Status s = wrapped()->ReadAt(path, offset, n, bytes);
    if (s.ok() && progress_->IsCurrent(path)) progress_->ReadUpTo(path, offset + bytes->size());
    return s;
  }
  Status NewUnnamedFile(const std::string& path, std::unique_ptr<WritableFile>* result) override {
    return wrapped()->NewUnnamedFile(path, result);
  }

 private:
  RunProgress* progress_;
};

RunProgress::RunProgress(Host& host, const std::vector<std::string>& files, FileSystem* fs)
    : host_(host), files_(files), fs_(std::make_unique<CountingFileSystem>(this, fs)) {
  state_.file_count = files.size();
}

RunProgress::~RunProgress() = default;

FileSystem* RunProgress::file_system() { return fs_.get(); }

bool RunProgress::IsCurrent(const std::string& path) const { return path == state_.file; }

void RunProgress::Start() {
  state_.file = files_.empty() ? std::string() : files_.front();
  Show();
}

bool RunProgress::BeginFile(std::size_t index) {
  state_.files_done = index;
  state_.file_share = 0;
  state_.file = index < files_.size() ? files_[index] : std::string();
  size_known_ = false;
  current_size_ = 0;
  Show();
  return !host_.StopRequested();
}

void RunProgress::Complete() {
  state_.files_done = state_.file_count;
  state_.file_share = 0;
  Show();
}

void RunProgress::ReadUpTo(const std::string& path, std::uint64_t end) {
  // A file opened while it was current may still be read after the run
  // went on to the next.
  if (!IsCurrent(path)) return;
  if (!size_known_) {
    size_known_ = true;
    if (!fs_->GetFileSize(path, &current_size_).ok()) current_size_ = 0;
  }
  if (current_size_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_shown_ < kShowInterval) return;
  state_.file_share = std::min(1.0, static_cast<double>(end) / static_cast<double>(current_size_));
  Show();
}

void RunProgress::Show() {
  last_shown_ = std::chrono::steady_clock::now();
  host_.ShowProgress(state_);
}

ListChecks::ListChecks(Host& host, std::size_t file_count) : host_(host) {
  state_.file_count = file_count;
  state_.checking = true;
}

bool ListChecks::Check(std::size_t index, const std::string& path) {
  const auto now = std::chrono::steady_clock::now();
  if (!shown_ || now - last_shown_ >= kShowInterval) {
    shown_ = true;
    last_shown_ = now;
    state_.files_done = index;
    state_.file = path;
    host_.ShowProgress(state_);
  }
  return !host_.StopRequested();
}

}  // namespace kelvaro
