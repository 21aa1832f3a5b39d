/*
 * Searches a file backwards through one cached window of at most a block. FindLast slides the
 * window towards the start, and later calls, ByteAt included, reuse it while it covers what they
 * need. Offsets are absolute in the file; window_begin_ converts them to positions in window_.
 */
#include "core/backward_scan.h"

#include <cstring>

#include "core/file_system.h"

namespace kelvaro {

Status BackwardScan::Open(FileSystem* fs, const std::string& path,
                          std::unique_ptr<BackwardScan>* result, std::size_t block) {
  result->reset();
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  std::string head(4, '\0');
  std::size_t got = 0;
  s = ReadFull(file.get(), head.size(), head.data(), &got);
  if (!s.ok()) return s;
  head.resize(got);
  std::uint64_t size = 0;
  s = file->Size(&size);
  if (!s.ok()) return s;
  result->reset(new BackwardScan(std::move(file), path, size, std::move(head), block));
  return Status::OK();
}

// FindLast moves back only if a block holds a whole separator; the floor of 8 ensures that for
// separators of up to 8 bytes.
BackwardScan::BackwardScan(std::unique_ptr<SequentialFile> file, std::string path,
                           std::uint64_t size, std::string head, std::size_t block)
    : file_(std::move(file)),
      path_(std::move(path)),
      size_(size),
      head_(std::move(head)),
      block_(std::max<std::size_t>(block, 8)) {}

Status BackwardScan::ReadExactly(std::uint64_t offset, std::size_t n, std::string* bytes) {
  bytes->resize(n);
  std::size_t got = 0;
  Status s = file_->ReadAt(offset, n, bytes->data(), &got);
  if (!s.ok()) return s;
  // A short read is an error, since callers take their ranges from the size measured at opening.
  if (got != n) return Status::IOError("读取失败：文件在读取时变短了", path_);
  return Status::OK();
}

Status BackwardScan::LoadWindow(std::uint64_t from, std::uint64_t before) {
  // Taking the minimum first avoids unsigned wrap near the start. With from 0, before 100 and a
  // block of 64, the window is [36, 100).
  const std::uint64_t begin = before - std::min<std::uint64_t>(before - from, block_);
  window_begin_ = begin;
  Status s = ReadExactly(begin, static_cast<std::size_t>(before - begin), &window_);
  // ReadExactly has already resized the window, so after a failure it must not pass for file
  // contents.
  if (!s.ok()) window_.clear();
  return s;
}

Status BackwardScan::FindLast(std::string_view separator, std::size_t alignment, std::uint64_t from,
                              std::uint64_t before, std::uint64_t* at) {
  *at = kNone;
  const std::uint64_t length = separator.size();
  const std::uint64_t key = separator.find('\n');
  for (std::uint64_t hi = before;;) {
    if (hi < from + length) return Status::OK();
    // An older window serves if it reaches hi and either goes back to `from` or has room for one
    // separator before hi.
    const bool usable = hi >= window_begin_ && hi <= window_begin_ + window_.size() &&
                        (window_begin_ <= from || hi - window_begin_ >= length);
    if (!usable) {
      Status s = LoadWindow(from, hi);
      if (!s.ok()) return s;
    }
    const std::uint64_t lo = std::max(window_begin_, from);
    const char* data = window_.data();
    // The LF of a separator that starts at o is at o + key; o + length <= hi.
    std::uint64_t key_end = hi - length + key + 1;
    const std::uint64_t key_begin = lo + key;
    while (key_end > key_begin) {
      const void* lf = ::memrchr(data + (key_begin - window_begin_), '\n', key_end - key_begin);
      if (lf == nullptr) break;
      const std::uint64_t q = window_begin_ + (static_cast<const char*>(lf) - data);
      const std::uint64_t o = q - key;
      // Alignment rejects a LF byte inside a wider character: with alignment 2 and from 2, a match
      // at 5 is skipped. The bounds above keep the comparison inside the window.
      if ((o - from) % alignment == 0 &&
          std::memcmp(data + (o - window_begin_), separator.data(), length) == 0) {
        *at = o;
        return Status::OK();
      }
      key_end = q;
    }
    if (lo == from) return Status::OK();
    // A separator may straddle lo: the next window ends just short of its
    // end.
    hi = lo + length - 1;
    // With lo 36 and a separator of 2 bytes, hi is 37: a separator starting at 35 is still found,
    // and those from 36 on were already tested.
    Status s = LoadWindow(from, hi);
    if (!s.ok()) return s;
  }
}

Status BackwardScan::ByteAt(std::uint64_t offset, char* byte) {
  if (offset >= window_begin_ && offset < window_begin_ + window_.size()) {
    *byte = window_[offset - window_begin_];
    return Status::OK();
  }
  // Reads into a local string, so the window stays in place for the next search.
  std::string one;
  Status s = ReadExactly(offset, 1, &one);
  if (s.ok()) *byte = one[0];
  return s;
}

}  // namespace kelvaro
