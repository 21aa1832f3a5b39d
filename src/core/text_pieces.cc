#include "core/text_pieces.h"

#include <algorithm>
#include <cstring>

#include "core/file_system.h"
#include "core/line_parts.h"

namespace kelvaro {

namespace {

bool IsWide(Charset charset) {
  return charset == Charset::Unicode || charset == Charset::UnicodeBigEndian;
}

LineForm FormForCharset(Charset charset) {
  switch (charset) {
    case Charset::Gb2312:
      return LineForm::kAnsi;
    case Charset::Utf8:
      return LineForm::kUtf8;
    case Charset::Unicode:
      return LineForm::kUnicode;
    case Charset::UnicodeBigEndian:
      return LineForm::kUnicodeBigEndian;
  }
  return LineForm::kAnsi;
}

constexpr bool IsHigh(char16_t c) { return (c & 0xFC00) == 0xD800; }
constexpr bool IsLow(char16_t c) { return (c & 0xFC00) == 0xDC00; }

}  // namespace

Status PieceReader::Open(FileSystem* fs, const std::string& path, Charset charset,
                         std::unique_ptr<PieceReader>* result, LineEnds ends) {
  result->reset();
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  *result = std::make_unique<PieceReader>(std::move(file), path, charset, kIoBufferSize, ends);
  return Status::OK();
}

PieceReader::PieceReader(std::unique_ptr<SequentialFile> file, std::string path, Charset charset,
                         std::size_t block, LineEnds ends)
    : file_(std::move(file)),
      path_(std::move(path)),
      charset_(charset),
      wide_(IsWide(charset)),
      lf_ends_line_(ends.lf_ends_line()),
      cr_is_text_(ends.cr_is_text()),
      block_(std::max<std::size_t>(block, 1)),
      decoder_(charset),
      part_size_(std::max<std::size_t>(LinePartSize() & ~std::size_t{1}, 2)) {}

std::u16string PieceReader::odd_tail() const {
  return odd_byte_.empty() ? std::u16string() : DecodeBytes(charset_, odd_byte_);
}

bool PieceReader::Fill() {
  // The unread bytes move to the front. Every piece and every CR LF is made
  // of whole units, so in the wide charsets begin_ is at an even offset of
  // the file (the marks are whole units too), and so is the buffer's start.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    scan_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() < end_ + block_) buffer_.resize(std::max(end_ + block_, 2 * end_));
  const std::size_t before = end_;
  const std::string_view mark = CharsetMark(charset_);
  while (!eof_) {
    // Only the bytes of a mark wait in a full buffer.
    if (end_ == buffer_.size()) buffer_.resize(end_ + block_);
    std::size_t got = 0;
    Status s = file_->Read(buffer_.size() - end_, buffer_.data() + end_, &got);
    if (!s.ok()) {
      status_ = s;
      eof_ = true;
      done_ = true;
      return false;
    }
    if (got == 0) {
      eof_ = true;
      break;
    }
    end_ += got;
    if (!started_) {
      // The first bytes wait for the rest of what may be a mark.
      if (end_ < mark.size() && mark.starts_with(std::string_view(buffer_.data(), end_))) continue;
      started_ = true;
      if (!mark.empty() && std::string_view(buffer_.data(), end_).starts_with(mark)) {
        begin_ = scan_ = mark.size();
        consumed_ += mark.size();
      }
    }
    if (end_ > begin_) break;
  }
  if (eof_) {
    started_ = true;
    // Reads began at even offsets of the file, so an odd count of unread
    // bytes at the end leaves the file's last byte alone.
    if (wide_ && (end_ - begin_) % 2 != 0) {
      --end_;
      odd_byte_.assign(1, buffer_[end_]);
      ++consumed_;
    }
  }
  return end_ > before || (eof_ && end_ > begin_);
}

std::size_t PieceReader::FindSeparator() {
  const char* data = buffer_.data();
  if (!wide_) {
    if (lf_ends_line_) {
      const std::size_t from = std::max(scan_, begin_);
      if (const void* lf = std::memchr(data + from, '\n', end_ - from)) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
        const bool cr = !cr_is_text_ && at > begin_ && data[at - 1] == '\r';
        separator_size_ = cr ? 2 : 1;
        return cr ? at - 1 : at;
      }
      scan_ = end_;
      return std::string::npos;
    }
    // A LF at begin_ has no CR of this piece before it.
    for (std::size_t from = std::max(scan_, begin_ + 1); from < end_;) {
      const void* lf = std::memchr(data + from, '\n', end_ - from);
      if (lf == nullptr) break;
      const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
      if (data[at - 1] == '\r') {
        separator_size_ = 2;
        return at - 1;
      }
      from = at + 1;
    }
    scan_ = end_;
    return std::string::npos;
  }
  const LineForm form = FormForCharset(charset_);
  const char cr_low = charset_ == Charset::Unicode ? '\r' : '\0';
  const char cr_high = charset_ == Charset::Unicode ? '\0' : '\r';
  // Units start at even offsets of the buffer.
  for (std::size_t from = std::max(scan_, lf_ends_line_ ? begin_ : begin_ + 2); from < end_;) {
    const std::size_t past = FindLineEnd(form, data, end_, from);
    if (past == std::string::npos) break;
    const std::size_t lf = past - 2;
    const bool cr = lf >= begin_ + 2 && data[lf - 2] == cr_low && data[lf - 1] == cr_high;
    if (lf_ends_line_ && !(cr && !cr_is_text_)) {
      separator_size_ = 2;
      return lf;
    }
    if (cr) {
      separator_size_ = 4;
      return lf - 2;
    }
    from = past;
  }
  // The last, maybe partial, unit is looked at again once more bytes came.
  scan_ = std::max(begin_, (end_ - begin_) % 2 == 0 ? end_ : end_ - 1);
  return std::string::npos;
}

