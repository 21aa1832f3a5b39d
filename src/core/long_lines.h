// Lines of any length for the sets of distinct lines (core/distinct_lines.h).
// A line of at most LongLineUnits() UTF-16 code units is taken as its text. A
// longer one is read in parts (core/line_parts.h) and never held: it is taken
// as its length in units and the SHA-256 of those units (UTF-16LE), which
// tell two lines apart as surely as their texts do, and as where its bytes
// lie in its file, from where it is copied or decoded again when it is
// written out.
//
// The bound is on units, not on bytes, so that one text is long or short
// whatever the kind of the file it comes from: common lines compare the
// lines of files of different kinds, and a long line never equals a short
// one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/codec.h"
#include "core/line_parts.h"
#include "core/line_stream.h"
#include "core/sha256.h"
#include "core/status.h"
#include "core/text_pieces.h"

namespace kelvaro {

struct LongLine {
  std::uint64_t units = 0;   // its length in UTF-16 code units
  Sha256::Digest digest{};   // of its units, UTF-16LE
  std::uint64_t offset = 0;  // where its bytes start in its file
  std::uint64_t bytes = 0;   // how many there are, its terminator left out

  // Whether the lines are the same text, wherever they lie.
  bool SameText(const LongLine& other) const {
    return units == other.units && digest == other.digest;
  }
};

// The most units a line taken as its text has: what a part of UTF-16 holds.
inline std::size_t LongLineUnits() { return LinePartSize() / 2; }

// Takes the parts of a file's lines (LineReader::ReadLinePart,
// PieceReader::NextPart), one line after the other, and gives each line
// either as its text or as a LongLine.
class LineGatherer {
 public:
  explicit LineGatherer(Charset charset)
      : whole_(charset), parts_(charset), part_size_(LinePartSize()), units_(LongLineUnits()) {}

  // Takes the next part of the line that starts at `offset` of the file.
  // True when `last` ends the line: is_long() then tells whether it is
  // long_line() or in *text. *text is the caller's, emptied at the first part
  // of every line and given the text of a line of at most LongLineUnits()
  // units; it never holds more than that and one part's text. A digest that
  // could not be made (no memory) gives a failed status() and a line that
  // must not be used.
  bool Take(std::string_view part, bool last, std::uint64_t offset, std::u16string* text) {
    // The usual line: one part, decoded straight into the caller's text.
    if (!in_line_ && last && part.size() <= part_size_) {
      start_ = offset;
      bytes_ = part.size();
      text->clear();
      whole_.Decode(part, /*last=*/true, text);
      long_ = text->size() > units_;
      if (long_) TakeWhole(offset, part.size(), text);
      return true;
    }
    return TakePart(part, last, offset, text);
  }

  bool is_long() const { return long_; }
  const LongLine& long_line() const { return line_; }
  // Where the line just taken lies in its file, long or not: its first byte
  // and its bytes, its terminator left out.
  std::uint64_t line_offset() const { return start_; }
  std::uint64_t line_bytes() const { return bytes_; }
  const Status& status() const { return status_; }

 private:
  bool TakePart(std::string_view part, bool last, std::uint64_t offset, std::u16string* text);
  // Makes the long line of `text`, which came whole in `bytes` bytes.
  void TakeWhole(std::uint64_t offset, std::uint64_t bytes, std::u16string* text);
  void Digest(std::u16string_view text);
  void Finish();

  Decoder whole_;      // a line that comes in one part
  PartDecoder parts_;  // one that comes in several
  std::size_t part_size_;
  std::size_t units_;
  bool in_line_ = false;
  bool long_ = false;
  std::uint64_t start_ = 0;
  std::uint64_t bytes_ = 0;
  // Made for the first long line: a file without one never starts libcrypto.
  std::optional<Sha256> hash_;
  LongLine line_;
  Status status_;
};

// Calls take_text(std::u16string_view text, std::uint64_t offset,
// std::uint64_t bytes) or take_long(const LongLine&) for every line of
// `reader`, in order, as LineGatherer gives them; offset and bytes say where
// the text lies in the file. The lines are
// read in parts from the start; a failed take stops the walk and is returned,
// and so is a failed read.
template <typename TakeText, typename TakeLong>
Status ForEachLineOrLong(LineReader& reader, Charset charset, TakeText&& take_text,
                         TakeLong&& take_long);
// The same for the pieces of `reader`.
template <typename TakeText, typename TakeLong>
Status ForEachPieceOrLong(PieceReader& reader, TakeText&& take_text, TakeLong&& take_long);

namespace long_lines_internal {

template <typename NextPart, typename Offset, typename TakeText, typename TakeLong>
Status ForEach(Charset charset, NextPart&& next_part, Offset&& offset, TakeText&& take_text,
               TakeLong&& take_long) {
  LineGatherer gather(charset);
  std::u16string text;
  std::string_view part;
  bool last = false;
  while (next_part(&part, &last)) {
    if (!gather.Take(part, last, offset(), &text)) continue;
    if (!gather.status().ok()) return gather.status();
    Status s = gather.is_long() ? take_long(gather.long_line())
                                : take_text(text, gather.line_offset(), gather.line_bytes());
    if (!s.ok()) return s;
  }
  return Status::OK();
}

}  // namespace long_lines_internal

template <typename TakeText, typename TakeLong>
Status ForEachLineOrLong(LineReader& reader, Charset charset, TakeText&& take_text,
                         TakeLong&& take_long) {
  Status s = long_lines_internal::ForEach(
      charset, [&](std::string_view* part, bool* last) { return reader.ReadLinePart(part, last); },
      [&] { return reader.line_offset(); }, take_text, take_long);
  return s.ok() ? reader.status() : s;
}

template <typename TakeText, typename TakeLong>
Status ForEachPieceOrLong(PieceReader& reader, TakeText&& take_text, TakeLong&& take_long) {
  Status s = long_lines_internal::ForEach(
      reader.charset(),
      [&](std::string_view* part, bool* last) { return reader.NextPart(part, last); },
      [&] { return reader.piece_offset(); }, take_text, take_long);
  return s.ok() ? reader.status() : s;
}

}  // namespace kelvaro
