#include "operations/run_driver.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "core/change_guard.h"
#include "core/codec.h"
#include "core/file_hold.h"
#include "core/file_system.h"
#include "core/listed_name.h"
#include "core/path_helpers.h"
#include "core/recovery.h"
#include "core/shown_text.h"
#include "history/backup_system.h"
#include "history/run_backup.h"
#include "history/run_preview.h"
#include "history/undo.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/run_progress.h"
#include "operations/skipped_files.h"

namespace kelvaro {
namespace {

constexpr std::u16string_view kNoRoomForBackupQuestion = u"备份空间不足，是否不做备份继续处理？";
constexpr std::u16string_view kNoBackupQuestion = u"无法建立备份，是否不做备份继续处理？";
constexpr std::u16string_view kNoBackupRefusal = u"无法建立备份，处理未开始。";
constexpr std::u16string_view kNothingToUndoMessage = u"没有可以撤销的处理。";
constexpr std::u16string_view kUndoBusyMessage = u"还有处理正在进行，请在它结束后再撤销。";

// The path of one row for the run (ResolveFileList).
std::string ResolvedRow(const std::string& row, FileSystem* fs) {
  if (row.find('?') == std::string::npos) return row;
  return FolderPart(row) + ResolveListedName(fs, row);
}

// ResolveFileList, row by row under `checks`. False when a stop was asked
// for on the way.
bool ResolveChecked(const std::vector<std::string>& file_list, FileSystem* fs, ListChecks& checks,
                    std::vector<std::string>* files) {
  files->clear();
  files->reserve(file_list.size());
  for (std::size_t i = 0; i < file_list.size(); ++i) {
    if (!checks.Check(i, file_list[i])) return false;
    files->push_back(ResolvedRow(file_list[i], fs));
  }
  return true;
}

int SelectedOperation(const OperationSettings& settings) {
  for (int i = 0; i < kOperationCount; ++i) {
    if (settings.Checked("OptCommand(" + std::to_string(i) + ")")) return i;
  }
  return -1;
}

// The bytes a backup of the run will take, as far as they are known before
// it: the listed files the operation rewrites. False when a stop was asked
// for on the way.
bool BackupSizeOfRun(const std::vector<std::string>& file_list, const OperationSettings& settings,
                     FileSystem* fs, ListChecks& checks, std::uint64_t* total) {
  *total = 0;
  const int selected = SelectedOperation(settings);
  const OperationInfo* operation = FindOperationInfo(selected);
  if (operation == nullptr || !operation->rewrites_listed_files) return true;
  std::unordered_set<std::string> counted;
  std::vector<std::string> files;
  if (!ResolveChecked(file_list, fs, checks, &files)) return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!checks.Check(i, files[i])) return false;
    std::uint64_t size = 0;
    if (counted.insert(files[i]).second && fs->GetFileSize(files[i], &size).ok()) *total += size;
  }
  return true;
}

// Shown for a stop before the run started on any file.
constexpr std::u16string_view kStoppedBeforeAnyFileMessage =
    u"处理已停止，没有写出或改动任何文件。";

RunOutcome StoppedBeforeAnyFile(Host& host) {
  host.ShowMessage(kStoppedBeforeAnyFileMessage, MessageIcon::kInformation);
  return RunOutcome::kStopped;
}

std::u16string NumberText(int n) { return Utf8ToText(std::to_string(n)); }

// `bytes` in tenths of a MB below 1 GB, of a GB from there (1 GB = 1024 MB),
// rounded up or down: the room a run needs is shown rounded up and the room
// there is rounded down, so the one never reads as less than the other.
std::u16string SizeText(std::uint64_t bytes, bool round_up) {
  constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
  constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;
  const std::uint64_t unit = bytes >= kGigabyte ? kGigabyte : kMegabyte;
  const std::uint64_t rest = bytes % unit * 10;
  std::uint64_t tenths = bytes / unit * 10 + rest / unit;
  if (round_up && rest % unit != 0) ++tenths;
  return Utf8ToText(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)) +
         (unit == kGigabyte ? u" GB" : u" MB");
}

std::u16string NoRoomForBackupRefusal(std::uint64_t needed, std::uint64_t free) {
  return u"备份空间不足：需要 " + SizeText(needed, true) + u"，只有 " + SizeText(free, false) +
         u" 可用。";
}

