// Which way an operation reads and writes a file of each encoding kind: the
// line-stream path (read line by line, an LF ending a line), the whole-text
// path (the file cut at its line end as its decoded text would be, read in
// blocks: core/text_pieces.h), or not at all; and with which line ends
// (core/line_end.h).
// An operation names its choice once, as a constexpr TextPaths.
#pragma once

#include <string>

#include "core/charset.h"
#include "core/line_end.h"
#include "core/status.h"
#include "core/text_encoding.h"

namespace kelvaro {

class FileSystem;
class Host;
struct RunContext;

enum class TextPath {
  kLeaveAlone,  // the file is not read or touched
  kLines,
  kWholeText,
};

// Which None files (missing, empty, unreadable or binary) take the `none`
// path; the others are left alone.
enum class NoneFiles {
  kEmpty,    // only a file that is there and holds no bytes
  kPresent,  // every file that is there: a vanished one takes no part
};

struct TextPaths {
  TextPath ansi;
  TextPath utf8;
  TextPath utf8_bom;
  TextPath utf16_le;
  TextPath utf16_be;
  TextPath none = TextPath::kLeaveAlone;
  NoneFiles none_files = NoneFiles::kEmpty;
};

// The choice most line operations make: UTF-8, with or without its mark, on
// the whole-text path, every other kind read line by line; of the None files
// only an empty one takes part, as code page 936 without lines.
inline constexpr TextPaths kUtf8WholeOthersByLines = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kWholeText,
    .utf8_bom = TextPath::kWholeText,
    .utf16_le = TextPath::kLines,
    .utf16_be = TextPath::kLines,
    .none = TextPath::kLines,
    .none_files = NoneFiles::kEmpty,
};
// The same, for the operations that read and report rather than rewrite:
// every None file that is still there is read as code page 936 lines.
inline constexpr TextPaths kUtf8WholeOthersByLinesEveryFile = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kWholeText,
    .utf8_bom = TextPath::kWholeText,
    .utf16_le = TextPath::kLines,
    .utf16_be = TextPath::kLines,
    .none = TextPath::kLines,
    .none_files = NoneFiles::kPresent,
};

// The path of a file, the kind it is handled as, and its line ends: a None
// file that takes a path is read as code page 936 (see LineFormForKind), or
// through the None charset on the whole-text path.
struct PathChoice {
  TextPath path;
  TextEncodingKind kind;
  LineEnds ends;
};

// The charset a file of `kind` is read in on `path`.
Charset CharsetOnPath(TextPath path, TextEncodingKind kind);

// How a file whose lines end with `file` is read and written in this run:
// with its own line end, or with CR LF when the host asks for it everywhere.
LineEnds LineEndsForRun(Host& host, LineEnd file);

// Detects the kind of the file at `path` (DetectRewritableEncoding), picks its
// path from `paths` and, for a file that takes one, finds its line end
// (DetectLineEnd); `crlf_everywhere` as Host::CrLfEverywhere.
PathChoice ChooseTextPath(FileSystem* fs, const std::string& path, const TextPaths& paths,
                          bool crlf_everywhere = false);

// ChooseTextPath for a listed file of the run: one left alone is recorded in
// run.skipped with its reason (LeaveListedFileAlone), and a failure to read
// it is returned.
Status ChooseTextPath(RunContext& run, const std::string& path, const TextPaths& paths,
                      PathChoice* choice);

// Calls lines(kind, ends) or whole_text(kind, ends) for the path
// ChooseTextPath picks; OK without a call for a file left alone.
template <typename Lines, typename WholeText>
Status TakeTextPath(RunContext& run, const std::string& path, const TextPaths& paths, Lines lines,
                    WholeText whole_text) {
  PathChoice choice;
  Status s = ChooseTextPath(run, path, paths, &choice);
  if (!s.ok()) return s;
  switch (choice.path) {
    case TextPath::kLines:
      return lines(choice.kind, choice.ends);
    case TextPath::kWholeText:
      return whole_text(choice.kind, choice.ends);
    case TextPath::kLeaveAlone:
      break;
  }
  return Status::OK();
}

}  // namespace kelvaro
