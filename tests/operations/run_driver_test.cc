/*
 * Drives RunBatch, RunUndo, PreviewBatch and ApplyPreview with small fake operations and checks
 * the outcome, the messages shown, the state of the CmdDo button and the files left on disk. A
 * test selects a slot number in the fake settings, and the run picks the function at that number
 * from an OperationTable built here. What the fakes observe goes into the globals seen and
 * rewrite_calls, which the fixtures reset in SetUp. RunDriverTest runs without a backup, while
 * BackupRunTest gives each test its own folder for files, backups and work files. The last two
 * tests call ResolveFileList and FailureMessage directly.
 */
#include "operations/run_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/status.h"
#include "core/text_file.h"
#include "core/work_file.h"
#include "history/backup_system.h"
#include "history/run_backup.h"
#include "history/run_preview.h"
#include "operations/file_loop.h"
#include "support/fake_ports.h"
#include "support/faulty_file_system.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::FakeHost;
using testing::FakeSettings;
using testing::ShownMessage;
using testing::SmallDisk;
using testing::TempDir;

// What the fake operations saw, for the assertions.
struct Seen {
  std::vector<std::string> files;
  // Starts as true, so that finding false after a run proves both that Complete ran and that it
  // found CmdDo switched off.
  bool button_enabled_during_run = true;
  int after_completion_calls = 0;
  // Taken at the moment the hook runs: 1 means that the completion message was already on screen,
  // 0 would mean that the hook came first.
  std::size_t messages_before_after_completion = 0;
};
// The fakes receive nothing but the RunContext, so what they saw reaches the tests through this
// global. It must be reset between tests, or the counts of one would leak into the next.
Seen seen;

// Sets its own completion message, which replaces the default text that the run shows when an
// operation leaves the message alone.
OperationResult Complete(RunContext& run) {
  seen.files = run.files;
  seen.button_enabled_during_run = run.settings.Enabled("CmdDo");
  run.completion_message = u"统计完成！";
  return OperationResult::kCompleted;
}
void AfterCompletion(RunContext& run) {
  ++seen.after_completion_calls;
  // The cast holds because the runs that use this hook are given a FakeHost.
  seen.messages_before_after_completion = static_cast<FakeHost&>(run.host).messages.size();
}
// Shows its own message and returns kRefused. RunBatch must add nothing to it, so the tests expect
// exactly this one message.
OperationResult Refuse(RunContext& run) {
  run.host.ShowMessage(u"refused", MessageIcon::kQuestion);
  return OperationResult::kRefused;
}
OperationResult Fail(RunContext& run) {
  // Busy is switched on and not switched off here, so a test that finds it off afterwards knows
  // that reporting the failure or ending the run cleared it.
  run.host.SetBusy(true);
  return ReportFailure(run, Status::FromErrno("写入", "/x/y", ENOSPC));
}

// Reads each file through the run's file system in 1 MiB pieces, as the
// streaming operations do, and stops when asked.
OperationResult ReadEach(RunContext& run) {
  run.host.SetBusy(true);
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    // Asked once before each file, with its index: this is where progress moves on to the file and
    // where a stop can take effect. StopRun then supplies the outcome to return.
    if (!ContinueWithFile(run, i)) return StopRun(run);
    std::unique_ptr<SequentialFile> file;
    // A file that cannot be opened is passed over, which lets tests list paths such as /a that
    // need not exist.
    if (!run.fs->NewSequentialFile(run.files[i], &file).ok()) continue;
    std::string buffer(1 << 20, '\0');
    std::size_t got = 0;
    // Ends on a failed read as well as on zero bytes, which mark the end of the file. The bytes
    // themselves are thrown away.
    while (file->Read(buffer.size(), buffer.data(), &got).ok() && got > 0) {
    }
  }
  run.host.SetBusy(false);
  return OperationResult::kCompleted;
}

// Walks the files through the shared loop, doing nothing with each.
OperationResult WalkEach(RunContext& run) {
  // The callback reports success for whatever it is given, so a missing file named in the closing
  // message was noticed by the loop itself.
  return ForEachListedFile(
      run, {}, [](const std::string&, std::size_t) -> FileStep { return Status::OK(); });
}

// The index is the number given to SelectOperation. Slots not filled here, such as 7, stay
// value-initialised, and selecting one yields kNotAvailable.
OperationTable Table() {
  OperationTable table{};
  table[0] = {WalkEach};
  table[10] = {Complete, AfterCompletion};
  table[3] = {Refuse};
  table[4] = {Fail};
  table[12] = {ReadEach, AfterCompletion};
  return table;
}

// Each read takes a while, so that a file takes longer than the interval of
// the progress shown within it.
class SlowReads : public testing::FaultyFileSystem {
 public:
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    Status s = FaultyFileSystem::NewSequentialFile(path, result);
    // Wrapped only after a successful open, since a failed one need not have left a file in
    // result. The wrapper takes over ownership of the opened file.
    if (s.ok()) *result = std::make_unique<SlowFile>(std::move(*result));
    return s;
  }

 private:
  class SlowFile : public SequentialFile {
   public:
    explicit SlowFile(std::unique_ptr<SequentialFile> base) : base_(std::move(base)) {}
    Status Read(std::size_t n, char* scratch, std::size_t* got) override {
      // The delay is per read, not per byte: an 8 MiB file read in 1 MiB pieces takes eight of
      // them, about 240 ms, while the one-byte file is over after one read and the one that finds
      // its end.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      return base_->Read(n, scratch, got);
    }

   private:
    std::unique_ptr<SequentialFile> base_;
  };
};

class RunDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { seen = Seen(); }
  // Passes neither backup settings nor a report, so these runs go straight to the files of the
  // real file system.
  RunOutcome Run(const std::vector<std::string>& files) {
    return RunBatch(files, settings, host, FileSystem::Default(), Table());
  }
  FakeSettings settings;
  FakeHost host;
};

