// The run behind the Process button: refuses an empty list, resolves listed
// names, calls the selected operation and closes the run with its completion
// message.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "operations/operation.h"

namespace kelvaro {

inline constexpr int kOperationCount = 13;

enum class RunOutcome {
  kEmptyList,     // "没有需要处理的文件！" was shown
  kRefused,       // the operation refused with its own message
  kCompleted,     // the completion message was shown
  kFailed,        // stopped on a file that could not be read, written or replaced
  kNotAvailable,  // the selected operation is not part of this build
};

// The operations of this build, by OptCommand index; an index without an
// entry has run == nullptr.
const std::array<OperationEntry, kOperationCount>& RegisteredOperations();

using OperationTable = std::array<OperationEntry, kOperationCount>;

// `file_list` holds the rows of the list, in order. `operations` is the
// table to dispatch on; tests pass their own.
RunOutcome RunBatch(const std::vector<std::string>& file_list, OperationSettings& settings,
                    Host& host, FileSystem* fs,
                    const OperationTable& operations = RegisteredOperations());

// The path of each row for the run: a row holding "?" becomes its folder part
// followed by the name of the first file its name matches (the folder part
// alone when none does).
std::vector<std::string> ResolveFileList(const std::vector<std::string>& file_list, FileSystem* fs);

}  // namespace kelvaro
