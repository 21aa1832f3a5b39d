/*
 * Reads and writes files a line at a time through one buffer on each side, decoding or encoding
 * only when the caller deals in text. Fill reloads the reader's buffer once its bytes are used up,
 * skipping the mark at the start and setting aside an odd last byte, and FindLineEnd then looks
 * for the terminator. A line that crosses refills is gathered in carry_, or handed out piece by
 * piece when read in parts. The writer collects encoded bytes and flushes when the next piece does
 * not fit, so bytes reach the file in call order. Each side keeps its first failure in status_ and
 * moves no more data after it.
 */
#include "core/line_stream.h"

#include <algorithm>
#include <cstring>

#include "core/file_system.h"
#include "core/line_parts.h"

namespace kelvaro {

Charset CharsetForForm(LineForm form) {
  switch (form) {
    case LineForm::kAnsi:
      return Charset::Gb2312;
    case LineForm::kUnicode:
      return Charset::Unicode;
    case LineForm::kUnicodeBigEndian:
      return Charset::UnicodeBigEndian;
    case LineForm::kUtf8:
      return Charset::Utf8;
  }
  // Reached only by a value outside the enumerators, since each listed form returns above.
  return Charset::Gb2312;
}

// Utf8 and Utf8Bom share one form, so the result no longer tells whether the file had a mark.
LineForm LineFormForKind(TextEncodingKind kind) {
  switch (kind) {
    case TextEncodingKind::Utf8:
    case TextEncodingKind::Utf8Bom:
      return LineForm::kUtf8;
    case TextEncodingKind::Utf16Le:
      return LineForm::kUnicode;
    case TextEncodingKind::Utf16Be:
      return LineForm::kUnicodeBigEndian;
    case TextEncodingKind::Ansi:
    case TextEncodingKind::None:
      break;
  }
  return LineForm::kAnsi;
}

namespace {

bool IsWide(LineForm form) {
  return form == LineForm::kUnicode || form == LineForm::kUnicodeBigEndian;
}

// The two bytes of a UTF-16 code unit in the form's byte order.
void UnitBytes(LineForm form, char16_t unit, char out[2]) {
  // For CR, U+000D, low is 0D and high is 00: little endian gives 0D 00, big endian 00 0D.
  char low = static_cast<char>(unit & 0xFF);
  char high = static_cast<char>(unit >> 8);
  out[0] = form == LineForm::kUnicode ? low : high;
  out[1] = form == LineForm::kUnicode ? high : low;
}

// Drops the CR of a CR LF from the bytes of a line.
std::string_view WithoutCr(LineForm form, std::string_view bytes) {
  if (!IsWide(form)) {
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    return bytes;
  }
  char cr[2];
  UnitBytes(form, u'\r', cr);
  // The even size makes the last two bytes one whole unit, not halves of two neighbours. Just one
  // CR goes: a line ending in CR CR LF keeps the first as text.
  if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes[bytes.size() - 2] == cr[0] &&
      bytes.back() == cr[1]) {
    bytes.remove_suffix(2);
  }
  return bytes;
}

std::size_t EvenBlock(std::size_t block) {
  // 3 becomes 4 and 5 becomes 6. Four bytes hold the longest mark, and an even size leaves room
  // for the other half whenever a wide read stops in the middle of a unit.
  block = std::max<std::size_t>(block, 4);
  return block + block % 2;
}

// The line end in the form's bytes, known without the codec (whose code page
// 936 tables a byte copy never needs).
std::string Terminator(LineForm form, LineEnd end) {
  const bool lf_only = end == LineEnd::kLf;
  if (!IsWide(form)) return lf_only ? "\n" : "\r\n";
  char cr[2];
  char lf[2];
  UnitBytes(form, u'\r', cr);
  UnitBytes(form, u'\n', lf);
  // The braces list single chars, so the zero bytes are kept; a C string would stop at the first
  // one. CR LF in big endian comes out as 00 0D 00 0A.
  if (lf_only) return {lf[0], lf[1]};
  return {cr[0], cr[1], lf[0], lf[1]};
}

}  // namespace