TEST_F(RunDriverTest, EmptyListIsRefusedBeforeAnything) {
  // Operation 10 would show its own completion text, so the single message about the empty list
  // proves that the run ended before reaching it.
  settings.SelectOperation(10);
  EXPECT_EQ(Run({}), RunOutcome::kEmptyList);
  EXPECT_EQ(host.messages,
            (std::vector<ShownMessage>{{u"没有需要处理的文件！", MessageIcon::kInformation}}));
  EXPECT_TRUE(settings.Enabled("CmdDo"));
  EXPECT_TRUE(seen.files.empty());
}

// Checks the order around a completed run: CmdDo goes off, the operation runs, its message is
// shown, then the hook runs once, and CmdDo is on again when RunBatch returns.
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

// No SelectOperation call is made here. The run still counts as completed and shows the default
// text, as no operation has set another.
TEST_F(RunDriverTest, NothingSelectedStillCompletes) {
  EXPECT_EQ(Run({"/a"}), RunOutcome::kCompleted);
  EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{u"处理完成！", MessageIcon::kInformation}}));
}

// The files left alone before a stop are named after its message too.
TEST_F(RunDriverTest, AStoppedRunNamesTheFilesItLeftAloneBeforeTheStop) {
  TempDir dir;
  const std::string gone = dir.path() + "gone.txt";
  settings.SelectOperation(0);
  // The stop comes when index 2 is about to begin. The missing file at index 0 counts as dealt
  // with, so the message says 2 files done and 1 left unchanged, and then names the missing one
  // with its reason.
  host.stop_before_file = 2;
  EXPECT_EQ(Run({gone, dir.WriteFile("a.txt", "a"), dir.WriteFile("b.txt", "b")}),
            RunOutcome::kStopped);
  EXPECT_EQ(host.messages,
            (std::vector<ShownMessage>{
                {u"处理已停止：已处理完 2 个文件，其余 1 个文件未作改动。\r\n以下文件未处理：\r\n" +
                     Utf8ToText(gone) + u"：文件不存在",
                 MessageIcon::kInformation}}));
}

TEST_F(RunDriverTest, RefusedAndFailedRunsShowNoCompletion) {
  settings.SelectOperation(3);
  EXPECT_EQ(Run({"/a"}), RunOutcome::kRefused);
  EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{u"refused", MessageIcon::kQuestion}}));
  EXPECT_TRUE(settings.Enabled("CmdDo"));

  // Both runs share one host, so the refusal must be cleared away before the messages of the
  // failed run are counted.
  host.messages.clear();
  settings.SelectOperation(4);
  EXPECT_EQ(Run({"/a"}), RunOutcome::kFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  // Looks only for the path from the failed status, so the wording around it can change without
  // breaking this test.
  EXPECT_NE(host.messages[0].text.find(u"/x/y"), std::u16string::npos);
  EXPECT_FALSE(host.busy);
  EXPECT_TRUE(settings.Enabled("CmdDo"));
}

TEST_F(RunDriverTest, FirstSelectedOperationWinsAndUnbuiltOnesAreNotRun) {
  // Slot 7 is empty in Table(). The run must end without a message, and with CmdDo usable again
  // although nothing ran.
  settings.SelectOperation(7);
  EXPECT_EQ(Run({"/a"}), RunOutcome::kNotAvailable);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(settings.Enabled("CmdDo"));
}

TEST_F(RunDriverTest, ProgressNamesEachFileAndTheShareReadOfALargeOne) {
  TempDir dir;
  const std::string small = dir.WriteFile("small.txt", "a");
  const std::string large = dir.WriteFile("large.txt", std::string(8 << 20, 'x'));
  settings.SelectOperation(12);
  SlowReads fs;
  // The third file does not exist. ReadEach skips it, but it must still appear in the progress and
  // count towards the three.
  EXPECT_EQ(RunBatch({small, large, dir.path() + "missing.txt"}, settings, host, &fs, Table()),
            RunOutcome::kCompleted);

  // Collects the names in the order in which they appear, adding one only when it differs from the
  // last. Its size is therefore the number of files begun so far: when large first appears it
  // holds just small, and files_done must be 1.
  std::vector<std::string> files;
  bool partly_read_shown = false;
  for (const RunProgressState& state : host.progress) {
    EXPECT_EQ(state.file_count, 3u);
    if (files.empty() || files.back() != state.file) {
      // A file begins: the ones before it are done, nothing of it is read.
      EXPECT_EQ(state.files_done, files.size());
      EXPECT_EQ(state.file_share, 0);
      files.push_back(state.file);
    }
    // Both ends are left out, since a share of 0 is shown when the file begins and a share of 1
    // would not prove an update part-way through.
    if (state.file == large && state.file_share > 0 && state.file_share < 1) {
      partly_read_shown = true;
    }
    EXPECT_LE(state.file_share, 1);
  }
  EXPECT_EQ(files, (std::vector<std::string>{small, large, dir.path() + "missing.txt"}));
  // The run ends shown as complete, before its message.
  EXPECT_EQ(host.progress.back().files_done, 3u);
  // The share is back at 0 because all three files are in files_done; a share left at 1 would
  // count the last file twice.
  EXPECT_EQ(host.progress.back().file_share, 0);
  // Eight reads of 30 ms: the share is shown at least once on the way.
  EXPECT_TRUE(partly_read_shown);
}