// Calls `step` of the operation. Out of memory is a failure like any other:
// the unwinding takes the current file's work file with it, before its
// target was touched, and the message names the file the run was on. False
// then.
template <typename Step>
bool WithinMemory(RunContext& run, Step&& step) {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
  }
  // Whatever the operation held is freed by now.
  ReportFailure(run, Status::IOError("内存不足", run.progress.current_file()));
  return false;
}

std::u16string UndoMessage(const UndoResult& result) {
  std::u16string text = u"已恢复 " + NumberText(result.restored) + u" 个文件。";
  if (result.deleted > 0) {
    text += u"\r\n已删除处理生成的 " + NumberText(result.deleted) + u" 个文件。";
  }
  if (!result.left_alone.empty()) {
    text += u"\r\n以下文件在处理后又有改动，未作恢复：";
    for (const std::string& path : result.left_alone) text += u"\r\n" + ShownText(path);
    text += u"\r\n它们的原文件保留在：" + ShownText(result.kept_folder);
  }
  return text;
}

std::u16string UndoFailureMessage(const Status& status, const UndoResult& result) {
  std::u16string text = u"撤销未能完成：" + ShownText(status.path());
  text += u"\r\n" + ShownText(status.what());
  text += u"\r\n已恢复 " + NumberText(result.restored) + u" 个文件，再次撤销将继续处理其余文件。";
  return text;
}

}  // namespace

RecoveryOutcome RunRecovery(Host& host, FileSystem* fs, bool tell_when_nothing) {
  RecoveryReport report;
  RecoverInterruptedRuns(fs, &report);
  if (!report.told_anything()) {
    if (tell_when_nothing) {
      std::u16string text = u"没有需要恢复的处理。";
      if (report.work_files_removed > 0) {
        text += u"\r\n已删除中断的处理留下的 " + NumberText(report.work_files_removed) +
                u" 个临时文件。";
      }
      host.ShowMessage(text, MessageIcon::kInformation);
    }
    return RecoveryOutcome::kNothingLeft;
  }
  std::u16string text = u"上次处理被中断。";
  if (!report.folder.ok()) {
    text = u"无法检查上次处理是否被中断：恢复记录的文件夹不可用。\r\n" +
           ShownText(report.folder.path()) + u"\r\n  " + ShownText(report.folder.what());
  }
  if (!report.finished.empty()) {
    text += u"\r\n以下文件的改写已完成：";
    for (const RecoveryReport::Finished& file : report.finished) {
      text += u"\r\n" + ShownText(file.target) + u"\r\n  改写前的内容保存在：" +
              ShownText(file.previous);
    }
  }
  if (!report.failed.empty()) {
    text += u"\r\n以下文件未能恢复：";
    for (const Status& failure : report.failed) {
      text += u"\r\n" + ShownText(failure.path()) + u"\r\n  " + ShownText(failure.what());
      if (!failure.kept_path().empty()) {
        text += u"\r\n  新内容保存在：" + ShownText(failure.kept_path());
      }
    }
  }
  host.ShowMessage(text, MessageIcon::kInformation);
  return report.failed.empty() && report.folder.ok() ? RecoveryOutcome::kFinished
                                                     : RecoveryOutcome::kFailed;
}

std::vector<std::string> ResolveFileList(const std::vector<std::string>& file_list,
                                         FileSystem* fs) {
  std::vector<std::string> resolved;
  resolved.reserve(file_list.size());
  for (const std::string& row : file_list) resolved.push_back(ResolvedRow(row, fs));
  return resolved;
}

