#include "operations/operation.h"

#include "core/codec.h"
#include "core/status.h"
#include "operations/host.h"

namespace kelvaro {

std::u16string FailureMessage(const Status& status) {
  std::u16string text = u"处理文件失败：";
  text += Utf8ToText(status.path());
  text += u"\r\n";
  text += Utf8ToText(status.what());
  if (!status.kept_path().empty()) {
    text += u"\r\n新内容已保存在：";
    text += Utf8ToText(status.kept_path());
  }
  text += u"\r\n处理已停止，其后的文件未作改动。";
  return text;
}

OperationResult ReportFailure(RunContext& run, const Status& status) {
  run.host.SetBusy(false);
  run.host.ShowMessage(FailureMessage(status), MessageIcon::kInformation);
  return OperationResult::kFailed;
}

}  // namespace kelvaro
