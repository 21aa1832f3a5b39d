// What a file's lines end with. A Linux file ends its lines with LF, a file
// of Windows with CR LF; each is rewritten with its own, so that no tool the
// user opens it with afterwards sees a stray CR, and no Windows editor sees
// one long line.
//
// The first line end decides: a file whose first LF has no CR before it is
// an LF file, any other file (one without a line end too) a CR LF file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/status.h"

namespace kelvaro {

class FileSystem;

enum class LineEnd {
  kCrLf,
  kLf,
};

// How a file's lines are cut when read and ended when written.
//
// In an LF file every LF ends a line and a CR before it is text of the line,
// so a file that mixes both comes back byte for byte where its lines are
// untouched. A CR LF file is cut as it always was: the line stream ends a
// line at CR LF or at a lone LF, the whole-text path at CR LF only. When
// an LF file is to be written with CR LF (the user asked for CR LF
// everywhere), a CR before its LF goes with the line end, as in a CR LF
// file's line stream, so that no line ends in CR CR LF.
struct LineEnds {
  LineEnd file = LineEnd::kCrLf;
  LineEnd written = LineEnd::kCrLf;

  // A lone LF ends a line on the whole-text path too.
  bool lf_ends_line() const { return file == LineEnd::kLf; }
  // A CR before the LF that ends a line is the line's own text.
  bool cr_is_text() const { return written == LineEnd::kLf; }

  friend bool operator==(const LineEnds&, const LineEnds&) = default;
};

// CR LF or LF as text.
std::u16string_view LineEndText(LineEnd end);
// "CR LF" or "LF", as the preview names them.
std::string_view LineEndName(LineEnd end);

// The line end decided by the first LF in `bytes`, a file's bytes in
// `charset` from its start (after its mark; at an even offset of the file in
// the UTF-16 charsets): kLf when no CR comes just before it. Nothing when
// `bytes` hold no LF. In UTF-16 only an LF code unit counts.
std::optional<LineEnd> FirstLineEnd(Charset charset, std::string_view bytes);

// The line end of the file at `path`, read in `charset`: one forward search
// for its first LF, which stops there. A file without one is a CR LF file.
Status DetectLineEnd(FileSystem* fs, const std::string& path, Charset charset, LineEnd* end);

}  // namespace kelvaro
