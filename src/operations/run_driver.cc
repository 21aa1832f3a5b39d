#include "operations/run_driver.h"

#include <string>

#include "core/listed_name.h"
#include "core/path_helpers.h"
#include "operations/host.h"
#include "operations/operation_settings.h"

namespace kelvaro {

std::vector<std::string> ResolveFileList(const std::vector<std::string>& file_list,
                                         FileSystem* fs) {
  std::vector<std::string> resolved;
  resolved.reserve(file_list.size());
  for (const std::string& row : file_list) {
    if (row.find('?') == std::string::npos) {
      resolved.push_back(row);
    } else {
      resolved.push_back(FolderPart(row) + ResolveListedName(fs, row));
    }
  }
  return resolved;
}

RunOutcome RunBatch(const std::vector<std::string>& file_list, OperationSettings& settings,
                    Host& host, FileSystem* fs, const OperationTable& operations) {
  if (file_list.empty()) {
    host.ShowMessage(u"没有需要处理的文件！", MessageIcon::kInformation);
    return RunOutcome::kEmptyList;
  }
  settings.SetEnabled("CmdDo", false);
  std::u16string completion_message = u"处理完成！";
  const std::vector<std::string> files = ResolveFileList(file_list, fs);

  int selected = -1;
  for (int i = 0; i < kOperationCount && selected < 0; ++i) {
    if (settings.Checked("OptCommand(" + std::to_string(i) + ")")) selected = i;
  }

  RunContext run{files, settings, host, fs, completion_message};
  OperationEntry entry;
  OperationResult result = OperationResult::kCompleted;
  if (selected >= 0) {
    entry = operations[static_cast<std::size_t>(selected)];
    if (entry.run == nullptr) {
      settings.SetEnabled("CmdDo", true);
      return RunOutcome::kNotAvailable;
    }
    result = entry.run(run);
  }

  RunOutcome outcome = RunOutcome::kCompleted;
  switch (result) {
    case OperationResult::kCompleted:
      host.ShowMessage(completion_message, MessageIcon::kInformation);
      if (entry.after_completion != nullptr) entry.after_completion(run);
      break;
    case OperationResult::kRefused:
      outcome = RunOutcome::kRefused;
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

}  // namespace kelvaro
