/*
 * Moves file bytes and line text in bounded pieces. CopyFileRange passes a byte range to a
 * callback block by block, while PartDecoder and PartTextWriter each keep one UTF-16 unit between
 * calls, so parts must come in order and each line must be closed, by `last` or EndLine, before
 * the next.
 */
#include "core/line_parts.h"

#include <atomic>

#include <algorithm>

#include "core/aligned_buffer.h"
#include "core/file_system.h"
#include "core/line_stream.h"

namespace kelvaro {

namespace {

std::atomic<std::size_t> part_size_for_testing{0};

}  // namespace

std::size_t LinePartSize() {
  const std::size_t size = part_size_for_testing.load(std::memory_order_relaxed);
  return size != 0 ? size : kIoBufferSize;
}

void SetLinePartSizeForTesting(std::size_t bytes) {
  part_size_for_testing.store(bytes, std::memory_order_relaxed);
}

Status CopyFileRange(SequentialFile* file, const std::string& path, std::uint64_t offset,
                     std::uint64_t size, std::string* scratch,
                     const std::function<Status(std::string_view)>& put) {
  if (scratch->size() < kIoBufferSize) scratch->resize(kIoBufferSize);
  while (size > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, scratch->size()));
    std::size_t got = 0;
    Status s = file->ReadAt(offset, want, scratch->data(), &got);
    if (!s.ok()) return s;
    if (got == 0) return Status::IOError("读取失败：文件在读取时变短了", path);
    s = put(std::string_view(scratch->data(), got));
    if (!s.ok()) return s;
    // ReadAt may give less than asked, so both advance by what came.
    offset += got;
    size -= got;
  }
  return Status::OK();
}

std::u16string_view PartDecoder::Decode(std::string_view bytes, bool last) {
  text_.clear();
  if (held_ != 0) {
    text_ += held_;
    held_ = 0;
  }
  decoder_.Decode(bytes, last, &text_);
  // The mask matches D800 to DBFF. For U+1F600, D83D at the end waits for DE00; on the last part
  // it stays in the text.
  if (!last && !text_.empty() && (text_.back() & 0xFC00) == 0xD800) {
    held_ = text_.back();
    text_.pop_back();
  }
  return text_;
}

Status PartTextWriter::operator()(std::u16string_view text) {
  if (held_ == 0) return Put(text);
  std::u16string joined(1, held_);
  // Cleared first, since Put may hold a unit again: an empty text puts the same one back and
  // writes nothing.
  held_ = 0;
  joined.append(text);
  return Put(joined);
}

Status PartTextWriter::EndLine() {
  const char16_t held = held_;
  held_ = 0;
  return out_.WriteLine(held != 0 ? std::u16string_view(&held, 1) : std::u16string_view());
}

Status PartTextWriter::Put(std::u16string_view text) {
  if (!text.empty() && (text.back() & 0xFC00) == 0xD800) {
    held_ = text.back();
    text.remove_suffix(1);
  }
  return text.empty() ? Status::OK() : out_.Write(text);
}

}  // namespace kelvaro
