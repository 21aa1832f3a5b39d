// The shared file loop: which ending each outcome of a file makes, and the
// order of the hourglass, the caller's ending hook and the message.

#include "operations/file_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/status.h"
#include "operations/run_progress.h"
#include "operations/skipped_files.h"
#include "operations/text_paths.h"
#include "support/fake_ports.h"
#include "support/temp_dir.h"

namespace kelvaro {
namespace {

using testing::FakeHost;
using testing::FakeSettings;
using testing::TempDir;

// Every hourglass change and message in one sequence, with the steps of the
// loop's caller between them.
class RecordingHost : public FakeHost {
 public:
  // The base call keeps the host's own busy flag current, which the test reads after the loop; the
  // log entry adds the place of the change among the other steps.
  void SetBusy(bool on) override {
    FakeHost::SetBusy(on);
    log.push_back(on ? "busy on" : "busy off");
  }
  // The log holds only the place of a message. Its text stays in the base's list, where the test
  // looks for the path it names.
  void ShowMessage(std::u16string_view text, MessageIcon icon) override {
    FakeHost::ShowMessage(text, icon);
    log.push_back("message");
  }
  std::vector<std::string> log;
};

// As an index to fail or refuse at, -1 equals no file's index, since those count from 0.
constexpr int kNever = -1;

// The switch has no default, so a value outside the four falls through to "?", which no expected
// log holds and which therefore fails the case.
const char* EndingName(OperationResult ending) {
  switch (ending) {
    case OperationResult::kRefused:
      return "refused";
    case OperationResult::kCompleted:
      return "completed";
    case OperationResult::kFailed:
      return "failed";
    case OperationResult::kStopped:
      return "stopped";
  }
  return "?";
}

// The cases fill this by position, so the order of the fields counts: the two bools, or the two
// indexes, could change places and still compile, and a case would then test something else.
struct LoopCase {
  const char* name;
  bool busy;
  bool prepare_fails;
  std::size_t stop_before_file;  // past the end: no stop
  // Index of the file whose step returns an error. The step tests refuse_at first, so with both at
  // the same index the file would be refused.
  int fail_at;
  int refuse_at;
  OperationResult result;
  std::vector<std::string> log;
};

class FileLoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(FileLoopTest, EndsAsItsFilesCameOut) {
  const LoopCase& c = GetParam();
  // Files that are there: a missing one is never handed to the step.
  TempDir dir;
  // Two files are enough to tell a loop that ended early from one that went on: after a failure,
  // refusal or stop at the first, "b.txt" must be absent from the log.
  const std::vector<std::string> files = {dir.WriteFile("a.txt", "a"), dir.WriteFile("b.txt", "b")};
  FakeSettings settings;
  RecordingHost host;
  host.stop_before_file = c.stop_before_file;
  // The run gets this string through its context and a stop rewrites it, so it must outlive the
  // loop. It starts as the usual text because every other ending is expected to leave it as it is.
  std::u16string completion = u"处理完成！";
  RunProgress progress(host, files, FileSystem::Default());
  SkippedFiles skipped;
  RunContext run{files, settings, host, FileSystem::Default(), completion, progress, skipped};

  FileLoop loop;
  loop.busy = c.busy;
  // Without this hook the loop goes straight to the files. With it, "prepare" is logged after
  // "busy on", and its error must end the run before any file name is logged.
  if (c.prepare_fails) {
    loop.before_first = [&host] {
      host.log.push_back("prepare");
      return Status::IOError("无法创建", "/work/run.db");
    };
  }
  // Logged from inside the hook, so the expected lists pin it after the last file but before "busy
  // off" and the message.
  loop.before_ending = [&host](OperationResult ending) {
    host.log.push_back(std::string("ending ") + EndingName(ending));
  };
  const OperationResult result =
      ForEachListedFile(run, loop, [&](const std::string& path, std::size_t index) -> FileStep {
        // Cuts the temporary folder's path, which ends in its separator, so that the log reads
        // "a.txt" wherever the folder lies.
        host.log.push_back(path.substr(dir.path().size()));
        if (static_cast<int>(index) == c.refuse_at) return FileStep::Refused();
        // A failure of a work file is told as one of the listed file.
        if (static_cast<int>(index) == c.fail_at) return Status::IOError("写入失败", "/work/tmp");
        return Status::OK();
      });

