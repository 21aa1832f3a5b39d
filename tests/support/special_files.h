// Files that are not regular files, for the tests of outputs that must be:
// a FIFO, a socket, a folder, a device. Opening a FIFO for writing waits for
// a reader, so a test that names one as an output keeps a FifoWatchdog: if
// the code under test opens the FIFO after all, the watchdog becomes that
// reader after a while, the code goes on, and the test fails instead of
// hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvaro::testing {

// Makes a FIFO or a bound Unix socket at `path`. Aborts on failure.
void MakeFifo(const std::string& path);
void MakeSocket(const std::string& path);

// One of each kind of non-regular file, made in `folder` (which ends with
// "/" and is made here): a FIFO, a link to it, a folder and a socket there,
// and the device /dev/null.
struct SpecialFile {
  const char* kind;
  std::string path;
};
std::vector<SpecialFile> MakeSpecialFiles(const std::string& folder);

// True while `path` is the kind of special file it was made as.
bool IsStillSpecial(const SpecialFile& file);

class FifoWatchdog {
 public:
  // Watches the FIFO at `path`: after `patience` it opens it for reading and
  // drains it, which lets a writer waiting on it go on.
  explicit FifoWatchdog(std::string path,
                        std::chrono::milliseconds patience = std::chrono::seconds(10));
  ~FifoWatchdog();
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;

  // Call once the code under test has returned: stops watching, and tells
  // whether it returned within the patience, without the watchdog's help.
  bool InTime();

 private:
  void Watch();

  std::string path_;
  std::chrono::milliseconds patience_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool stepped_in_ = false;
  std::thread thread_;
};

}  // namespace kelvaro::testing