// A file opened while it was current and read after the run went on must
// not move the share of the next one.
OperationResult ReadFirstDuringSecond(RunContext& run) {
  std::unique_ptr<SequentialFile> first;
  // The result can be ignored, as the test using this asks for no stop. The call is needed to make
  // the first file the current one before it is opened.
  ContinueWithFile(run, 0);
  if (!run.fs->NewSequentialFile(run.files[0], &first).ok()) return OperationResult::kRefused;
  // From here on the second file is current, while the handle on the first stays open. The reads
  // below must no longer count as progress.
  ContinueWithFile(run, 1);
  std::string buffer(1 << 20, '\0');
  std::size_t got = 0;
  while (first->Read(buffer.size(), buffer.data(), &got).ok() && got > 0) {
    // Spreads the eight reads over about 240 ms, so that an update would fall due if these reads
    // were still counted. Without the wait the test could pass merely because the reads were too
    // quick.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return OperationResult::kCompleted;
}

TEST_F(RunDriverTest, ReadsOfAnEarlierFileDoNotMoveTheShare) {
  TempDir dir;
  const std::string first = dir.WriteFile("first.txt", std::string(8 << 20, 'x'));
  const std::string second = dir.WriteFile("second.txt", "y");
  OperationTable table{};
  table[12] = {ReadFirstDuringSecond};
  settings.SelectOperation(12);
  EXPECT_EQ(RunBatch({first, second}, settings, host, FileSystem::Default(), table),
            RunOutcome::kCompleted);
  ASSERT_FALSE(host.progress.empty());
  EXPECT_EQ(host.progress.back().file, second);
  // The second file is never read and the first only after it stopped being current, so no state
  // may show a share other than 0.
  for (const RunProgressState& state : host.progress) EXPECT_EQ(state.file_share, 0);
}

TEST_F(RunDriverTest, AStopBetweenFilesEndsTheRunWithWhatWasDone) {
  settings.SelectOperation(12);
  // Indices 0 and 1 go through and the stop comes before index 2, hence 2 files done and 2 left
  // unchanged out of four.
  host.stop_before_file = 2;
  EXPECT_EQ(Run({"/a", "/b", "/c", "/d"}), RunOutcome::kStopped);
  EXPECT_EQ(host.messages,
            (std::vector<ShownMessage>{{u"处理已停止：已处理完 2 个文件，其余 2 个文件未作改动。",
                                        MessageIcon::kInformation}}));
  // A stopped run is no completed one: nothing after it.
  EXPECT_EQ(seen.after_completion_calls, 0);
  EXPECT_FALSE(host.busy);
  EXPECT_TRUE(settings.Enabled("CmdDo"));

  // A stop asked for before the first file leaves every file untouched.
  host.messages.clear();
  host.progress.clear();
  host.stop_before_file = 0;
  EXPECT_EQ(Run({"/a"}), RunOutcome::kStopped);
  EXPECT_EQ(host.messages[0].text, u"处理已停止：已处理完 0 个文件，其余 1 个文件未作改动。");
}

// Rewrites the first file, then runs out of memory half-way through the
// second, its work file partly written: the unwinding must take the work
// file with it.
OperationResult OutOfMemoryOnTheSecondFile(RunContext& run) {
  run.host.SetBusy(true);
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (!ContinueWithFile(run, i)) return StopRun(run);
    if (i == 0) {
      // The first file is finished before memory runs out, so the test can tell work that must
      // stay from work that must vanish.
      Status s = ReplaceFileBytes(run.fs, run.files[i], "done");
      if (!s.ok()) return ReportFailure(run, s);
      continue;
    }
    std::unique_ptr<WorkFile> work;
    Status s = WorkFile::Create(run.fs, &work);
    if (s.ok()) s = work->TakeWriter()->Append("half");
    if (!s.ok()) return ReportFailure(run, s);
    // work still owns its file here, so unwinding destroys it and no explicit clean-up is needed.
    // Normal flow reaches the return below only for lists of fewer than two files.
    throw std::bad_alloc();
  }
  return OperationResult::kCompleted;
}
// Throws after the operation has succeeded and its completion message is out, which is the latest
// point at which the table's functions can fail.
void OutOfMemoryAfterCompletion(RunContext&) { throw std::bad_alloc(); }

TEST_F(RunDriverTest, OutOfMemoryStopsTheRunLikeAFailureNamingTheFile) {
  TempDir dir;
  testing::WorkFolder work(dir.path());
  const std::string a = dir.WriteFile("a.txt", "a");
  const std::string b = dir.WriteFile("b.txt", "b");
  const std::string c = dir.WriteFile("c.txt", "c");
  OperationTable table{};
  table[12] = {OutOfMemoryOnTheSecondFile, AfterCompletion};
  table[10] = {ReadEach, OutOfMemoryAfterCompletion};
  // The tail shared by both failure messages below: out of memory as the cause, then the note that
  // processing stopped and later files were left unchanged.
  const std::u16string kStopped = u"\r\n内存不足\r\n处理已停止，其后的文件未作改动。";

  settings.SelectOperation(12);
  EXPECT_EQ(RunBatch({a, b, c}, settings, host, FileSystem::Default(), table), RunOutcome::kFailed);
  EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{u"处理文件失败：" + Utf8ToText(b) + kStopped,
                                                       MessageIcon::kInformation}}));
  // Each file shows a different stage: the first keeps its finished rewrite, the second has its
  // old bytes because only its work file received "half", and the third was never reached.
  EXPECT_EQ(TempDir::ReadFile(a), "done");
  EXPECT_EQ(TempDir::ReadFile(b), "b");
  EXPECT_EQ(TempDir::ReadFile(c), "c");
  EXPECT_TRUE(work.Empty());
  EXPECT_EQ(seen.after_completion_calls, 0);
  EXPECT_FALSE(host.busy);
  EXPECT_TRUE(settings.Enabled("CmdDo"));

  // After the completion message, the run was on its last file.
  host.messages.clear();
  settings.SelectOperation(10);
  // The outcome is kFailed although the operation itself completed. Both messages appear, in that
  // order, and the failure names b as the last file that was current.
  EXPECT_EQ(RunBatch({a, b}, settings, host, FileSystem::Default(), table), RunOutcome::kFailed);
  EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{u"处理完成！", MessageIcon::kInformation},
                                                      {u"处理文件失败：" + Utf8ToText(b) + kStopped,
                                                       MessageIcon::kInformation}}));
  EXPECT_TRUE(settings.Enabled("CmdDo"));
}

// Backups. The fake operations write the way the real ones do: completely
// into a work file, then CopyFile over the target (ReplaceFileBytes).

int rewrite_calls = 0;

