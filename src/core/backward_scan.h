// BackwardScan: a file read from its end towards its start, one block at a
// time, for the rewrites that take lines last first or cut at the end: it
// finds separators backwards and copies byte ranges out, so that neither the
// file nor any one of its lines is ever held whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/aligned_buffer.h"
#include "core/file_system.h"
#include "core/status.h"

namespace kelvaro {

class BackwardScan {
 public:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  // Opens the file at `path` and reads its first bytes, so that a file that
  // cannot be read fails here, before anything is written. Every later read
  // is of the file opened then, though another be renamed over its path.
  // `block` is the size of each read. On failure *result is null.
  static Status Open(FileSystem* fs, const std::string& path, std::unique_ptr<BackwardScan>* result,
                     std::size_t block = kIoBufferSize);

  std::uint64_t size() const { return size_; }
  // The file's first bytes, at most 4: enough for any mark.
  std::string_view head() const { return head_; }

  // Sets *at to the offset of the last `separator` that lies wholly in
  // [from, before) and starts a multiple of `alignment` bytes after `from`,
  // or to kNone when there is none. `separator` holds a LF byte.
  Status FindLast(std::string_view separator, std::size_t alignment, std::uint64_t from,
                  std::uint64_t before, std::uint64_t* at);

  // Calls put(bytes) for the bytes [from, to) of the file, in order, in
  // pieces of at most one block; stops at the first failed put.
  template <typename Put>
  Status CopyRange(std::uint64_t from, std::uint64_t to, Put&& put) {
    if (from >= window_begin_ && to <= window_begin_ + window_.size()) {
      return from < to ? put(std::string_view(window_).substr(from - window_begin_, to - from))
                       : Status::OK();
    }
    while (from < to) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block_, to - from));
      Status s = ReadExactly(from, n, &scratch_);
      if (s.ok()) s = put(std::string_view(scratch_));
      if (!s.ok()) return s;
      from += n;
    }
    return Status::OK();
  }

  // The byte at `offset`, which is below size().
  Status ByteAt(std::uint64_t offset, char* byte);

 private:
  BackwardScan(std::unique_ptr<SequentialFile> file, std::string path, std::uint64_t size,
               std::string head, std::size_t block);
  Status ReadExactly(std::uint64_t offset, std::size_t n, std::string* bytes);
  Status LoadWindow(std::uint64_t from, std::uint64_t before);

  std::unique_ptr<SequentialFile> file_;
  std::string path_;
  std::uint64_t size_;
  std::string head_;
  std::size_t block_;
  std::string window_;  // the file's bytes from window_begin_ on
  std::uint64_t window_begin_ = 0;
  std::string scratch_;
};

}  // namespace kelvaro
