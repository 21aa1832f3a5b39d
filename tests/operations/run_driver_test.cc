#include "operations/run_driver.h"

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "core/status.h"
#include "support/fake_ports.h"
#include "support/temp_dir.h"

namespace kelvaro {
namespace {

using testing::FakeHost;
using testing::FakeSettings;
using testing::ShownMessage;
using testing::TempDir;

// What the fake operations saw, for the assertions.
struct Seen {
  std::vector<std::string> files;
  bool button_enabled_during_run = true;
  int after_completion_calls = 0;
  std::size_t messages_before_after_completion = 0;
};
Seen seen;

OperationResult Complete(RunContext& run) {
  seen.files = run.files;
  seen.button_enabled_during_run = run.settings.Enabled("CmdDo");
  run.completion_message = u"统计完成！";
  return OperationResult::kCompleted;
}
void AfterCompletion(RunContext& run) {
  ++seen.after_completion_calls;
  seen.messages_before_after_completion = static_cast<FakeHost&>(run.host).messages.size();
}
OperationResult Refuse(RunContext& run) {
  run.host.ShowMessage(u"refused", MessageIcon::kQuestion);
  return OperationResult::kRefused;
}
OperationResult Fail(RunContext& run) {
  run.host.SetBusy(true);
  return ReportFailure(run, Status::IOError("write: No space left on device", "/x/y"));
}

OperationTable Table() {
  OperationTable table{};
  table[10] = {Complete, AfterCompletion};
  table[3] = {Refuse};
  table[4] = {Fail};
  return table;
}

class RunDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { seen = Seen(); }
  RunOutcome Run(const std::vector<std::string>& files) {
    return RunBatch(files, settings, host, FileSystem::Default(), Table());
  }
  FakeSettings settings;
  FakeHost host;
};

TEST_F(RunDriverTest, EmptyListIsRefusedBeforeAnything) {
  settings.SelectOperation(10);
  EXPECT_EQ(Run({}), RunOutcome::kEmptyList);
  EXPECT_EQ(host.messages,
            (std::vector<ShownMessage>{{u"没有需要处理的文件！", MessageIcon::kInformation}}));
  EXPECT_TRUE(settings.Enabled("CmdDo"));
  EXPECT_TRUE(seen.files.empty());
}

TEST_F(RunDriverTest, CompletedRunShowsItsMessageThenAfterCompletion) {
  settings.SelectOperation(10);
  EXPECT_EQ(Run({"/a", "/b"}), RunOutcome::kCompleted);
  EXPECT_EQ(seen.files, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_FALSE(seen.button_enabled_during_run);
  EXPECT_TRUE(settings.Enabled("CmdDo"));
  EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{u"统计完成！", MessageIcon::kInformation}}));
  EXPECT_EQ(seen.after_completion_calls, 1);
  EXPECT_EQ(seen.messages_before_after_completion, 1u);
}

TEST_F(RunDriverTest, NothingSelectedStillCompletes) {
  EXPECT_EQ(Run({"/a"}), RunOutcome::kCompleted);
  EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{u"处理完成！", MessageIcon::kInformation}}));
}

TEST_F(RunDriverTest, RefusedAndFailedRunsShowNoCompletion) {
  settings.SelectOperation(3);
  EXPECT_EQ(Run({"/a"}), RunOutcome::kRefused);
  EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{u"refused", MessageIcon::kQuestion}}));
  EXPECT_TRUE(settings.Enabled("CmdDo"));

  host.messages.clear();
  settings.SelectOperation(4);
  EXPECT_EQ(Run({"/a"}), RunOutcome::kFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find(u"/x/y"), std::u16string::npos);
  EXPECT_FALSE(host.busy);
  EXPECT_TRUE(settings.Enabled("CmdDo"));
}

TEST_F(RunDriverTest, FirstSelectedOperationWinsAndUnbuiltOnesAreNotRun) {
  settings.SelectOperation(7);
  EXPECT_EQ(Run({"/a"}), RunOutcome::kNotAvailable);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(settings.Enabled("CmdDo"));
}

TEST(ResolveFileList, QuestionMarksNameTheFirstMatch) {
  TempDir dir;
  dir.WriteFile("caf\xC3\xA9.txt", "x");
  dir.WriteFile("plain.txt", "x");
  std::vector<std::string> resolved =
      ResolveFileList({dir.path() + "caf?.txt", dir.path() + "plain.txt", dir.path() + "zz?.txt",
                       dir.path() + "no?dir/a.txt"},
                      FileSystem::Default());
  EXPECT_EQ(resolved,
            (std::vector<std::string>{dir.path() + "caf\xC3\xA9.txt", dir.path() + "plain.txt",
                                      dir.path(), dir.path() + "no?dir/"}));
}

TEST(FailureMessage, NamesTheFileAndTheKeptWorkFile) {
  Status s = Status::IOError("copy: Input/output error", "/data/a.txt");
  s.WithKeptPath("/tmp/~tmpabc");
  std::u16string text = FailureMessage(s);
  EXPECT_NE(text.find(u"/data/a.txt"), std::u16string::npos);
  EXPECT_NE(text.find(u"/tmp/~tmpabc"), std::u16string::npos);
}

}  // namespace
}  // namespace kelvaro