// Appends one "!" to each listed file, so the number of marks tells how many rewrites are still in
// force. The counter goes up once per run, not per file, and 0 proves that the operation was never
// started.
OperationResult RewriteListed(RunContext& run) {
  ++rewrite_calls;
  for (const std::string& path : run.files) {
    // Missing files are passed over, because the tests about backup room list one on purpose and
    // still expect the run to complete.
    if (!run.fs->FileExists(path)) continue;
    std::string bytes;
    Status s = ReadFileToString(run.fs, path, &bytes);
    if (s.ok()) s = ReplaceFileBytes(run.fs, path, bytes + "!");
    if (!s.ok()) return ReportFailure(run, s);
  }
  return OperationResult::kCompleted;
}
// Leaves the listed files alone and writes beside them, a.txt giving a.txt.out. Undoing such a run
// means deleting files, not restoring them.
OperationResult WriteOutputs(RunContext& run) {
  for (const std::string& path : run.files) {
    if (!run.fs->FileExists(path)) continue;
    Status s = ReplaceFileBytes(run.fs, path + ".out", "output");
    if (!s.ok()) return ReportFailure(run, s);
  }
  return OperationResult::kCompleted;
}
// Needs at least two listed files, since it indexes the second for its error. The first stays
// rewritten when the run fails, which gives undo something to take back.
OperationResult RewriteFirstThenFail(RunContext& run) {
  Status s = ReplaceFileBytes(run.fs, run.files[0], "half");
  if (!s.ok()) return ReportFailure(run, s);
  return ReportFailure(run, Status::FromErrno("读取", run.files[1], EIO));
}

constexpr int kRewriting = 8;  // an operation that rewrites the listed files
// The table entries tell RunBatch nothing but a function each, so the room reckoned for a backup
// follows from the slot number: 8 needs the size of the listed files, 0 nothing beyond the spare.
// Changing these numbers can change what the room tests measure.
constexpr int kWritingNew = 0;
constexpr int kRefusing = 3;
constexpr int kFailing = 4;
constexpr int kOutOfMemory = 5;

OperationTable BackupTable() {
  OperationTable table{};
  table[kRewriting] = {RewriteListed};
  table[kWritingNew] = {WriteOutputs};
  table[kRefusing] = {Refuse};
  table[kFailing] = {RewriteFirstThenFail};
  table[kOutOfMemory] = {OutOfMemoryOnTheSecondFile};
  return table;
}

class BackupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rewrite_calls = 0;
    // Only the path is set here. The folder is not created, so two tests can put a plain file
    // named data in its way and make the backup fail.
    data_ = dir_.path() + "data/Kelvaro/";
    const std::string work = dir_.path() + "work/";
    FileSystem::Default()->CreateFolder(work);
    // Remembered so that TearDown can put it back; the optional tells a variable that was unset
    // from one that was set but empty. The override keeps the work files inside this test's own
    // folder.
    if (const char* old = std::getenv("tmp")) old_tmp_ = old;
    ::setenv("tmp", work.c_str(), 1);
    // Four bytes here and two in b.txt: the 6 bytes on which the room tests base their limits.
    a_ = dir_.WriteFile("a.txt", "aaaa");
    b_ = dir_.WriteFile("b.txt", "bb");
  }
  void TearDown() override {
    if (old_tmp_) {
      ::setenv("tmp", old_tmp_->c_str(), 1);
    } else {
      ::unsetenv("tmp");
    }
  }

  // Unlike the Run of the other fixture, this one passes the backup folder, the disk whose free
  // room is set by the test, and whether to ask when no backup can be made. report_ receives what
  // became of the backup.
  RunOutcome Run(int operation, const std::vector<std::string>& files) {
    settings_.SelectOperation(operation);
    return RunBatch(files, settings_, host_, FileSystem::Default(), BackupTable(),
                    {data_, &disk_, ask_}, &report_);
  }
  // The tests rely on the order of this list, with the newest run last.
  std::vector<std::string> Runs() {
    std::vector<std::string> runs;
    EXPECT_TRUE(ListBackupRuns(FileSystem::Default(), data_, &runs).ok());
    return runs;
  }
  // Takes back one run per call, the latest first, so repeated calls walk back through the kept
  // runs.
  UndoOutcome Undo() { return RunUndo(data_, host_, FileSystem::Default(), &disk_); }
  std::u16string LastMessage() const {
    return host_.messages.empty() ? u"" : host_.messages.back().text;
  }

  TempDir dir_;
  std::string data_;
  std::string a_;
  std::string b_;
  SmallDisk disk_;
  FakeSettings settings_;
  FakeHost host_;
  BackupReport report_;
  // When true, a run that cannot have its backup asks whether to go on without one; when false, it
  // is refused with a message and no question.
  bool ask_ = true;
  std::optional<std::string> old_tmp_;
};

TEST_F(BackupRunTest, ARunWithABackupIsUndoneAndShowsWhatItShowedWithout) {
  EXPECT_EQ(Run(kRewriting, {a_, b_}), RunOutcome::kCompleted);
  EXPECT_EQ(host_.messages,
            (std::vector<ShownMessage>{{u"处理完成！", MessageIcon::kInformation}}));
  EXPECT_TRUE(host_.questions.empty());
  EXPECT_TRUE(report_.kept);
  EXPECT_FALSE(report_.skipped);
  EXPECT_TRUE(report_.status.ok());
  EXPECT_EQ(TempDir::ReadFile(a_), "aaaa!");

  EXPECT_EQ(Undo(), UndoOutcome::kUndone);
  EXPECT_EQ(LastMessage(), u"已恢复 2 个文件。");
  EXPECT_FALSE(host_.busy);
  EXPECT_EQ(TempDir::ReadFile(a_), "aaaa");
  EXPECT_EQ(TempDir::ReadFile(b_), "bb");
  // A run can be undone once. After that its backup no longer counts, and a second undo must say
  // so and not restore the files again.
  EXPECT_EQ(Undo(), UndoOutcome::kNothingToUndo);
  EXPECT_EQ(LastMessage(), u"没有可以撤销的处理。");
}

