// Linked into every test program as an object of its own, so that it runs
// whether or not the program uses anything else of the support library.
//
// Each test program starts with a state folder of its own, made fresh, and
// removes it when it ends: the holds and recovery records of the runs it
// makes, and of the kelvaro-cli it starts, are then neither the user's nor
// those of a test program running beside it. A test that wants a particular
// state folder still sets XDG_STATE_HOME itself. A test program started by
// another one (GoogleTest runs a death test so) is part of its test and
// keeps that one's folder: it ends without removing anything.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

class FreshStateFolder {
 public:
  FreshStateFolder() {
    const char* inherited = std::getenv("XDG_STATE_HOME");
    if (inherited != nullptr && std::string_view(inherited).starts_with(kPrefix)) return;
    std::string name = std::string(kPrefix) + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
      std::perror("FreshStateFolder: mkdtemp");
      std::abort();
    }
    owner_ = ::getpid();
    path_ = name;
    ::setenv("XDG_STATE_HOME", name.c_str(), 1);
  }
  ~FreshStateFolder() {
    // A forked child that exits normally (a death test) gets here too; the
    // folder is its parent's.
    if (path_.empty() || ::getpid() != owner_) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  FreshStateFolder(const FreshStateFolder&) = delete;
  FreshStateFolder& operator=(const FreshStateFolder&) = delete;

 private:
  static constexpr std::string_view kPrefix = "/tmp/kelvaro-state-";
  pid_t owner_ = 0;
  std::string path_;
};

const FreshStateFolder fresh_state_folder;

}  // namespace