std::size_t FindLineEnd(LineForm form, const char* data, std::size_t size, std::size_t from) {
  while (from < size) {
    const void* found = std::memchr(data + from, '\n', size - from);
    if (found == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    switch (form) {
      case LineForm::kUnicode:
        // U+4E0A is stored as 0A 4E, so its 0A lies at an even offset but no zero follows, and the
        // search goes on.
        if (at % 2 == 0 && at + 1 < size && data[at + 1] == '\0') return at + 2;
        break;
      case LineForm::kUnicodeBigEndian:
        // An odd offset guarantees a byte before it. U+0A00 is stored as 0A 00, with its 0A at an
        // even offset, and so is passed over.
        if (at % 2 == 1 && data[at - 1] == '\0') return at + 1;
        break;
      case LineForm::kAnsi:
      case LineForm::kUtf8:
        return at + 1;
    }
    from = at + 1;
  }
  return std::string::npos;
}

// The first block is read only when a line or AtEnd is asked for, so a read failure shows up in
// status(), not here.
Status LineReader::Open(FileSystem* fs, const std::string& path, LineForm form,
                        std::unique_ptr<LineReader>* result, std::size_t block,
                        LineEnds ends) {
  result->reset();
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  *result = std::make_unique<LineReader>(std::move(file), path, form, block, ends);
  return Status::OK();
}

// The part size is rounded down to even and kept at 2 or more, so a cut never splits a UTF-16 unit
// and each cut moves forward: 5 gives 4, and 1 gives 2.
LineReader::LineReader(std::unique_ptr<SequentialFile> file, std::string path, LineForm form,
                       std::size_t block, LineEnds ends)
    : file_(std::move(file)),
      path_(std::move(path)),
      form_(form),
      wide_(IsWide(form)),
      cr_is_text_(ends.cr_is_text()),
      decoder_(CharsetForForm(form)),
      buffer_(EvenBlock(block)),
      part_size_(std::max<std::size_t>(LinePartSize() & ~std::size_t{1}, 2)) {}

// Overwrites the buffer from its start, so it may be called only when begin_ has reached end_.
// Returns true with at least one unread byte, false at the end of the file or on a failure.
bool LineReader::Fill() {
  begin_ = end_ = 0;
  const std::string_view mark = CharsetMark(CharsetForForm(form_));
  while (!eof_) {
    std::size_t got = 0;
    Status s = file_->Read(buffer_.size() - end_, buffer_.data() + end_, &got);
    if (!s.ok()) {
      // With eof_ set no further read is tried. Dropping the carried bytes keeps a line cut by the
      // failure from being returned as if it were the unterminated last line.
      status_ = s;
      eof_ = true;
      carry_.clear();
      end_ = 0;
      return false;
    }
    if (got == 0) {
      eof_ = true;
      break;
    }
    end_ += got;
    // A wide form keeps whole code units in the buffer, so a terminator found
    // in it always sits on a unit boundary.
    if (wide_ && end_ % 2 != 0) continue;
    if (!started_) {
      // The first bytes wait for the rest of what may be a mark.
      if (end_ < mark.size() && mark.starts_with(std::string_view(buffer_.data(), end_))) continue;
      SkipMark(mark);
      // A file that starts with only its mark in the first read reads on.
      if (begin_ == end_) {
        // Returning now would report success with nothing to read; the emptied buffer takes the
        // next read instead.
        begin_ = end_ = 0;
        continue;
      }
    }
    return true;
  }
  // Fills start at even offsets of the file, so an odd end is the file's
  // last byte alone.
  if (wide_ && end_ % 2 != 0) {
    // A file of the bytes FF FE 41 ends up here with end_ at 3: 41 goes to odd_byte_, the mark is
    // skipped, and no line is left.
    --end_;
    odd_byte_.assign(1, buffer_.data()[end_]);
    ++consumed_;
  }
  // At the end a shorter start is no mark, but text.
  if (!started_) SkipMark(mark);
  return begin_ < end_;
}

void LineReader::SkipMark(std::string_view mark) {
  // Set even when no mark is found, so that the same bytes later in the file are kept as text.
  started_ = true;
  if (!mark.empty() && std::string_view(buffer_.data(), end_).starts_with(mark)) {
    begin_ = mark.size();
    consumed_ += mark.size();
  }
}

bool LineReader::AtEnd() {
  // The line returned last may still be viewed in carry_, which is why it is cleared only at the
  // next call.
  if (carry_returned_) {
    carry_.clear();
    carry_returned_ = false;
  }
  if (begin_ < end_ || !carry_.empty()) return false;
  return !Fill();
}

bool LineReader::ReadLine(std::u16string* line) {
  line->clear();
  std::string_view bytes;
  if (!ReadLineBytes(&bytes)) return false;
  decoder_.Decode(bytes, /*last=*/true, line);
  return true;
}

// Moves the unread bytes to carry_ at each refill until an LF turns up. With a 4-byte block,
// "abcdef" LF carries "abcd", then adds "ef".
bool LineReader::ReadCarriedLineBytes(std::string_view* bytes) {
  if (carry_returned_) {
    carry_.clear();
    carry_returned_ = false;
  }
  const std::size_t terminator_size = wide_ ? 2 : 1;
  for (;;) {
    if (begin_ < end_) {
      const std::size_t past = FindLineEnd(form_, buffer_.data(), end_, begin_);
      if (past != std::string::npos) {
        std::string_view piece(buffer_.data() + begin_, past - terminator_size - begin_);
        consumed_ += past - begin_;
        begin_ = past;
        if (carry_.empty()) {
          *bytes = cr_is_text_ ? piece : WithoutCr(form_, piece);
        } else {
          // The CR is looked for in the joined bytes, because it may have ended the previous block
          // with the LF opening this one.
          carry_.append(piece);
          *bytes = cr_is_text_ ? std::string_view(carry_) : WithoutCr(form_, carry_);
          carry_returned_ = true;
        }
        return true;
      }
      carry_.append(buffer_.data() + begin_, end_ - begin_);
      consumed_ += end_ - begin_;
      begin_ = end_;
    }
    if (!Fill()) {
      // The unterminated last line goes out with any final CR, since no LF follows to claim it.
      if (!status_.ok() || carry_.empty()) return false;
      *bytes = carry_;
      carry_returned_ = true;
      return true;
    }
  }
}

// Works on one buffer at a time and gathers nothing but a CR unit at the buffer's end, so memory
// stays bounded however long the line is. Each pass gives a part, ends the line, or refills and
// tries again.
bool LineReader::ReadCutLinePart(std::string_view* bytes, bool* last) {
  const std::size_t unit = wide_ ? 2 : 1;
  char cr[2] = {'\r', '\0'};
  if (wide_) UnitBytes(form_, u'\r', cr);
  const auto ends_in_cr = [&](const char* begin, const char* end) {
    return !cr_is_text_ && static_cast<std::size_t>(end - begin) >= unit && end[-1] == cr[unit - 1] &&
           (unit == 1 || end[-2] == cr[0]);
  };
  const auto give = [&](std::string_view part, bool ends) {
    *bytes = part;
    *last = ends;
    in_line_ = !ends;
    return true;
  };
  for (;;) {
    if (begin_ == end_ && !Fill()) {
      if (!status_.ok()) return false;
      // A CR at the very end of the file is text: no LF follows it.
      if (!held_cr_.empty()) {
        // The returned view points into given_, leaving held_cr_ free to be filled again while the
        // caller uses the part.
        given_.swap(held_cr_);
        held_cr_.clear();
        return give(given_, true);
      }
      // Earlier parts went out with *last false before the end of the file was known, so an empty
      // part closes the line.
      if (!in_line_) return false;
      return give({}, true);
    }
    // The odd last byte of a UTF-16 file counts as consumed once it is
    // known, though it comes after every line.
    if (!in_line_) line_offset_ = consumed_ - odd_byte_.size();
    const char* const data = buffer_.data();
    const std::size_t past = FindLineEnd(form_, data, end_, begin_);
    const std::size_t stop = past == std::string::npos ? end_ : past - unit;
    if (!held_cr_.empty()) {
      // The held CR ends the line when the LF comes right after it; it is
      // text otherwise.
      if (stop == begin_ && past != std::string::npos) {
        held_cr_.clear();
        // Only the LF is counted here; the CR was counted when it was held back.
        consumed_ += past - begin_;
        begin_ = past;
        return give({}, true);
      }
      // The CR goes out as a part of its own and the buffer is left untouched, so the next call
      // resumes at begin_.
      given_.swap(held_cr_);
      held_cr_.clear();
      return give(given_, false);
    }
    // From begin_ to content is what can be given now: a CR before the LF, or one at the end of a
    // buffer without LF, is left out.
    std::size_t content = stop;
    if (past != std::string::npos) {
      if (ends_in_cr(data + begin_, data + stop)) content -= unit;
    } else if (ends_in_cr(data + begin_, data + stop)) {
      content -= unit;
    }
    // With a part size of 4, "abcdefgh" CR LF gives "abcd", then "efgh" as the last part, because
    // only a longer rest is cut. The cut counts bytes, so in the byte forms it can fall inside a
    // character.
    if (content - begin_ > part_size_) {
      const std::string_view part(data + begin_, part_size_);
      begin_ += part_size_;
      consumed_ += part_size_;
      return give(part, false);
    }
    const std::string_view part(data + begin_, content - begin_);
    if (past != std::string::npos) {
      consumed_ += past - begin_;
      begin_ = past;
      return give(part, true);
    }
    // No LF in the buffer: a CR at its end waits for what comes next.
    if (content < stop) held_cr_.assign(cr, unit);
    consumed_ += end_ - begin_;
    begin_ = end_;
    if (!part.empty()) return give(part, false);
    // The block held nothing but the CR. The line has begun all the same, and without this the
    // next pass would move line_offset_ past that CR.
    in_line_ = true;
  }
}

// The blocks go through copy_, so bytes handed out earlier from buffer_, carry_ or given_ are not
// overwritten.
Status LineReader::CopyRange(std::uint64_t offset, std::uint64_t size,
                             const std::function<Status(std::string_view)>& put) {
  return CopyFileRange(file_.get(), path_, offset, size, &copy_, put);
}

Status LineWriter::Open(FileSystem* fs, const std::string& path, LineForm form, bool append,
                        std::unique_ptr<LineWriter>* result, LineEnd end) {
  result->reset();
  std::unique_ptr<WritableFile> file;
  Status s =
      fs->NewWritableFile(path, append ? OpenForWrite::kAppend : OpenForWrite::kTruncate, &file);
  if (!s.ok()) return s;
  std::uint64_t size = 0;
  // When the size of an appended file cannot be learned it counts as not empty, since a mark in
  // the middle would become part of the text.
  bool empty = !append || (fs->GetFileSize(path, &size).ok() && size == 0);
  *result = std::make_unique<LineWriter>(std::move(file), path, form, empty, end);
  return Status::OK();
}

LineWriter::LineWriter(std::unique_ptr<WritableFile> file, std::string path, LineForm form,
                       bool write_mark, LineEnd end)
    : file_(std::move(file)),
      path_(std::move(path)),
      charset_(CharsetForForm(form)),
      terminator_(Terminator(form, end)),
      buffer_(kIoBufferSize) {
  std::string_view mark = CharsetMark(charset_);
  if (write_mark && !mark.empty()) {
    // The mark waits in the buffer like any other bytes, so a file closed without a single write
    // still gets it.
    std::memcpy(buffer_.data(), mark.data(), mark.size());
    used_ = mark.size();
  }
}

LineWriter::LineWriter(std::unique_ptr<WritableFile> file, std::string path, LineForm form,
                       LineEnd end)
    : LineWriter(std::move(file), std::move(path), form, /*write_mark=*/true, end) {}

LineWriter::~LineWriter() {
  // Close() resets file_, so a writer already closed is not closed twice.
  if (file_) {
    Flush();
    file_->Close();
  }
}

Status LineWriter::Flush() {
  if (!status_.ok()) return status_;
  if (used_ > 0) {
    status_ = file_->Append(std::string_view(buffer_.data(), used_));
    // The buffer is emptied even when the append failed; status_ then turns away later writes.
    used_ = 0;
  }
  return status_;
}

Status LineWriter::Reserve(std::size_t bytes) {
  // After a successful flush the whole buffer is free, which is enough only for requests no larger
  // than it; WriteBytes handles bigger ones itself.
  if (used_ + bytes > buffer_.size()) return Flush();
  return status_;
}

Status LineWriter::Write(std::u16string_view text) {
  if (!file_) return Status::IOError("写入失败：文件已关闭", path_);
  // Pieces small enough to encode straight into the buffer; a surrogate pair
  // is never cut between two pieces.
  const std::size_t max_units = buffer_.size() / MaxEncodedSize(1);
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), max_units);
    // A high surrogate at the cut moves to the next piece to stay with its low half. The n > 1
    // test keeps a piece from shrinking to nothing, which would loop forever.
    if (n < text.size() && n > 1 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    if (!Reserve(MaxEncodedSize(n)).ok()) return status_;
    used_ += EncodeTextTo(charset_, text.substr(0, n), buffer_.data() + used_);
    text.remove_prefix(n);
  }
  return status_;
}

