#include "operations/text_paths.h"

#include <optional>

#include "core/line_stream.h"
#include "operations/file_checks.h"
#include "operations/host.h"
#include "operations/operation.h"
#include "operations/skipped_files.h"

namespace kelvaro {

namespace {

TextPath PathForKind(FileSystem* fs, const std::string& path, const TextPaths& paths,
                     TextEncodingKind kind) {
  switch (kind) {
    case TextEncodingKind::Ansi:
      return paths.ansi;
    case TextEncodingKind::Utf8:
      return paths.utf8;
    case TextEncodingKind::Utf8Bom:
      return paths.utf8_bom;
    case TextEncodingKind::Utf16Le:
      return paths.utf16_le;
    case TextEncodingKind::Utf16Be:
      return paths.utf16_be;
    case TextEncodingKind::None:
      break;
  }
  if (paths.none == TextPath::kLeaveAlone) return TextPath::kLeaveAlone;
  const bool taken =
      paths.none_files == NoneFiles::kEmpty ? IsEmptyFile(fs, path) : !IsVanished(fs, path, kind);
  return taken ? paths.none : TextPath::kLeaveAlone;
}

LineEnds EndsFor(LineEnd file, bool crlf_everywhere) {
  return {.file = file, .written = crlf_everywhere ? LineEnd::kCrLf : file};
}

}  // namespace

Charset CharsetOnPath(TextPath path, TextEncodingKind kind) {
  return path == TextPath::kWholeText ? CharsetForKind(kind)
                                      : CharsetForForm(LineFormForKind(kind));
}

LineEnds LineEndsForRun(Host& host, LineEnd file) { return EndsFor(file, host.CrLfEverywhere()); }

PathChoice ChooseTextPath(FileSystem* fs, const std::string& path, const TextPaths& paths,
                          bool crlf_everywhere) {
  std::string sample;
  const TextEncodingKind kind = DetectRewritableEncoding(path, fs, &sample);
  PathChoice choice{PathForKind(fs, path, paths, kind), kind,
                    EndsFor(LineEnd::kCrLf, crlf_everywhere)};
  if (choice.path == TextPath::kLeaveAlone) return choice;
  // The detector's sample is the file's start, without a mark (a marked file
  // has none), so it usually holds the first line end and saves an open.
  const Charset charset = CharsetOnPath(choice.path, kind);
  if (std::optional<LineEnd> found = FirstLineEnd(charset, sample)) {
    choice.ends = EndsFor(*found, crlf_everywhere);
    return choice;
  }
  // A sample shorter than the detector takes is the whole file.
  if (!sample.empty() && sample.size() < kDetectSampleSize) return choice;
  // A file that cannot be read now is a CR LF file here; reading it for the
  // operation fails the same way and names it.
  LineEnd file = LineEnd::kCrLf;
  if (DetectLineEnd(fs, path, charset, &file).ok()) choice.ends = EndsFor(file, crlf_everywhere);
  return choice;
}

Status ChooseTextPath(RunContext& run, const std::string& path, const TextPaths& paths,
                      PathChoice* choice) {
  *choice = ChooseTextPath(run.fs, path, paths, run.host.CrLfEverywhere());
  if (choice->path != TextPath::kLeaveAlone) return Status::OK();
  return LeaveListedFileAlone(run, path, choice->kind);
}

}  // namespace kelvaro
