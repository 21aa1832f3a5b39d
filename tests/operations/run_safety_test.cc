// A run among other writers of the same files: another run of the program
// rewriting them, an editor saving while the run reads.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/file_hold.h"
#include "core/file_system.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "support/scoped_environment.h"

namespace kelvaro {
namespace {

using testing::OperationRun;
using testing::ScopedEnvironment;
using testing::TempDir;

bool Contains(const std::u16string& text, const std::string& part) {
  return text.find(Utf8ToText(part)) != std::u16string::npos;
}

// Another copy of the program, holding `path` as a run that rewrites it
// does, until the object goes.
class OtherRun {
 public:
  explicit OtherRun(const std::string& path) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(done_), 0);
    child_ = ::fork();
    if (child_ == 0) {
      ::close(done_[1]);  // so that the parent's close ends the read below
      FileIdentity identity;
      std::unique_ptr<FileHold> hold;
      if (!FileSystem::Default()->GetFileIdentity(path, &identity).ok() ||
          !FileHold::TryHold(identity, &hold).ok() || hold == nullptr) {
        ::_exit(1);
      }
      char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      ::read(done_[0], &c, 1);
      ::_exit(0);
    }
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1) << "the other run could not hold the file";
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~OtherRun() {
    ::close(done_[1]);
    ::close(done_[0]);
    ::waitpid(child_, nullptr, 0);
  }

 private:
  pid_t child_ = -1;
  int done_[2] = {-1, -1};
};

// Calls `save` once, right after the run opened `path` for reading for the
// `nth` time (the last opening is the rewrite's own reader; those before it
// only look at the file's start): an editor saving the file while the run
// reads it. Without `save`, it counts the openings.
class SaveDuringRead final : public FileSystemWrapper {
 public:
  SaveDuringRead(std::string path, int nth, std::function<void()> save)
      : FileSystemWrapper(FileSystem::Default()),
        path_(std::move(path)),
        nth_(nth),
        save_(std::move(save)) {}

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    Status s = wrapped()->NewSequentialFile(path, result);
    if (path == path_ && ++opened_ == nth_ && save_) std::exchange(save_, nullptr)();
    return s;
  }

  int opened() const { return opened_; }

 private:
  std::string path_;
  int nth_;
  int opened_ = 0;
  std::function<void()> save_;
};

class RunSafetyTest : public ::testing::Test {
 protected:
  RunSafetyTest() : state_("XDG_STATE_HOME", (run_.dir.path() + "state").c_str()) {}

  OperationRun run_{12, {RunReverse}};
  ScopedEnvironment state_;
};

TEST_F(RunSafetyTest, AFileAnotherRunRewritesRefusesTheRunBeforeAnythingIsTouched) {
  const std::vector<std::string> files = run_.WriteFiles({"a\r\nb\r\n", "c\r\nd\r\n"});
  {
    OtherRun other(files[1]);
    EXPECT_EQ(run_.Run(files), RunOutcome::kRefused);
    ASSERT_EQ(run_.host.messages.size(), 1u);
    EXPECT_TRUE(Contains(run_.host.messages[0].text, "另一个处理正在改写文件"));
    EXPECT_TRUE(Contains(run_.host.messages[0].text, files[1]));
    EXPECT_EQ(TempDir::ReadFile(files[0]), "a\r\nb\r\n");
    EXPECT_EQ(TempDir::ReadFile(files[1]), "c\r\nd\r\n");
  }
  // Once the other run is over, the same run goes through.
  run_.host = {};
  EXPECT_EQ(run_.Run(files), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(files[1]), "d\r\nc\r\n");
}

// Whether the editor writes the file in place or renames a new file over
// it, its save stays, the run stops there and names the file, and the new
// content the run made is kept and named.
TEST_F(RunSafetyTest, AFileSavedWhileTheRunReadsItIsNotOverwritten) {
  struct Case {
    const char* name;
    bool rename;
  };
  for (const Case& c : {Case{"in place", false}, Case{"renamed over", true}}) {
    SCOPED_TRACE(c.name);
    run_.host = {};
    std::vector<std::string> files = run_.WriteFiles({"a\r\nb\r\n", "c\r\nd\r\n"});
    SaveDuringRead count(files[0], 0, nullptr);
    ASSERT_EQ(run_.Run(files, &count), RunOutcome::kCompleted);
    ASSERT_GE(count.opened(), 1);
    run_.host = {};
    files = run_.WriteFiles({"a\r\nb\r\n", "c\r\nd\r\n"});
    SaveDuringRead fs(files[0], count.opened(), [&] {
      if (c.rename) {
        const std::string fresh = run_.dir.WriteFile("save.tmp", "the user's save\r\n");
        ASSERT_EQ(std::rename(fresh.c_str(), files[0].c_str()), 0);
      } else {
        run_.dir.WriteFile("in0.txt", "the user's save\r\n");
      }
    });
    EXPECT_EQ(run_.Run(files, &fs), RunOutcome::kFailed);
    EXPECT_EQ(TempDir::ReadFile(files[0]), "the user's save\r\n");
    EXPECT_EQ(TempDir::ReadFile(files[1]), "c\r\nd\r\n");
    ASSERT_EQ(run_.host.messages.size(), 1u);
    const std::u16string& text = run_.host.messages[0].text;
    EXPECT_TRUE(Contains(text, files[0]));
    EXPECT_TRUE(Contains(text, "被其他程序改动"));
    const std::vector<std::string> kept = run_.WorkFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(Contains(text, kept[0]));
    // Written in place, the save is what the run went on to read.
    EXPECT_EQ(TempDir::ReadFile(kept[0]), c.rename ? "b\r\na\r\n" : "the user's save\r\n");
    std::remove(kept[0].c_str());
  }
}

// What the run itself wrote is no change by someone else: a file listed
// twice is rewritten twice.
TEST_F(RunSafetyTest, AFileListedTwiceIsRewrittenTwice) {
  const std::vector<std::string> files = run_.WriteFiles({"a\r\nb\r\nc"});
  EXPECT_EQ(run_.Run({files[0], files[0], files[0]}), RunOutcome::kCompleted);
  EXPECT_EQ(run_.host.messages, OperationRun::Completed());
  EXPECT_EQ(TempDir::ReadFile(files[0]), "c\r\nb\r\na\r\n");
}

}  // namespace
}  // namespace kelvaro