namespace {

// Holds the listed files of an operation that rewrites them, so that no
// other run rewrites one of them meanwhile. False, with the message shown,
// when another run holds one.
bool HoldListedFiles(const std::vector<std::string>& files, int selected, Host& host,
                     FileSystem* fs, std::vector<std::unique_ptr<FileHold>>* holds) {
  const OperationInfo* operation = FindOperationInfo(selected);
  if (operation == nullptr || !operation->rewrites_listed_files) return true;
  for (const std::string& path : files) {
    FileIdentity identity;
    if (!fs->GetFileIdentity(path, &identity).ok()) continue;  // the operation will tell
    std::unique_ptr<FileHold> hold;
    Status s = FileHold::TryHold(identity, &hold);
    // Without the private folder a killed copy could not be finished.
    if (!s.ok()) {
      host.ShowMessage(u"无法使用恢复记录的文件夹，处理未开始：\r\n" + ShownText(s.path()) +
                           u"\r\n" + ShownText(s.what()),
                       MessageIcon::kInformation);
      return false;
    }
    if (hold == nullptr) {
      host.ShowMessage(
          u"另一个处理正在改写文件：\r\n" + ShownText(path) + u"\r\n请等它结束后再处理。",
          MessageIcon::kInformation);
      return false;
    }
    holds->push_back(std::move(hold));
  }
  return true;
}

// The holds a run takes, a few hundred files at a time between checks, so
// that a long list shows how far it has got and may be stopped.
enum class Holding { kHeld, kRefused, kStopped };

Holding HoldChecked(const std::vector<std::string>& files, int selected, Host& host, FileSystem* fs,
                    ListChecks& checks, std::vector<std::unique_ptr<FileHold>>* holds) {
  // Short enough that a stop is seen well within a second.
  constexpr std::size_t kHoldsBetweenChecks = 256;
  const OperationInfo* operation = FindOperationInfo(selected);
  if (operation == nullptr || !operation->rewrites_listed_files) return Holding::kHeld;
  std::vector<std::string> some;
  for (std::size_t begin = 0; begin < files.size(); begin += kHoldsBetweenChecks) {
    if (!checks.Check(begin, files[begin])) return Holding::kStopped;
    const std::size_t end = std::min(files.size(), begin + kHoldsBetweenChecks);
    some.assign(files.begin() + static_cast<std::ptrdiff_t>(begin),
                files.begin() + static_cast<std::ptrdiff_t>(end));
    if (!HoldListedFiles(some, selected, host, fs, holds)) return Holding::kRefused;
  }
  return Holding::kHeld;
}

// RunBatch on a file system that already guards against changes since a
// read (ChangeGuard).
RunOutcome RunGuarded(const std::vector<std::string>& file_list, OperationSettings& settings,
                      Host& host, FileSystem* fs, const OperationTable& operations,
                      ListChecks& checks) {
  if (file_list.empty()) {
    host.ShowMessage(u"没有需要处理的文件！", MessageIcon::kInformation);
    return RunOutcome::kEmptyList;
  }
  settings.SetEnabled("CmdDo", false);
  std::u16string completion_message = u"处理完成！";
  std::vector<std::string> files;
  if (!ResolveChecked(file_list, fs, checks, &files)) {
    settings.SetEnabled("CmdDo", true);
    return StoppedBeforeAnyFile(host);
  }

  const int selected = SelectedOperation(settings);
  std::vector<std::unique_ptr<FileHold>> holds;
  switch (HoldChecked(files, selected, host, fs, checks, &holds)) {
    case Holding::kHeld:
      break;
    case Holding::kRefused:
      settings.SetEnabled("CmdDo", true);
      return RunOutcome::kRefused;
    case Holding::kStopped:
      settings.SetEnabled("CmdDo", true);
      return StoppedBeforeAnyFile(host);
  }

  RunProgress progress(host, files, fs);
  progress.Start();
  SkippedFiles skipped;
  RunContext run{files,    settings, host, progress.file_system(), completion_message,
                 progress, skipped};
  OperationEntry entry;
  OperationResult result = OperationResult::kCompleted;
  if (selected >= 0) {
    entry = operations[static_cast<std::size_t>(selected)];
    if (entry.run == nullptr) {
      settings.SetEnabled("CmdDo", true);
      return RunOutcome::kNotAvailable;
    }
    if (!WithinMemory(run, [&] { result = entry.run(run); })) result = OperationResult::kFailed;
  }

  RunOutcome outcome = RunOutcome::kCompleted;
  switch (result) {
    case OperationResult::kCompleted:
      progress.Complete();
      host.ShowMessage(completion_message + skipped.ClosingText(host.NamesPerMessage()),
                       MessageIcon::kInformation);
      if (skipped.any_missing()) outcome = RunOutcome::kMissingFiles;
      if (entry.after_completion != nullptr &&
          !WithinMemory(run, [&] { entry.after_completion(run); })) {
        outcome = RunOutcome::kFailed;
      }
      break;
    case OperationResult::kRefused:
      outcome = RunOutcome::kRefused;
      break;
    case OperationResult::kStopped:
      host.SetBusy(false);
      host.ShowMessage(completion_message + skipped.ClosingText(host.NamesPerMessage()),
                       MessageIcon::kInformation);
      outcome = RunOutcome::kStopped;
      break;
    case OperationResult::kFailed:
      // An operation that stopped half-way may not have got to its own
      // restore of the pointer.
      host.SetBusy(false);
      outcome = RunOutcome::kFailed;
      break;
  }
  settings.SetEnabled("CmdDo", true);
  return outcome;
}

}  // namespace

