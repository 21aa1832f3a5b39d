// The listed files a run did not process, each with the reason the closing
// message names it by. A run that leaves a file alone says so: a user who
// listed five files and is told "处理完成！" takes all five as done.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/status.h"
#include "core/text_encoding.h"

namespace kelvaro {

struct RunContext;

inline constexpr std::u16string_view kMissingReason = u"文件不存在";
// A folder, a link to one, a FIFO, a device or a socket: none holds a text.
inline constexpr std::u16string_view kNotRegularReason = u"不是普通文件";
inline constexpr std::u16string_view kNotTextReason = u"不是文本文件";

// "此操作不处理 UTF-16BE 编码的文件": the reason for a text of a kind the
// operation does not take.
std::u16string KindNotTakenReason(TextEncodingKind kind);

class SkippedFiles {
 public:
  // Records `path` with `reason`, once however often it is listed.
  void Add(const std::string& path, std::u16string_view reason);

  bool empty() const { return entries_.empty(); }
  // True when one of the files was not there at all: the command line then
  // fails the run, since a script that names a file expects it to exist.
  bool any_missing() const { return any_missing_; }

  // What follows the completion message: "\r\n以下文件未处理：" and a line
  // "PATH：reason" for each file in the order they were met, at most
  // `shown` of them and then "……等 N 个文件" counting them all. Empty when
  // nothing was skipped.
  std::u16string ClosingText(std::size_t shown) const;

 private:
  struct Entry {
    std::string path;
    std::u16string reason;
  };
  std::vector<Entry> entries_;
  std::unordered_set<std::string> paths_;
  bool any_missing_ = false;
};

// Called as an operation begins on the listed file `path`: *take is true when
// the operation is to go on with it. A file that is not there, or is not a
// regular file, is recorded in run.skipped and *take is false. A file that is
// there but cannot be reached (a name too long, a folder of its path closed
// to this user, a link that loops) fails, named, as a read of it would.
Status TakeListedFile(RunContext& run, const std::string& path, bool* take);

// Called where an operation leaves the listed file `path` alone for its kind
// `kind` (the detector's answer): records why. A None file that is not there
// or not a regular file (any more) is recorded as such; an empty one is not
// recorded, since there was nothing to do; one whose first bytes cannot be
// read fails, named, rather than be called binary; the others are not text.
Status LeaveListedFileAlone(RunContext& run, const std::string& path, TextEncodingKind kind);

}  // namespace kelvaro
