// Lines and pieces of any length in bounded memory. A reader hands out a line
// (or a whole-text piece) longer than the part size as consecutive parts of
// its bytes, so an operation that needs only to look at the line, count in
// it or copy it never holds it whole. A part never cuts a CR LF, nor a UTF-16
// code unit; it may cut a character's sequence of bytes, which PartDecoder
// takes care of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/codec.h"
#include "core/status.h"

namespace kelvaro {

// The part size the readers use: lines no longer than it come in one part.
std::size_t LinePartSize();
// Test hook: a tiny part size runs the parts paths on small fixtures. 0 puts
// the default back.
void SetLinePartSizeForTesting(std::size_t bytes);

class LineWriter;
class SequentialFile;

// Reads [offset, offset + size) of `file` into `scratch` block by block,
// calling put(std::string_view) on each; a file that ends early fails,
// naming `path`.
Status CopyFileRange(SequentialFile* file, const std::string& path, std::uint64_t offset,
                     std::uint64_t size, std::string* scratch,
                     const std::function<Status(std::string_view)>& put);

// Decodes a line given in parts, in order, as decoding it whole would: a
// sequence cut between two parts waits for the rest, and so does a high
// surrogate at the end of a part, so that no pair is cut between the texts
// of two parts (case folding and keyword searches see pairs whole).
class PartDecoder {
 public:
  explicit PartDecoder(Charset charset) : decoder_(charset) {}
  // The text of the next part of the line; `last` ends the line, and the next
  // call starts another. The text stays valid until the next call.
  std::u16string_view Decode(std::string_view bytes, bool last);

 private:
  Decoder decoder_;
  std::u16string text_;
  char16_t held_ = 0;
};

// Writes a line's text given in parts to a LineWriter as the encoding of the
// whole line: a high surrogate at the end of one part waits for the next, so
// no pair is written as two lone surrogates.
class PartTextWriter {
 public:
  explicit PartTextWriter(LineWriter& out) : out_(out) {}

  Status operator()(std::u16string_view text);
  // Writes what is held and the line's end.
  Status EndLine();

 private:
  Status Put(std::u16string_view text);

  LineWriter& out_;
  char16_t held_ = 0;
};

}  // namespace kelvaro