RunOutcome RunBatch(const std::vector<std::string>& file_list, OperationSettings& settings,
                    Host& host, FileSystem* fs, const OperationTable& operations) {
  ChangeGuard guard(fs);
  ListChecks checks(host, file_list.size());
  return RunGuarded(file_list, settings, host, &guard, operations, checks);
}

namespace {

// Calls `run` with the file system it is to change files through: a backup
// over a change guard over `fs`, or the guard alone when the user goes on
// without a backup. `backup_size` tells the bytes the backup will take, as
// far as they are known before the run, false when a stop was asked for
// meanwhile.
RunOutcome WithBackup(Host& host, FileSystem* fs, const BackupSettings& backup,
                      BackupReport* report, const std::function<bool(std::uint64_t*)>& backup_size,
                      const std::function<RunOutcome(FileSystem*)>& run) {
  BackupSystem* system = backup.system != nullptr ? backup.system : BackupSystem::Default();

  // Under the backup, so that the comparison comes right before the copy.
  ChangeGuard guard(fs);
  std::unique_ptr<RunBackup> run_backup;
  std::u16string question;
  std::u16string refusal;
  Status s = RunBackup::Start(&guard, system, backup.data_folder, &run_backup);
  std::uint64_t free = 0;
  if (s.ok()) s = system->GetFreeSpace(run_backup->folder(), &free);
  std::uint64_t size = 0;
  if (s.ok() && !backup_size(&size)) {
    run_backup->Discard();
    return StoppedBeforeAnyFile(host);
  }
  if (!s.ok()) {
    const std::u16string why = u"\r\n" + ShownText(s.path()) + u"\r\n" + ShownText(s.what());
    question = std::u16string(kNoBackupQuestion) + why;
    refusal = std::u16string(kNoBackupRefusal) + why;
  } else if (size > free || free - size < kBackupSpareBytes) {
    question = kNoRoomForBackupQuestion;
    refusal = NoRoomForBackupRefusal(size + kBackupSpareBytes, free);
  }
  if (!question.empty()) {
    if (run_backup != nullptr) run_backup->Discard();
    if (!backup.ask_when_no_backup) {
      host.ShowMessage(refusal, MessageIcon::kInformation);
      return RunOutcome::kRefused;
    }
    if (!host.Confirm(question)) return RunOutcome::kRefused;
    report->skipped = true;
    return run(&guard);
  }

  const RunOutcome outcome = run(run_backup.get());
  report->kept = run_backup->changed_anything();
  RunState state = RunState::kFailed;
  if (outcome == RunOutcome::kCompleted || outcome == RunOutcome::kMissingFiles) {
    state = RunState::kCompleted;
  }
  if (outcome == RunOutcome::kStopped) state = RunState::kStopped;
  report->status = run_backup->Finish(state);
  run_backup.reset();
  PruneBackupRuns(fs, system, backup.data_folder);
  return outcome;
}

// The host of a previewed run: a report that is only kept aside is not
// opened.
class PreviewHost final : public Host {
 public:
  explicit PreviewHost(Host& host) : host_(host) {}
  void ShowMessage(std::u16string_view text, MessageIcon icon) override {
    host_.ShowMessage(text, icon);
  }
  bool Confirm(std::u16string_view text) override { return host_.Confirm(text); }
  std::size_t NamesPerMessage() override { return host_.NamesPerMessage(); }
  bool CrLfEverywhere() override { return host_.CrLfEverywhere(); }
  void SetBusy(bool busy) override { host_.SetBusy(busy); }
  void ProcessEvents() override { host_.ProcessEvents(); }
  void OpenPicker(std::string_view button) override { host_.OpenPicker(button); }
  void SetFocus(std::string_view control) override { host_.SetFocus(control); }
  void SetCaption(std::string_view label, std::u16string_view caption) override {
    host_.SetCaption(label, caption);
  }
  void OpenReport(const std::string&, bool) override {}
  void ShowProgress(const RunProgressState& progress) override { host_.ShowProgress(progress); }
  bool StopRequested() override { return host_.StopRequested(); }

