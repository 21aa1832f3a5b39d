// A file's lines exactly as LineReader cuts them (core/line_stream.h), handed
// out in parts of at most one block each, so that a line of any length passes
// through a buffer of fixed size. Copying the parts of a line and then CR LF
// gives what copying the line's bytes through a LineWriter gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/aligned_buffer.h"
#include "core/line_stream.h"
#include "core/status.h"
#include "core/stream_block.h"

namespace kelvaro {

class FileSystem;
class SequentialFile;

class LinePartReader {
 public:
  // Opens an existing file, read in blocks of `block` bytes (raised to an even
  // size of at least 4). On failure *result is null.
  static Status Open(FileSystem* fs, const std::string& path, LineForm form,
                     std::unique_ptr<LinePartReader>* result,
                     std::size_t block = StreamBlockBytes());
  LinePartReader(std::unique_ptr<SequentialFile> file, std::string path, LineForm form,
                 std::size_t block);

  // The next part of the current line, as its bytes in the file, without the
  // line's terminator; valid until the next call. *line_ends is true when the
  // line ends after this part: every line, an empty one too, ends with
  // exactly one such part, and the parts before it are never empty. False at
  // the end or on a failure; status() tells which.
  bool Next(std::string_view* part, bool* line_ends) {
    // The usual line, in a byte form: whole in the buffer, no CR waiting.
    if (unit_ == 1 && !held_cr_ && begin_ < end_) {
      const char* data = buffer_.data() + begin_;
      if (const void* lf = std::memchr(data, '\n', end_ - begin_)) {
        std::size_t size = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
        begin_ += size + 1;
        consumed_ += size + 1;
        in_line_ = false;
        if (size > 0 && data[size - 1] == '\r') --size;
        *part = std::string_view(data, size);
        *line_ends = true;
        return true;
      }
    }
    return NextPart(part, line_ends);
  }

  // The first read failure, naming the file; OK otherwise.
  const Status& status() const { return status_; }
  // Once at the end: in a UTF-16 form, the last byte of a file of odd length,
  // which no line holds; empty otherwise.
  std::string_view odd_byte() const { return odd_byte_; }
  // Bytes consumed so far, for progress.
  std::uint64_t bytes_read() const { return consumed_; }

 private:
  // Next for a line in a wide form, one that spans blocks, or after a CR
  // that waited.
  bool NextPart(std::string_view* part, bool* line_ends);
  bool Fill();
  // Whether the `unit_` bytes at `at` are the form's CR (or LF).
  bool IsUnit(const char* at, char16_t unit) const;

  std::unique_ptr<SequentialFile> file_;
  std::string path_;
  LineForm form_;
  std::size_t unit_;  // bytes of a code unit that CR and LF take: 1 or 2
  AlignedBuffer buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool eof_ = false;
  bool started_ = false;
  // A line has begun: a part of it went out without its end.
  bool in_line_ = false;
  // The CR that ended the last part waits: a LF after it ends the line and
  // takes it along.
  bool held_cr_ = false;
  char cr_[2] = {};
  std::uint64_t consumed_ = 0;
  std::string odd_byte_;
  Status status_;
};

}  // namespace kelvaro
