// A file system on which a file can be classified but not read: opening a
// file for sequential reading fails when its path contains a fragment, while
// the reads of the encoding detector still succeed.
#pragma once

#include <cerrno>
#include <memory>
#include <string>

#include "core/file_system.h"
#include "core/status.h"
#include "support/faulty_file_system.h"

namespace kelvaro::testing {

class FailingSequentialReads : public FaultyFileSystem {
 public:
  explicit FailingSequentialReads(std::string fragment) : fragment_(std::move(fragment)) {}
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    if (path.find(fragment_) != std::string::npos) {
      result->reset();
      return Status::FromErrno("读取", path, EIO);
    }
    return FaultyFileSystem::NewSequentialFile(path, result);
  }

 private:
  std::string fragment_;
};

}  // namespace kelvaro::testing
