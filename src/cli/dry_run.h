// What `kelvaro-cli --dry-run` prints of a previewed run: a unified diff of
// each file's bytes that patch -p1 --binary and git apply take, the same diff
// decoded for reading, or one summary line a file. Every form names a file
// so that both tools find that file and no other: by the path the kernel
// reaches, quoted as git quotes names where a byte could be misread.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "core/status.h"
#include "core/text_encoding.h"

namespace kelvaro {
class FileSystem;
class RunPreview;
}  // namespace kelvaro

namespace kelvaro::cli {

enum class DryRunForm {
  kPatch,  // the files' own bytes; created files in full, from /dev/null
  kText,   // decoded into UTF-8, undecodable bytes shown as \xHH; created files by size
};

struct DryRunOptions {
  DryRunForm form = DryRunForm::kPatch;
  bool stat = false;  // one line a file and a total, instead of the diff
  // Paths below it are printed relative to it; others in full, which -p1
  // reaches only from "/".
  std::string current_folder;
};

// Writes what `preview` would change to `out`, reading the originals and the
// kept contents through `fs`. Fails when one of them cannot be read.
Status WriteDryRun(RunPreview& preview, FileSystem* fs, const DryRunOptions& options,
                   std::ostream& out);

// How the header line of a file names its kind: "GBK (code page 936)".
std::string_view EncodingName(TextEncodingKind kind);

}  // namespace kelvaro::cli