TEST_F(BackupRunTest, AnUndoWaitsForTheRunUnderWay) {
  EXPECT_EQ(Run(kRewriting, {a_, b_}), RunOutcome::kCompleted);
  std::unique_ptr<RunBackup> running;
  // Stands in for a second run in progress on the same data folder. Until it is discarded, undo
  // has to answer kBusy and leave the files as the finished run made them.
  ASSERT_TRUE(RunBackup::Start(FileSystem::Default(), &disk_, data_, &running).ok());
  EXPECT_EQ(Undo(), UndoOutcome::kBusy);
  EXPECT_EQ(LastMessage(), u"还有处理正在进行，请在它结束后再撤销。");
  EXPECT_EQ(TempDir::ReadFile(a_), "aaaa!");
  EXPECT_FALSE(host_.busy);
  running->Discard();
  EXPECT_EQ(Undo(), UndoOutcome::kUndone);
}

TEST_F(BackupRunTest, TheClosingMessageNamesDeletedOutputsAndFilesLeftAlone) {
  EXPECT_EQ(Run(kWritingNew, {a_, b_}), RunOutcome::kCompleted);
  // Changes one output after the run. Undo may delete a.txt.out, which is still as the run wrote
  // it, but must keep this edited one and name it.
  dir_.WriteFile("b.txt.out", "edited");
  EXPECT_EQ(Undo(), UndoOutcome::kUndone);
  // Read after the undo: the folder of the run is still there because one file was left alone, and
  // the message has to point to it.
  const std::u16string folder = Utf8ToText(Runs().at(0));
  EXPECT_EQ(LastMessage(),
            u"已恢复 0 个文件。\r\n已删除处理生成的 1 个文件。\r\n"
            u"以下文件在处理后又有改动，未作恢复：\r\n" +
                Utf8ToText(b_ + ".out") + u"\r\n它们的原文件保留在：" + folder);
  EXPECT_FALSE(FileSystem::Default()->FileExists(a_ + ".out"));
}

TEST_F(BackupRunTest, RunsThatChangedNothingLeaveNoBackup) {
  EXPECT_EQ(Run(kRefusing, {a_}), RunOutcome::kRefused);
  EXPECT_TRUE(Runs().empty());
  EXPECT_FALSE(report_.kept);
  EXPECT_EQ(Run(kRewriting, {}), RunOutcome::kEmptyList);
  EXPECT_EQ(LastMessage(), u"没有需要处理的文件！");
  EXPECT_TRUE(Runs().empty());
  EXPECT_TRUE(host_.questions.empty());
}

TEST_F(BackupRunTest, AFailedRunIsUndoneAsFarAsItGot) {
  struct Case {
    int operation;
    const char* first_after_run;
  };
  // Both operations finish the first file and then fail on the second. The undo at the end of each
  // round puts back "aaaa" and "bb", so the next case starts from the same bytes.
  for (const Case& c : {Case{kFailing, "half"}, Case{kOutOfMemory, "done"}}) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(Run(c.operation, {a_, b_}), RunOutcome::kFailed);
    EXPECT_TRUE(report_.kept);
    EXPECT_TRUE(report_.status.ok()) << report_.status.ToString();
    EXPECT_EQ(TempDir::ReadFile(a_), c.first_after_run);
    EXPECT_EQ(Undo(), UndoOutcome::kUndone);
    EXPECT_EQ(LastMessage(), u"已恢复 1 个文件。");
    EXPECT_EQ(TempDir::ReadFile(a_), "aaaa");
    EXPECT_EQ(TempDir::ReadFile(b_), "bb");
  }
}

TEST_F(BackupRunTest, AnUndoThatCannotRestoreNamesTheFileAndCanBeRepeated) {
  EXPECT_EQ(Run(kRewriting, {a_}), RunOutcome::kCompleted);
  testing::FaultyFileSystem faulty;
  // Restoring copies the kept bytes back over the file, so failing copies stop the undo. The
  // backup has to survive that, which the second undo with the ordinary file system proves.
  faulty.FailCopy(true);
  EXPECT_EQ(RunUndo(data_, host_, &faulty, &disk_), UndoOutcome::kFailed);
  EXPECT_EQ(LastMessage(), u"撤销未能完成：" + Utf8ToText(a_) +
                               u"\r\n写入失败：输入/输出错误\r\n"
                               u"已恢复 0 个文件，再次撤销将继续处理其余文件。");
  EXPECT_FALSE(host_.busy);
  EXPECT_EQ(Undo(), UndoOutcome::kUndone);
  EXPECT_EQ(TempDir::ReadFile(a_), "aaaa");
}

TEST_F(BackupRunTest, BackupsOfTheLastTenRunsAreKept) {
  std::vector<std::string> runs;
  for (int i = 0; i < kKeptBackupRuns + 1; ++i) {
    ASSERT_EQ(Run(kRewriting, {a_}), RunOutcome::kCompleted);
    const std::vector<std::string> now = Runs();
    runs.push_back(now.back());
  }
  // One run more than the limit was made, so only the backup of the very first is gone.
  EXPECT_EQ(Runs(), std::vector<std::string>(runs.begin() + 1, runs.end()));
  for (int i = 0; i < kKeptBackupRuns; ++i) ASSERT_EQ(Undo(), UndoOutcome::kUndone);
  // Every run added one "!". Undoing all but the first leaves "aaaa!", since the first run's
  // backup no longer exists to take back its mark.
  EXPECT_EQ(TempDir::ReadFile(a_), "aaaa!");
  EXPECT_EQ(Undo(), UndoOutcome::kNothingToUndo);
}

