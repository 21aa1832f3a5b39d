// Whole-text blocks: a file read as one decoded text, a text split into
// lines and joined back, a text written back in a kind's encoding in place of
// a file, and raw bytes appended to a file.
//
// The whole-text line model: lines are separated by exactly CR LF; a lone CR
// or LF is ordinary text; a text that ends with CR LF has a last, empty line;
// an empty text has no lines. JoinLines(SplitLines(t), t.size()) == t.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/charset.h"
#include "core/status.h"
#include "core/text_encoding.h"

namespace kelvaro {

class FileSystem;

// Decodes the whole file at `path` through CharsetForKind(kind), skipping
// the charset's mark at the start.
//
// In the two UTF-16 charsets a file of odd length ends in a byte that no code
// unit holds. It is no text and is left out of *text; when `odd_tail` is
// given it receives that byte's escape (core/codec.h), otherwise it is empty.
// A rewrite appends *odd_tail after whatever became of the text, so the byte
// is written back last and every unit before it stays whole, however the
// lines were moved or lengthened.
Status ReadAllText(FileSystem* fs, const std::string& path, TextEncodingKind kind,
                   std::u16string* text, std::u16string* odd_tail = nullptr);
Status ReadAllText(FileSystem* fs, const std::string& path, Charset charset, std::u16string* text,
                   std::u16string* odd_tail = nullptr);

std::vector<std::u16string> SplitLines(std::u16string_view text);

// Calls take(line) for each line SplitLines gives, in order, as views into
// `text`: the operations that walk a whole text line by line need no string
// per line.
template <typename Take>
void ForEachSplitLine(std::u16string_view text, Take&& take) {
  if (text.empty()) return;
  for (std::size_t start = 0;;) {
    const std::size_t cr = text.find(u"\r\n", start);
    if (cr == std::u16string_view::npos) {
      take(text.substr(start));
      return;
    }
    take(text.substr(start, cr - start));
    start = cr + 2;
  }
}

// The text rebuilt line by line: for each line ForEachSplitLine gives,
// map(line, out) appends what becomes of it to *out, and CR LF goes between.
template <typename Map>
void MapSplitLines(std::u16string_view text, std::u16string* out, Map&& map) {
  bool first = true;
  ForEachSplitLine(text, [&](std::u16string_view line) {
    if (!first) *out += u"\r\n";
    first = false;
    map(line, out);
  });
}

// Joins `lines` with CR LF between them into one buffer of `size_hint`
// characters filled with spaces; what would fall beyond the hint is dropped,
// and a shorter result keeps only the joined characters. Callers pass the
// length of the text the lines came from, or a larger bound when their lines
// grew.
std::u16string JoinLines(const std::vector<std::u16string>& lines, std::size_t size_hint);

// Encodes `text` in the kind's charset, with the kind's mark: none for Ansi and
// Utf8, EF BB BF for Utf8Bom, FF FE for Utf16Le and None, FE FF for Utf16Be.
std::string EncodeForKind(TextEncodingKind kind, std::u16string_view text);

// Writes `bytes` completely into a new work file, calls `before_replace` (the
// window repaints there), and then copies the work file over `path`. On
// failure the target is as it was, except when the copy itself failed: then
// the work file is kept and named by kept_path().
Status ReplaceFileBytes(FileSystem* fs, const std::string& path, std::string_view bytes,
                        const std::function<void()>& before_replace = {});

// ReplaceFileBytes of the text encoded by EncodeForKind.
Status ReplaceFileText(FileSystem* fs, const std::string& path, std::u16string_view text,
                       TextEncodingKind kind, const std::function<void()>& before_replace = {});

// Appends `bytes` to the file at `path`, creating it when missing, in one
// write. The caller reports a failure ("写入文件失败！") and goes on.
Status AppendBytesToFile(FileSystem* fs, const std::string& path, std::string_view bytes);

}  // namespace kelvaro
