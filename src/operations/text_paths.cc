#include "operations/text_paths.h"

#include "operations/file_checks.h"
#include "operations/operation.h"
#include "operations/skipped_files.h"

namespace kelvaro {

PathChoice ChooseTextPath(FileSystem* fs, const std::string& path, const TextPaths& paths) {
  const TextEncodingKind kind = DetectRewritableEncoding(path, fs);
  switch (kind) {
    case TextEncodingKind::Ansi:
      return {paths.ansi, kind};
    case TextEncodingKind::Utf8:
      return {paths.utf8, kind};
    case TextEncodingKind::Utf8Bom:
      return {paths.utf8_bom, kind};
    case TextEncodingKind::Utf16Le:
      return {paths.utf16_le, kind};
    case TextEncodingKind::Utf16Be:
      return {paths.utf16_be, kind};
    case TextEncodingKind::None:
      break;
  }
  if (paths.none == TextPath::kLeaveAlone) return {TextPath::kLeaveAlone, kind};
  const bool taken =
      paths.none_files == NoneFiles::kEmpty ? IsEmptyFile(fs, path) : !IsVanished(fs, path, kind);
  return {taken ? paths.none : TextPath::kLeaveAlone, kind};
}

Status ChooseTextPath(RunContext& run, const std::string& path, const TextPaths& paths,
                      PathChoice* choice) {
  *choice = ChooseTextPath(run.fs, path, paths);
  if (choice->path != TextPath::kLeaveAlone) return Status::OK();
  return LeaveListedFileAlone(run, path, choice->kind);
}

}  // namespace kelvaro
