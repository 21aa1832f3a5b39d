/*
 * Ends a run that failed or was stopped: a failure is shown to the user here at once, while a stop
 * only replaces the run's completion message and leaves showing it to the caller.
 */
#include "operations/operation.h"

#include "core/codec.h"
#include "core/shown_text.h"
#include "core/status.h"
#include "operations/host.h"
#include "operations/run_progress.h"

namespace kelvaro {

std::u16string FailureMessage(const Status& status) {
  std::u16string text = u"处理文件失败：";
  text += ShownText(status.path());
  text += u"\r\n";
  text += ShownText(status.what());
  if (!status.kept_path().empty()) {
    text += u"\r\n新内容已保存在：";
    text += ShownText(status.kept_path());
  }
  text += u"\r\n处理已停止，其后的文件未作改动。";
  return text;
}

OperationResult ReportFailure(RunContext& run, const Status& status) {
  // RunMerge returns through here without clearing the busy state it set, so it has to be cleared
  // here.
  run.host.SetBusy(false);
  run.host.ShowMessage(FailureMessage(status), MessageIcon::kInformation);
  return OperationResult::kFailed;
}

bool ContinueWithFile(RunContext& run, std::size_t index) { return run.progress.BeginFile(index); }

OperationResult StopRun(RunContext& run) {
  // Must not exceed the number of listed files, since the unsigned subtraction below would wrap;
  // with 5 files and 2 done the message reports 2 processed and 3 untouched.
  const std::size_t done = run.progress.files_done();
  run.host.SetBusy(false);
  run.completion_message = u"处理已停止：已处理完 " + Utf8ToText(std::to_string(done)) +
                           u" 个文件，其余 " + Utf8ToText(std::to_string(run.files.size() - done)) +
                           u" 个文件未作改动。";
  return OperationResult::kStopped;
}

OperationResult StopRunWithoutOutput(RunContext& run) {
  run.host.SetBusy(false);
  run.completion_message = u"处理已停止，没有写出或改动任何文件。";
  return OperationResult::kStopped;
}

}  // namespace kelvaro