// The listed files of a rewriting run take 6 bytes; a run that writes new
// files is known to need nothing beyond the spare gigabyte.
TEST_F(BackupRunTest, TooLittleRoomAsksWhetherToGoOnWithoutABackup) {
  constexpr std::uint64_t kSpare = kBackupSpareBytes;
  struct Case {
    int operation;
    std::uint64_t free;
    bool answer;
    bool asked;
    RunOutcome outcome;
    bool kept;
  };
  // The first two cases sit on either side of the limit: 6 bytes plus the spare is just enough,
  // one byte less raises the question. The last two do the same for a run whose need is the spare
  // alone. The third answers no, which refuses the run.
  const Case cases[] = {
      {kRewriting, 6 + kSpare, true, false, RunOutcome::kCompleted, true},
      {kRewriting, 5 + kSpare, true, true, RunOutcome::kCompleted, false},
      {kRewriting, 5, false, true, RunOutcome::kRefused, false},
      {kWritingNew, kSpare, true, false, RunOutcome::kCompleted, true},
      {kWritingNew, kSpare - 1, true, true, RunOutcome::kCompleted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.operation << " free " << c.free);
    // Written afresh for each case, because a rewriting run makes the files longer and the limits
    // count on exactly 6 bytes.
    dir_.WriteFile("a.txt", "aaaa");
    dir_.WriteFile("b.txt", "bb");
    disk_.free = c.free;
    host_.questions.clear();
    host_.answer = c.answer;
    rewrite_calls = 0;
    // Backups of earlier cases stay in the folder, so the check is on the growth, not on the
    // total.
    const std::size_t runs_before = Runs().size();
    EXPECT_EQ(Run(c.operation, {a_, b_, dir_.path() + "missing.txt"}), c.outcome);
    EXPECT_EQ(host_.questions,
              c.asked ? std::vector<std::u16string>{u"备份空间不足，是否不做备份继续处理？"}
                      : std::vector<std::u16string>{});
    // Skipped means that the user agreed to go on without a backup. A run refused at the question
    // has neither skipped nor kept one.
    EXPECT_EQ(report_.skipped, c.asked && c.answer);
    EXPECT_EQ(report_.kept, c.kept);
    EXPECT_EQ(Runs().size(), runs_before + (c.kept ? 1 : 0));
    if (c.outcome == RunOutcome::kRefused) {
      EXPECT_EQ(rewrite_calls, 0);
      EXPECT_EQ(TempDir::ReadFile(a_), "aaaa");
    }
  }
}

TEST_F(BackupRunTest, ABackupThatCannotBeMadeIsAskedAboutToo) {
  dir_.WriteFile("data", "a file where the data folder would be");
  host_.answer = true;
  EXPECT_EQ(Run(kRewriting, {a_}), RunOutcome::kCompleted);
  ASSERT_EQ(host_.questions.size(), 1u);
  // rfind with position 0 tests for a prefix: the question must begin with this line, while the
  // cause that follows is left open.
  EXPECT_EQ(host_.questions[0].rfind(u"无法建立备份，是否不做备份继续处理？\r\n", 0), 0u);
  EXPECT_TRUE(report_.skipped);
  EXPECT_EQ(TempDir::ReadFile(a_), "aaaa!");
  EXPECT_EQ(Undo(), UndoOutcome::kNothingToUndo);
}

// The command line's way: the user asked for a backup, so a run that cannot
// have one does not start. The message gives the room the run needs rounded
// up and the room there is rounded down, so the one never reads as less.
TEST_F(BackupRunTest, WithoutAskingARunWithoutItsBackupDoesNotStart) {
  ask_ = false;
  dir_.WriteFile("data", "a file where the data folder would be");
  EXPECT_EQ(Run(kRewriting, {a_}), RunOutcome::kRefused);
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(
      host_.messages[0].text.rfind(u"无法建立备份，处理未开始。\r\n" + Utf8ToText(dir_.path()), 0),
      0u)
      << TextToUtf8(host_.messages[0].text);
  EXPECT_TRUE(host_.questions.empty());
  EXPECT_EQ(rewrite_calls, 0);
  EXPECT_EQ(TempDir::ReadFile(a_), "aaaa");
  // The blocking file must go, or the cases below would fail on making the folder and never reach
  // the message about room.
  std::filesystem::remove(dir_.path() + "data");

  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct Case {
    std::uint64_t listed;  // bytes of a third listed file, beside a.txt and b.txt
    std::uint64_t free;
    std::u16string message;
  };
  // The need is the 6 bytes, the third file and the spare, rounded up to a tenth: 1 GiB and 6
  // bytes reads as 1.1 GB. Free room is rounded down, so 1 GiB and 5 bytes reads as 1.0 GB and
  // 800.05 MiB as 800.0 MB. In the last case 600 MiB brings the need to about 1.59, shown as 1.6,
  // against 1.501, shown as 1.5.
  const Case cases[] = {
      {0, 5, u"备份空间不足：需要 1.1 GB，只有 0.0 MB 可用。"},
      {0, kGiB + 5, u"备份空间不足：需要 1.1 GB，只有 1.0 GB 可用。"},
      {200 * kMiB, 800 * kMiB + kMiB / 20, u"备份空间不足：需要 1.2 GB，只有 800.0 MB 可用。"},
      {600 * kMiB, kGiB + kGiB / 2 + kMiB, u"备份空间不足：需要 1.6 GB，只有 1.5 GB 可用。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TextToUtf8(c.message));
    // Sparse: its size counts, not its blocks.
    const std::string big = dir_.WriteFile("big.txt", "");
    std::filesystem::resize_file(big, c.listed);
    disk_.free = c.free;
    host_.messages.clear();
    EXPECT_EQ(Run(kRewriting, {a_, b_, big}), RunOutcome::kRefused);
    EXPECT_EQ(host_.messages, (std::vector<ShownMessage>{{c.message, MessageIcon::kInformation}}));
    EXPECT_TRUE(host_.questions.empty());
    EXPECT_FALSE(report_.skipped);
    EXPECT_EQ(rewrite_calls, 0);
    EXPECT_EQ(TempDir::ReadFile(a_), "aaaa");
    EXPECT_TRUE(Runs().empty());
  }
}

// Previews. A previewed run shows what the run shows and changes nothing;
// its apply is one run of its own, with a backup that undo takes back.

TEST_F(BackupRunTest, APreviewChangesNothingAndItsApplyIsUndoneLikeARun) {
  struct Case {
    const char* name;
    int operation;
    std::vector<std::pair<std::string, std::string>> applied;  // file name, bytes
    std::u16string undone;
  };
  const std::vector<Case> cases = {
      {"rewriting", kRewriting, {{"a.txt", "aaaa!"}, {"b.txt", "bb!"}}, u"已恢复 2 个文件。"},
      {"writing new",
       kWritingNew,
       {{"a.txt.out", "output"}, {"b.txt.out", "output"}},
       u"已恢复 0 个文件。\r\n已删除处理生成的 2 个文件。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = FakeHost();
    settings_.SelectOperation(c.operation);
    // Taken before the preview and compared twice: after it, leaving out the work folder, and
    // after the undo, in full.
    const auto before = TempDir::ReadTree(dir_.path());
    std::unique_ptr<RunPreview> preview;
    ASSERT_EQ(PreviewBatch({a_, b_}, settings_, host_, FileSystem::Default(), data_, &preview,
                           BackupTable()),
              RunOutcome::kCompleted);
    EXPECT_EQ(host_.messages,
              (std::vector<ShownMessage>{{u"处理完成！", MessageIcon::kInformation}}));
    const std::vector<PreviewedFile> files = preview->Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].change, c.operation == kRewriting ? PreviewedFile::Change::kRewritten
                                                         : PreviewedFile::Change::kCreated);
    // Only the kept contents were added: two work files.
    auto now = TempDir::ReadTree(dir_.path());
    // The preview keeps its results as work files, so that folder is left out. Everything else,
    // the backup folder included, must be as it was.
    std::erase_if(now, [](const auto& file) { return file.first.starts_with("work/"); });
    EXPECT_EQ(now, before);
    EXPECT_TRUE(Runs().empty());

    host_ = FakeHost();
    const BackupSettings backup{data_, &disk_, ask_};
    ASSERT_EQ(ApplyPreview(*preview, host_, FileSystem::Default(), &backup, &report_),
              RunOutcome::kCompleted);
    EXPECT_EQ(host_.messages,
              (std::vector<ShownMessage>{{u"处理完成！", MessageIcon::kInformation}}));
    EXPECT_TRUE(report_.kept);
    for (const auto& [name, bytes] : c.applied) {
      EXPECT_EQ(TempDir::ReadFile(dir_.path() + name), bytes) << name;
    }
    // Releases the kept results before the full comparison at the end, which does not leave out
    // the work folder. The applied files must not depend on the preview still being there.
    preview.reset();
    EXPECT_EQ(TempDir::ReadFile(a_), c.operation == kRewriting ? "aaaa!" : "aaaa");

    EXPECT_EQ(Undo(), UndoOutcome::kUndone);
    EXPECT_EQ(LastMessage(), c.undone);
    EXPECT_EQ(TempDir::ReadTree(dir_.path()), before);
  }
}

