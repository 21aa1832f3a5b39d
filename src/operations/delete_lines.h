// Between the two halves of the line deletion: delete_lines.cc holds the
// entry, the rewrite paths and the sub-modes by position, length and count;
// delete_lines_by_content.cc the sub-modes by content. The duplicate line
// removal filters whole texts through the same path.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/line_end.h"
#include "core/status.h"
#include "core/text_encoding.h"
#include "operations/operation.h"
#include "operations/text_paths.h"

namespace kelvaro::delete_lines {

// True for a line that stays.
using KeepLine = std::function<bool(std::u16string_view line)>;

// The line-stream path, for Ansi files: the file read line by line, cut as
// `ends` say (core/line_end.h), and every kept line written with
// ends.written, through a work file.
Status RewriteLineStream(RunContext& run, const std::string& path, LineEnds ends,
                         const KeepLine& keep);

// The whole-text path: the file read through its kind's charset and cut at
// every line end (core/text_pieces.h), in blocks, the kept pieces joined with
// ends.written and written back in the kind's encoding and mark. A file that
// ended with a line end still does when any piece is kept, whichever pieces
// go: the final line end ends the last line, and a kept last line keeps it.
// The window gets its events once, before the work file goes over the file.
Status RewriteWholeText(RunContext& run, const std::string& path, TextEncodingKind kind,
                        LineEnds ends, const KeepLine& keep);

inline constexpr TextPaths kRewritePaths = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kWholeText,
    .utf8_bom = TextPath::kWholeText,
    .utf16_le = TextPath::kWholeText,
    .utf16_be = TextPath::kWholeText,
};

// Ansi takes the line-stream path, the other text kinds the whole-text path.
// A None file is left alone: missing, empty, or binary (it is never decoded
// and rewritten as text).
Status RewriteByKind(RunContext& run, const std::string& path, const KeepLine& keep);

// A test that decides on a line from its text seen in parts (core/line_parts.h),
// so that a line of any length is never held whole: Start before each line,
// Take for the text of each of its parts in order, then Keep.
class PartLineTest {
 public:
  virtual ~PartLineTest() = default;
  virtual void Start() = 0;
  virtual void Take(std::u16string_view text) = 0;
  virtual bool Keep() = 0;
  // For a line that came whole, as its bytes in `charset`: whether the bytes
  // alone decide, and then *keep, so the line need not be decoded. Start was
  // called; Take and Keep are not, for this line.
  virtual bool KeepFromBytes(std::string_view /*bytes*/, Charset /*charset*/, bool* /*keep*/) {
    return false;
  }
};

// RewriteLineStream for a test of lines in parts: the same result.
Status RewriteLineStreamInParts(RunContext& run, const std::string& path, LineEnds ends,
                                PartLineTest& test);

// RewriteWholeText for a test of lines in parts: the same result. A kept
// piece that came in one part is written from its bytes, a longer one copied
// back from the file.
Status RewriteWholeTextInParts(RunContext& run, const std::string& path, TextEncodingKind kind,
                               LineEnds ends, PartLineTest& test);

// RewriteByKind for a test of lines in parts: the same paths and the same
// result. A kept line that came in one part is written from its bytes, a
// longer one copied back from the file.
Status RewriteByKindInParts(RunContext& run, const std::string& path, PartLineTest& test);

// A box that is empty or holds only spaces counts as empty.
bool IsBlank(std::u16string_view text);

// A refusal before any file is touched: the message (information icon), then
// the focus into the box it is about.
void Refuse(RunContext& run, std::u16string_view message, std::string_view control);

// The sub-modes by content; each validates its settings, then walks the files.
OperationResult DeleteByKeywordCount(RunContext& run);
OperationResult DeleteEmpty(RunContext& run);
OperationResult DeleteBlankCharacters(RunContext& run);
OperationResult DeleteListed(RunContext& run);

}  // namespace kelvaro::delete_lines
