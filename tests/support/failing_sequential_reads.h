// A file system on which a file can be classified but not read: opening a
// file for sequential reading fails when its path contains a fragment, while
// the reads of the encoding detector still succeed.
#pragma once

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
      return Status::IOError("read: Input/output error", path);
    }
    return FaultyFileSystem::NewSequentialFile(path, result);
  }

 private:
  std::string fragment_;
};

}  // namespace kelvaro::testing