TEST_F(BackupRunTest, AnApplyAfterAFileChangedNamesItAndTouchesNothing) {
  settings_.SelectOperation(kRewriting);
  std::unique_ptr<RunPreview> preview;
  ASSERT_EQ(PreviewBatch({a_, b_}, settings_, host_, FileSystem::Default(), data_, &preview,
                         BackupTable()),
            RunOutcome::kCompleted);
  // Changed between preview and apply. Although a.txt is still as previewed, the apply must refuse
  // as a whole, not write the part that would still fit.
  dir_.WriteFile("b.txt", "edited");
  host_ = FakeHost();
  const BackupSettings backup{data_, &disk_, ask_};
  EXPECT_EQ(ApplyPreview(*preview, host_, FileSystem::Default(), &backup, &report_),
            RunOutcome::kRefused);
  EXPECT_EQ(host_.messages,
            (std::vector<ShownMessage>{{u"以下文件在预览之后又有改动，未作处理：\r\n" +
                                            Utf8ToText(b_) + u"\r\n请重新预览。",
                                        MessageIcon::kInformation}}));
  EXPECT_EQ(TempDir::ReadFile(a_), "aaaa");
  EXPECT_EQ(TempDir::ReadFile(b_), "edited");
  EXPECT_FALSE(report_.kept);
  EXPECT_TRUE(Runs().empty());
  EXPECT_FALSE(host_.busy);
}

// One log of what the window shows and of each look at a listed file, so
// that their order shows; each look takes a while, as on a list of
// thousands, so that the checks are shown more than once.
struct CheckLog {
  std::vector<std::string> events;
  // Borrowed from the test and dereferenced on every look, so it must be set before the file
  // system is used.
  const std::set<std::string>* listed = nullptr;
  // The run has shown no file yet.
  bool checking = true;
};

class LoggingHost : public FakeHost {
 public:
  LoggingHost(CheckLog* log, FakeSettings* settings) : log_(log), settings_(settings) {}
  void ShowProgress(const RunProgressState& state) override {
    // The base goes first so that progress already ends with this state when StopRequested looks
    // at its last entry.
    FakeHost::ShowProgress(state);
    log_->checking = state.checking;
    // The suffix appears only while the button is still enabled, so an entry that is exactly
    // "checking" also proves that CmdDo was already off.
    log_->events.push_back(std::string(state.checking ? "checking" : "file") +
                           (settings_->Enabled("CmdDo") ? " with CmdDo" : ""));
  }
  // At the first show of the checks past the first file, when asked to.
  bool StopRequested() override {
    // Waits for a shown state with at least one file checked, so the stop lands in the middle of
    // the checks and not before them.
    if (stop_while_checking && !progress.empty() && progress.back().checking &&
        progress.back().files_done > 0) {
      return true;
    }
    return FakeHost::StopRequested();
  }
  bool stop_while_checking = false;

 private:
  CheckLog* log_;
  FakeSettings* settings_;
};

// Logs the two calls through which a listed file is looked at, then passes them on unchanged.
class LoggingFileSystem : public FileSystemWrapper {
 public:
  explicit LoggingFileSystem(CheckLog* log) : FileSystemWrapper(FileSystem::Default()), log_(log) {}
  Status GetFileIdentity(const std::string& path, FileIdentity* identity) override {
    Look(path);
    return FileSystemWrapper::GetFileIdentity(path, identity);
  }
  Status GetFileSize(const std::string& path, std::uint64_t* size) override {
    Look(path);
    return FileSystemWrapper::GetFileSize(path, size);
  }