  // The result alone would not show a wrong order; the log comparison does. For a failure it asks
  // for "busy off" before "message", so the hourglass is gone when the message shows.
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(host.log, c.log);
  EXPECT_FALSE(host.busy);
  if (c.result == OperationResult::kFailed) {
    ASSERT_EQ(host.messages.size(), 1u);
    // A failed preparation keeps the path in its own error, while a failed step is told under the
    // listed file, not "/work/tmp". files[0] is right because the one case with a failing step
    // fails at index 0; a case failing at 1 would need files[1].
    const std::string named = c.prepare_fails ? "/work/run.db" : files[0];
    EXPECT_NE(host.messages[0].text.find(Utf8ToText(named)), std::u16string::npos);
  }
  // The counts belong to a stop before index 1 of two files: one done, one left. A case stopping
  // elsewhere would need other numbers here.
  if (c.result == OperationResult::kStopped) {
    EXPECT_EQ(completion, u"处理已停止：已处理完 1 个文件，其余 1 个文件未作改动。");
  } else {
    EXPECT_EQ(completion, u"处理完成！");
  }
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Endings, FileLoopTest,
    ::testing::Values(LoopCase{"EveryFileDone",
                               true,
                               false,
                               99,
                               kNever,
                               kNever,
                               OperationResult::kCompleted,
                               {"busy on", "a.txt", "b.txt", "ending completed",
                                "busy off"}},
                      LoopCase{"WithoutHourglass",
                               false,
                               false,
                               99,
                               kNever,
                               kNever,
                               OperationResult::kCompleted,
                               {"a.txt", "b.txt", "ending completed"}},
                      LoopCase{"StopBeforeTheSecondFile",
                               true,
                               false,
                               1,
                               kNever,
                               kNever,
                               OperationResult::kStopped,
                               {"busy on", "a.txt", "ending stopped", "busy off"}},
                      LoopCase{"FailureStopsAtTheFirstFile",
                               true,
                               false,
                               99,
                               0,
                               kNever,
                               OperationResult::kFailed,
                               {"busy on", "a.txt", "ending failed", "busy off", "message"}},
                      LoopCase{"RefusalStopsAtTheFirstFile",
                               true,
                               false,
                               99,
                               kNever,
                               0,
                               OperationResult::kRefused,
                               {"busy on", "a.txt", "ending refused", "busy off"}},
                      LoopCase{"RefusalWithoutHourglassLeavesItAlone",
                               false,
                               false,
                               99,
                               kNever,
                               0,
                               OperationResult::kRefused,
                               {"a.txt", "ending refused"}},
                      LoopCase{"FailedPreparationTouchesNoFile",
                               true,
                               true,
                               99,
                               kNever,
                               kNever,
                               OperationResult::kFailed,
                               {"busy on", "prepare", "ending failed", "busy off", "message"}}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

// The path for None applies to empty files only: a binary file, also of kind None, is left alone
// under this table.
constexpr TextPaths kLinesIfEmpty = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kWholeText,
    .utf8_bom = TextPath::kWholeText,
    .utf16_le = TextPath::kLines,
    .utf16_be = TextPath::kLeaveAlone,
    .none = TextPath::kLines,
    .none_files = NoneFiles::kEmpty,
};
// Differs from the table above only in its None entries: here a file of kind None takes the
// whole-text path if it is there, empty or not.
constexpr TextPaths kWholeIfPresent = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kWholeText,
    .utf8_bom = TextPath::kWholeText,
    .utf16_le = TextPath::kLines,
    .utf16_be = TextPath::kLeaveAlone,
    .none = TextPath::kWholeText,
    .none_files = NoneFiles::kPresent,
};

struct NoneCase {
  const char* name;
  const char* file;  // null: no file there
  // Not used when file is null, as nothing is written then.
  std::string bytes;
  TextPath if_empty;
  TextPath if_present;
};

class ChooseTextPathTest : public ::testing::TestWithParam<NoneCase> {};

// Both tables are asked about the same path, so a difference between the two answers comes from
// the rule and not from the file.
TEST_P(ChooseTextPathTest, TakesANoneFileOnlyWhenItsRuleSaysSo) {
  const NoneCase& c = GetParam();
  TempDir dir;
  const std::string path = c.file ? dir.WriteFile(c.file, c.bytes) : dir.path() + "gone.txt";
  FileSystem* fs = FileSystem::Default();
  const PathChoice empty_rule = ChooseTextPath(fs, path, kLinesIfEmpty);
  EXPECT_EQ(empty_rule.path, c.if_empty);
  // The kind is None in all three cases, the vanished file included, so the kind alone cannot tell
  // a caller whether to touch the file; the path does.
  EXPECT_EQ(empty_rule.kind, TextEncodingKind::None);
  EXPECT_EQ(ChooseTextPath(fs, path, kWholeIfPresent).path, c.if_present);
}

// The binary bytes are given with their length, 5, because a string made from the bare literal
// would end at the first NUL and hold just "a".
INSTANTIATE_TEST_SUITE_P(
    NoneFiles, ChooseTextPathTest,
    ::testing::Values(NoneCase{"Empty", "empty.txt", "", TextPath::kLines, TextPath::kWholeText},
                      NoneCase{"Binary", "binary.dat", std::string("a\0\0\0b", 5),
                               TextPath::kLeaveAlone, TextPath::kWholeText},
                      NoneCase{"Vanished", nullptr, "", TextPath::kLeaveAlone,
                               TextPath::kLeaveAlone}),
    [](const ::testing::TestParamInfo<NoneCase>& info) { return info.param.name; });

TEST(ChooseTextPathKindTest, ATextKindTakesItsOwnPath) {
  TempDir dir;
  FileSystem* fs = FileSystem::Default();
  // The table gives UTF-8 the same path with and without a mark, so only the check of the kind
  // shows that the mark was seen.
  const PathChoice bom =
      ChooseTextPath(fs, dir.WriteFile("bom.txt", "\xEF\xBB\xBFx"), kLinesIfEmpty);
  EXPECT_EQ(bom.path, TextPath::kWholeText);
  EXPECT_EQ(bom.kind, TextEncodingKind::Utf8Bom);
  // The kind is reported even where the table says to leave the file alone.
  const PathChoice be = ChooseTextPath(fs, dir.WriteFile("be.txt", "\xFE\xFF\0x"), kLinesIfEmpty);
  EXPECT_EQ(be.path, TextPath::kLeaveAlone);
  EXPECT_EQ(be.kind, TextEncodingKind::Utf16Be);
}

}  // namespace
}  // namespace kelvaro