Status LineWriter::WriteTerminator() {
  if (!file_) return Status::IOError("写入失败：文件已关闭", path_);
  if (!Reserve(terminator_.size()).ok()) return status_;
  PutTerminator();
  return status_;
}

Status LineWriter::WriteLine(std::u16string_view text) {
  // The usual short line: one room check for the text and its terminator.
  if (file_ && text.size() <= buffer_.size() / MaxEncodedSize(1) / 2 &&
      Reserve(MaxEncodedSize(text.size()) + terminator_.size()).ok()) {
    used_ += EncodeTextTo(charset_, text, buffer_.data() + used_);
    PutTerminator();
    return status_;
  }
  // The result can be ignored: a failed write stays in status_, and a closed file makes
  // WriteTerminator fail as well.
  Write(text);
  return WriteTerminator();
}

Status LineWriter::WriteBytes(std::string_view bytes) {
  if (!file_) return Status::IOError("写入失败：文件已关闭", path_);
  // For bytes longer than the buffer this flushes whatever is waiting, so the direct append below
  // keeps the order.
  if (!Reserve(bytes.size()).ok()) return status_;
  if (bytes.size() > buffer_.size()) {
    // Longer than the buffer: straight to the file.
    status_ = file_->Append(bytes);
  } else if (!bytes.empty()) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  return status_;
}

Status LineWriter::WriteLongLineBytes(std::string_view bytes) {
  WriteBytes(bytes);
  return WriteTerminator();
}

Status LineWriter::WriteBlankLines(std::size_t n) {
  for (std::size_t i = 0; i < n && status_.ok(); ++i) WriteTerminator();
  return status_;
}

Status LineWriter::Close() {
  if (!file_) return status_;
  // The file is closed even when this flush fails, and the earlier failure is the one reported. A
  // second Close() returns the same status.
  Flush();
  Status closed = file_->Close();
  file_.reset();
  if (status_.ok()) status_ = closed;
  return status_;
}

}  // namespace kelvaro