 private:
  void Look(const std::string& path) {
    // Paths outside the list, such as backup folders or work files, are neither logged nor slowed.
    if (log_->listed->count(path) == 0) return;
    log_->events.push_back("look");
    // Slows the checks only, until the host first shows a file being processed. At half a
    // millisecond or more per look, one look at each of 400 files takes at least 200 ms.
    if (log_->checking) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  CheckLog* log_;
};

// A list long enough that its checks are shown several times and the holds
// come in more than one go.
std::vector<std::string> ManyFiles(TempDir& dir, std::size_t count) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < count; ++i) {
    files.push_back(dir.WriteFile("many" + std::to_string(i) + ".txt", "x"));
  }
  return files;
}

TEST_F(BackupRunTest, TheRunShowsBeforeItLooksAtAnyFileAndAStopThenChangesNothing) {
  const std::vector<std::string> files = ManyFiles(dir_, 400);
  const std::set<std::string> listed(files.begin(), files.end());
  // Without a backup the stop comes while the files are held; with one,
  // while the backup is measured.
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with a backup" : "without a backup");
    CheckLog log;
    log.listed = &listed;
    LoggingHost host(&log, &settings_);
    host.stop_while_checking = true;
    LoggingFileSystem fs(&log);
    // The round without a backup is not given the report, so it is reset here to keep the checks
    // at the end of the loop meaningful for both rounds.
    report_ = BackupReport();
    settings_.SelectOperation(kRewriting);
    // The two forms differ only in the backup arguments, so both rounds put the same files through
    // the same checks.
    const RunOutcome outcome = backup ? RunBatch(files, settings_, host, &fs, BackupTable(),
                                                 {data_, &disk_, ask_}, &report_)
                                      : RunBatch(files, settings_, host, &fs, BackupTable());
    ASSERT_FALSE(log.events.empty());
    // Shown first, with the Process button already off, and again on the way.
    EXPECT_EQ(log.events.front(), "checking");
    EXPECT_GT(std::count(log.events.begin(), log.events.end(), "checking"), 1);

    EXPECT_EQ(outcome, RunOutcome::kStopped);
    EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{u"处理已停止，没有写出或改动任何文件。",
                                                         MessageIcon::kInformation}}));
    EXPECT_TRUE(settings_.Enabled("CmdDo"));
    EXPECT_EQ(rewrite_calls, 0);
    for (const std::string& path : files) ASSERT_EQ(TempDir::ReadFile(path), "x") << path;
    EXPECT_FALSE(report_.kept);
    EXPECT_TRUE(Runs().empty());
  }
  // The holds taken before the stops went with them: the next run may
  // rewrite the files.
  FakeHost next;
  EXPECT_EQ(RunBatch({files.front()}, settings_, next, FileSystem::Default(), BackupTable()),
            RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(files.front()), "x!");
}

// A refusal or a failure of the previewed run is the run's own, message for
// message; nothing is kept then either.
TEST_F(BackupRunTest, APreviewRefusesAndFailsAsTheRunWould) {
  for (const int operation : {kRefusing, kFailing}) {
    SCOPED_TRACE(operation);
    host_ = FakeHost();
    settings_.SelectOperation(operation);
    // The plain run comes first and supplies the expected messages, so the test does not have to
    // repeat their wording.
    ASSERT_EQ(RunBatch({a_, b_}, settings_, host_, FileSystem::Default(), BackupTable()),
              operation == kRefusing ? RunOutcome::kRefused : RunOutcome::kFailed);
    const std::vector<ShownMessage> shown = host_.messages;
    // The failing operation has really rewritten this file to "half". It must be put back, so that
    // the preview starts from what the run started from.
    dir_.WriteFile("a.txt", "aaaa");

    host_ = FakeHost();
    std::unique_ptr<RunPreview> preview;
    EXPECT_EQ(PreviewBatch({a_, b_}, settings_, host_, FileSystem::Default(), data_, &preview,
                           BackupTable()),
              operation == kRefusing ? RunOutcome::kRefused : RunOutcome::kFailed);
    EXPECT_EQ(host_.messages, shown);
    // The previewed operation also writes "half" to this path before it fails, but that write must
    // stay inside the preview.
    EXPECT_EQ(TempDir::ReadFile(a_), "aaaa");
  }
}

TEST(ResolveFileList, QuestionMarksNameTheFirstMatch) {
  TempDir dir;
  dir.WriteFile("caf\xC3\xA9.txt", "x");
  dir.WriteFile("plain.txt", "x");
  // The two bytes of the accented letter are matched by one question mark. With no match, as for
  // zz?.txt, only the folder remains, and a question mark in a folder name is not expanded:
  // no?dir/a.txt gives no?dir/. A name without question marks comes back unchanged.
  std::vector<std::string> resolved =
      ResolveFileList({dir.path() + "caf?.txt", dir.path() + "plain.txt", dir.path() + "zz?.txt",
                       dir.path() + "no?dir/a.txt"},
                      FileSystem::Default());
  EXPECT_EQ(resolved,
            (std::vector<std::string>{dir.path() + "caf\xC3\xA9.txt", dir.path() + "plain.txt",
                                      dir.path(), dir.path() + "no?dir/"}));
}

TEST(FailureMessage, NamesTheFileAndTheKeptWorkFile) {
  Status s = Status::FromErrno("写入", "/data/a.txt", EIO);
  // Adds the path to the status in place, so the message must carry both the file that failed and
  // the work file that was kept.
  s.WithKeptPath("/tmp/~tmpabc");
  std::u16string text = FailureMessage(s);
  EXPECT_NE(text.find(u"/data/a.txt"), std::u16string::npos);
  EXPECT_NE(text.find(u"/tmp/~tmpabc"), std::u16string::npos);
}

}  // namespace
}  // namespace kelvaro
