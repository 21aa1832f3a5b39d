// RunProgress: what the user sees of a run under way, and where it may stop.
// The driver makes one per run. Operations announce each listed file before
// they start on it; that is also the one place a run stops at the user's
// request, so a stop never leaves a file half-written. Within a file, the
// share of its bytes read is measured on the file system the operations are
// given, so streaming operations show it without knowing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "operations/host.h"

namespace kelvaro {

class FileSystem;

class RunProgress {
 public:
  // `files` and `fs` must outlive the progress.
  RunProgress(Host& host, const std::vector<std::string>& files, FileSystem* fs);
  ~RunProgress();

  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // `fs`, with the reads of the current file counted toward its share.
  FileSystem* file_system();

  // Once the list is checked, before the operation: shows the run at its
  // first file, none done, so that a refusal by the operation does not
  // stand beside the count of the checks.
  void Start();

  // Before the operation starts on files[index]: shows it as the current
  // file. False once a stop was asked for;
  // the operation then leaves that file and every later one untouched.
  bool BeginFile(std::size_t index);

  // Every file is done: shows the run at its end, all files finished, so that
  // the completion message stands beside a full bar. current_file() stays.
  void Complete();

  // The files finished before the stop: the index given to the BeginFile
  // that answered false.
  std::size_t files_done() const { return state_.files_done; }

  // The file given to the last BeginFile: the one the run is on, or was on
  // when it ended. Empty before the first.
  const std::string& current_file() const { return state_.file; }

 private:
  class CountingFileSystem;
  class CountingFile;

  bool IsCurrent(const std::string& path) const;
  // A read of the current file reached `end` bytes into it.
  void ReadUpTo(const std::string& path, std::uint64_t end);
  void Show();

  Host& host_;
  const std::vector<std::string>& files_;
  std::unique_ptr<CountingFileSystem> fs_;
  RunProgressState state_;
  // The size of the current file, learnt at its first read; 0 unknown.
  std::uint64_t current_size_ = 0;
  bool size_known_ = false;
  std::chrono::steady_clock::time_point last_shown_;
};

// "正在检查文件 12,345 / 50,000" for a `checking` state: the files checked
// of those listed, digits grouped by thousands.
std::u16string CheckingCaption(const RunProgressState& progress);

// What the user sees of a run while it goes over its list before it starts
// on any file, and where it may stop then. A list of many files takes
// seconds to check; the window must answer all the same.
class ListChecks {
 public:
  ListChecks(Host& host, std::size_t file_count);

  ListChecks(const ListChecks&) = delete;
  ListChecks& operator=(const ListChecks&) = delete;

  // Before the check of the listed file `index`, at `path`: shows how far
  // the checks have got, at the first call and then a few times a second.
  // False once a stop was asked for: the run then ends with nothing
  // written or changed.
  bool Check(std::size_t index, const std::string& path);

 private:
  Host& host_;
  RunProgressState state_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_shown_;
};

}  // namespace kelvaro