 private:
  Host& host_;
};

// Puts the preview's contents in place through `fs` and tells how it went.
RunOutcome ApplyGuarded(RunPreview& preview, Host& host, FileSystem* fs) {
  host.SetBusy(true);
  std::vector<std::string> changed;
  Status s = preview.Apply(fs, &changed);
  host.SetBusy(false);
  if (!changed.empty()) {
    std::u16string text = u"以下文件在预览之后又有改动，未作处理：";
    for (const std::string& path : changed) text += u"\r\n" + ShownText(path);
    text += u"\r\n请重新预览。";
    host.ShowMessage(text, MessageIcon::kInformation);
    return RunOutcome::kRefused;
  }
  if (!s.ok()) {
    host.ShowMessage(FailureMessage(s), MessageIcon::kInformation);
    return RunOutcome::kFailed;
  }
  host.ShowMessage(u"处理完成！", MessageIcon::kInformation);
  return RunOutcome::kCompleted;
}

}  // namespace

RunOutcome RunBatch(const std::vector<std::string>& file_list, OperationSettings& settings,
                    Host& host, FileSystem* fs, const OperationTable& operations,
                    const BackupSettings& backup, BackupReport* report) {
  *report = BackupReport();
  if (file_list.empty()) return RunBatch(file_list, settings, host, fs, operations);
  // Before the backup is started or measured, the window shows the run and
  // offers to stop it.
  settings.SetEnabled("CmdDo", false);
  ListChecks checks(host, file_list.size());
  RunOutcome outcome;
  if (!checks.Check(0, file_list.front())) {
    outcome = StoppedBeforeAnyFile(host);
  } else {
    outcome = WithBackup(
        host, fs, backup, report,
        [&](std::uint64_t* size) { return BackupSizeOfRun(file_list, settings, fs, checks, size); },
        [&](FileSystem* run_fs) {
          return RunGuarded(file_list, settings, host, run_fs, operations, checks);
        });
  }
  settings.SetEnabled("CmdDo", true);
  return outcome;
}

RunOutcome PreviewBatch(const std::vector<std::string>& file_list, OperationSettings& settings,
                        Host& host, FileSystem* fs, const std::string& data_folder,
                        std::unique_ptr<RunPreview>* preview, const OperationTable& operations) {
  *preview = std::make_unique<RunPreview>(fs, data_folder);
  PreviewHost preview_host(host);
  return RunBatch(file_list, settings, preview_host, preview->get(), operations);
}

RunOutcome ApplyPreview(RunPreview& preview, Host& host, FileSystem* fs,
                        const BackupSettings* backup, BackupReport* report) {
  *report = BackupReport();
  if (backup == nullptr) {
    ChangeGuard guard(fs);
    return ApplyGuarded(preview, host, &guard);
  }
  const auto size = [&](std::uint64_t* total) {
    *total = 0;
    for (const PreviewedFile& file : preview.Files()) *total += file.size_before;
    return true;
  };
  return WithBackup(host, fs, *backup, report, size,
                    [&](FileSystem* run_fs) { return ApplyGuarded(preview, host, run_fs); });
}

UndoOutcome RunUndo(const std::string& data_folder, Host& host, FileSystem* fs,
                    BackupSystem* system) {
  if (system == nullptr) system = BackupSystem::Default();
  host.SetBusy(true);
  UndoResult result;
  // A file saved again between undo's look at it and its restore is not
  // overwritten either.
  ChangeGuard guard(fs);
  Status s = UndoLastRun(&guard, system, data_folder, &result);
  host.SetBusy(false);
  if (!s.ok()) {
    host.ShowMessage(UndoFailureMessage(s, result), MessageIcon::kInformation);
    return UndoOutcome::kFailed;
  }
  if (result.busy) {
    host.ShowMessage(kUndoBusyMessage, MessageIcon::kInformation);
    return UndoOutcome::kBusy;
  }
  if (!result.found) {
    host.ShowMessage(kNothingToUndoMessage, MessageIcon::kInformation);
    return UndoOutcome::kNothingToUndo;
  }
  host.ShowMessage(UndoMessage(result), MessageIcon::kInformation);
  return UndoOutcome::kUndone;
}

}  // namespace kelvaro