bool PieceReader::NextBytes(std::string_view* bytes) {
  if (done_) return false;
  for (;;) {
    if (begin_ < end_ || !eof_) {
      const std::size_t at = begin_ < end_ ? FindSeparator() : std::string::npos;
      if (at != std::string::npos) {
        *bytes = std::string_view(buffer_.data() + begin_, at - begin_);
        consumed_ += at + separator_size_ - begin_;
        begin_ = scan_ = at + separator_size_;
        after_separator_ = true;
        return true;
      }
    }
    if (eof_ || !Fill()) {
      if (!status_.ok()) return false;
      if (!eof_) continue;
      done_ = true;
      // What follows the last line end is the last piece; nothing after it
      // is no piece, but the fact that the text ended with a line end.
      if (begin_ == end_) {
        ended_with_line_end_ = after_separator_;
        return false;
      }
      *bytes = std::string_view(buffer_.data() + begin_, end_ - begin_);
      consumed_ += end_ - begin_;
      begin_ = end_;
      return true;
    }
  }
}

bool PieceReader::NextPart(std::string_view* bytes, bool* last) {
  if (done_) return false;
  for (;;) {
    // The mark is consumed by the first fill; the odd last byte of a UTF-16
    // file counts as consumed once it is known, though it comes last.
    if (!in_piece_) piece_offset_ = consumed_ - odd_byte_.size();
    std::size_t at = std::string::npos;
    if (begin_ < end_) at = FindSeparator();
    // What surely belongs to the piece: up to its CR LF, or, while none is
    // in sight, all but the last unit, which may be the CR of one (and the
    // odd byte of a unit not yet whole).
    std::size_t available = 0;
    if (at != std::string::npos) {
      available = at - begin_;
    } else if (!eof_) {
      const std::size_t held = (wide_ ? 2 : 1) + (end_ - begin_) % 2 * (wide_ ? 1 : 0);
      available = end_ - begin_ > held ? end_ - begin_ - held : 0;
    }
    if (available > part_size_ || (at == std::string::npos && !eof_ && available == part_size_)) {
      *bytes = std::string_view(buffer_.data() + begin_, part_size_);
      *last = false;
      in_piece_ = true;
      begin_ += part_size_;
      scan_ = std::max(scan_, begin_);
      consumed_ += part_size_;
      return true;
    }
    if (at != std::string::npos) {
      *bytes = std::string_view(buffer_.data() + begin_, at - begin_);
      *last = true;
      in_piece_ = false;
      consumed_ += at + separator_size_ - begin_;
      begin_ = scan_ = at + separator_size_;
      after_separator_ = true;
      return true;
    }
    if (eof_ || !Fill()) {
      if (!status_.ok()) return false;
      if (!eof_) continue;
      done_ = true;
      if (begin_ == end_ && !in_piece_) {
        ended_with_line_end_ = after_separator_;
        return false;
      }
      *bytes = std::string_view(buffer_.data() + begin_, end_ - begin_);
      *last = true;
      in_piece_ = false;
      consumed_ += end_ - begin_;
      begin_ = end_;
      return true;
    }
  }
}

bool PieceReader::Next(std::u16string* text, std::string_view* bytes) {
  text->clear();
  std::string_view piece;
  if (!NextBytes(&piece)) return false;
  decoder_.Decode(piece, /*last=*/true, text);
  if (bytes) *bytes = piece;
  return true;
}

PieceWriter::PieceWriter(std::unique_ptr<WritableFile> file, std::string path,
                         TextEncodingKind kind, LineEnd end)
    : charset_(CharsetForKind(kind)),
      writer_(std::move(file), std::move(path), FormForCharset(CharsetForKind(kind)),
              /*write_mark=*/kind != TextEncodingKind::Utf8),
      end_(end),
      separator_(EncodeToBytes(charset_, LineEndText(end))) {}

Status PieceWriter::WriteLineEnd() {
  // A held surrogate goes out before the line end, through the text.
  if (held_ != 0) return Write(LineEndText(end_));
  return writer_.WriteBytes(separator_);
}

Status PieceWriter::StartPiece() {
  if (first_) {
    first_ = false;
    return Status::OK();
  }
  return WriteLineEnd();
}

Status PieceWriter::EndLastPiece() {
  if (first_) return Status::OK();
  return WriteLineEnd();
}

Status PieceWriter::Write(std::u16string_view text) {
  if (text.empty()) return Status::OK();
  if (held_ != 0) {
    const char16_t held = held_;
    held_ = 0;
    if (IsLow(text[0])) {
      const char16_t pair[2] = {held, text[0]};
      text.remove_prefix(1);
      Status s = writer_.Write(std::u16string_view(pair, 2));
      if (!s.ok()) return s;
    } else {
      Status s = writer_.Write(std::u16string_view(&held, 1));
      if (!s.ok()) return s;
    }
    if (text.empty()) return Status::OK();
  }
  if (IsHigh(text.back())) {
    held_ = text.back();
    text.remove_suffix(1);
  }
  return writer_.Write(text);
}

Status PieceWriter::WriteBytes(std::string_view bytes) {
  if (bytes.empty()) return Status::OK();
  // What the bytes decode to may complete the held surrogate; that is rare
  // enough to go through the text.
  if (held_ != 0) return Write(DecodeBytes(charset_, bytes));
  return writer_.WriteBytes(bytes);
}

Status PieceWriter::Close() {
  if (held_ != 0) {
    const char16_t held = held_;
    held_ = 0;
    writer_.Write(std::u16string_view(&held, 1));
  }
  return writer_.Close();
}

}  // namespace kelvaro
