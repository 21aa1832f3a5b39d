/*
 * Cuts a file into line parts through one fixed buffer. NextPart calls Fill only when the buffer
 * is used up, then hands out views into it, cut at line feeds or at the buffer's end. Two flags
 * carry a line across refills: in_line_ after a part without its end, held_cr_ while a CR waits
 * for what follows.
 */
#include "core/line_part_reader.h"

#include <algorithm>
#include <cstring>

#include "core/codec.h"
#include "core/file_system.h"

namespace kelvaro {
namespace {

bool IsWide(LineForm form) {
  return form == LineForm::kUnicode || form == LineForm::kUnicodeBigEndian;
}

// A minimum of 4 has room for a three-byte UTF-8 mark, and an even size leaves space for the
// second half of a code unit after an odd read: 5 becomes 6.
std::size_t EvenBlock(std::size_t block) {
  block = std::max<std::size_t>(block, 4);
  return block + block % 2;
}

}  // namespace

Status LinePartReader::Open(FileSystem* fs, const std::string& path, LineForm form,
                            std::unique_ptr<LinePartReader>* result, std::size_t block) {
  result->reset();
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  *result = std::make_unique<LinePartReader>(std::move(file), path, form, block);
  return Status::OK();
}

LinePartReader::LinePartReader(std::unique_ptr<SequentialFile> file, std::string path,
                               LineForm form, std::size_t block)
    : file_(std::move(file)),
      path_(std::move(path)),
      form_(form),
      unit_(IsWide(form) ? 2 : 1),
      buffer_(EvenBlock(block)) {
  if (form == LineForm::kUnicode) {
    cr_[0] = '\r';
  } else if (form == LineForm::kUnicodeBigEndian) {
    cr_[1] = '\r';
  } else {
    cr_[0] = '\r';
  }
}

bool LinePartReader::IsUnit(const char* at, char16_t unit) const {
  const char c = static_cast<char>(unit);
  switch (form_) {
    case LineForm::kUnicode:
      return at[0] == c && at[1] == '\0';
    case LineForm::kUnicodeBigEndian:
      return at[0] == '\0' && at[1] == c;
    case LineForm::kAnsi:
    case LineForm::kUtf8:
      break;
  }
  return at[0] == c;
}

// As LineReader fills its buffer: whole code units only, and the form's mark
// skipped once it is known to be one.
bool LinePartReader::Fill() {
  begin_ = end_ = 0;
  const std::string_view mark = CharsetMark(CharsetForForm(form_));
  while (!eof_) {
    std::size_t got = 0;
    Status s = file_->Read(buffer_.size() - end_, buffer_.data() + end_, &got);
    if (!s.ok()) {
      status_ = s;
      eof_ = true;
      end_ = 0;
      return false;
    }
    if (got == 0) {
      eof_ = true;
      break;
    }
    end_ += got;
    if (unit_ == 2 && end_ % 2 != 0) continue;
    if (!started_) {
      // A short read may stop inside the mark: after EF BB alone, the next byte decides.
      if (end_ < mark.size() && mark.starts_with(std::string_view(buffer_.data(), end_))) continue;
      started_ = true;
      if (!mark.empty() && std::string_view(buffer_.data(), end_).starts_with(mark)) {
        begin_ = mark.size();
        consumed_ += mark.size();
      }
      // Only the mark was read; NextPart needs at least one unread unit, so read on.
      if (begin_ == end_) {
        begin_ = end_ = 0;
        continue;
      }
    }
    return true;
  }
  if (unit_ == 2 && end_ % 2 != 0) {
    --end_;
    odd_byte_.assign(1, buffer_.data()[end_]);
    ++consumed_;
  }
  // The file ended before the mark was settled. With FF FE 41 in kUnicode, 41 has gone to
  // odd_byte_ and the mark is skipped now, leaving nothing to hand out.
  if (!started_) {
    started_ = true;
    if (!mark.empty() && std::string_view(buffer_.data(), end_).starts_with(mark)) {
      begin_ = mark.size();
      consumed_ += mark.size();
    }
  }
  return begin_ < end_;
}

bool LinePartReader::NextPart(std::string_view* part, bool* line_ends) {
  for (;;) {
    if (begin_ == end_ && !Fill()) {
      if (!status_.ok()) return false;
      // The end of the file ends a line begun; a CR that waited is its own.
      if (!in_line_ && !held_cr_) return false;
      *part = held_cr_ ? std::string_view(cr_, unit_) : std::string_view();
      held_cr_ = in_line_ = false;
      *line_ends = true;
      return true;
    }
    const char* data = buffer_.data();
    // The refill has overwritten the CR, so one that proves to be text comes from cr_, and begin_
    // stays put. Reads of "ab\r" and "c\n" give the parts "ab", "\r" and "c".
    if (held_cr_) {
      held_cr_ = false;
      if (IsUnit(data + begin_, u'\n')) {
        begin_ += unit_;
        consumed_ += unit_;
        in_line_ = false;
        *part = {};
        *line_ends = true;
        return true;
      }
      in_line_ = true;
      *part = std::string_view(cr_, unit_);
      *line_ends = false;
      return true;
    }
    const std::size_t past = FindLineEnd(form_, data, end_, begin_);
    if (past != std::string::npos) {
      std::size_t size = past - unit_ - begin_;
      // For "ab\r\n" from 0, past is 4 and size drops from 3 to 2. The size test keeps an empty
      // line from looking before begin_.
      if (size >= unit_ && IsUnit(data + begin_ + size - unit_, u'\r')) size -= unit_;
      *part = std::string_view(data + begin_, size);
      consumed_ += past - begin_;
      begin_ = past;
      in_line_ = false;
      *line_ends = true;
      return true;
    }
    std::size_t size = end_ - begin_;
    if (IsUnit(data + end_ - unit_, u'\r')) {
      size -= unit_;
      held_cr_ = true;
    }
    *part = std::string_view(data + begin_, size);
    consumed_ += end_ - begin_;
    begin_ = end_;
    in_line_ = true;
    // A lone CR leaves an empty part, which may not go out without a line end; the next round
    // settles it.
    if (!part->empty()) {
      *line_ends = false;
      return true;
    }
  }
}

}  // namespace kelvaro
