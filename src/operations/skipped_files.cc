#include "operations/skipped_files.h"

#include <cstdint>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/shown_text.h"
#include "operations/file_checks.h"
#include "operations/operation.h"

namespace kelvaro {

std::u16string KindNotTakenReason(TextEncodingKind kind) {
  std::u16string_view name = u"此种编码";
  switch (kind) {
    case TextEncodingKind::Ansi:
      name = u"GBK（ANSI）";
      break;
    case TextEncodingKind::Utf8:
      name = u"UTF-8";
      break;
    case TextEncodingKind::Utf8Bom:
      name = u"UTF-8（带 BOM）";
      break;
    case TextEncodingKind::Utf16Le:
      name = u"UTF-16LE";
      break;
    case TextEncodingKind::Utf16Be:
      name = u"UTF-16BE";
      break;
    case TextEncodingKind::None:
      return std::u16string(kNotTextReason);
  }
  return u"此操作不处理 " + std::u16string(name) + u" 编码的文件";
}

void SkippedFiles::Add(const std::string& path, std::u16string_view reason) {
  if (!paths_.insert(path).second) return;
  entries_.push_back({path, std::u16string(reason)});
  if (reason == kMissingReason) any_missing_ = true;
}

std::u16string SkippedFiles::ClosingText(std::size_t shown) const {
  if (entries_.empty()) return {};
  std::u16string text = u"\r\n以下文件未处理：";
  for (std::size_t i = 0; i < entries_.size() && i < shown; ++i) {
    text += u"\r\n" + ShownText(entries_[i].path) + u"：" + entries_[i].reason;
  }
  if (entries_.size() > shown) {
    text += u"\r\n……等 " + Utf8ToText(std::to_string(entries_.size())) + u" 个文件";
  }
  return text;
}

Status TakeListedFile(RunContext& run, const std::string& path, bool* take) {
  *take = false;
  // Almost every listed file is a regular one, which one look tells; the
  // finer looks below only name why another is left alone.
  std::uint64_t size = 0;
  if (run.fs->GetFileSize(path, &size).ok()) {
    *take = true;
    return Status::OK();
  }
  if (IsOtherThanRegularFile(run.fs, path)) {
    run.skipped.Add(path, kNotRegularReason);
    return Status::OK();
  }
  Status s = run.fs->GetFileSize(path, &size);
  if (s.IsNotFound()) {
    run.skipped.Add(path, kMissingReason);
    return Status::OK();
  }
  if (!s.ok()) return s;
  *take = true;
  return Status::OK();
}

Status LeaveListedFileAlone(RunContext& run, const std::string& path, TextEncodingKind kind) {
  if (kind != TextEncodingKind::None) {
    run.skipped.Add(path, KindNotTakenReason(kind));
    return Status::OK();
  }
  bool there = false;
  Status s = TakeListedFile(run, path, &there);
  if (!s.ok() || !there) return s;
  std::uint64_t size = 0;
  s = run.fs->GetFileSize(path, &size);
  if (!s.ok()) return s;
  if (size == 0) return Status::OK();
  // The detector calls a file it could not read None, as it does a binary
  // one; only a read of what it reads tells the two apart.
  std::string sample;
  s = run.fs->ReadAt(path, 0, kDetectSampleSize + 4, &sample);
  if (!s.ok()) return s;
  run.skipped.Add(path, kNotTextReason);
  return Status::OK();
}

}  // namespace kelvaro
