// The Ansi line path on the bytes of the lines.
//
// The line stream cuts a file in the ANSI form at its bytes (a line ends at
// LF, and a CR just before that LF goes with it) before it decodes a line, and
// code page 936 decodes and encodes back to the very same bytes, whatever
// they are (core/codec.h). So reading a line through a LineReader and writing
// it through a LineWriter, both in the ANSI form, writes exactly the line's
// own bytes followed by CR LF. Reverse, split and merge copy those bytes
// instead, which gives the same files several times faster.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/aligned_buffer.h"
#include "core/file_system.h"
#include "core/status.h"

namespace kelvaro {

// The bytes of a line ended by LF, without the LF and a CR just before it.
inline std::string_view WithoutLineEnd(std::string_view terminated) {
  if (!terminated.empty() && terminated.back() == '\r') terminated.remove_suffix(1);
  return terminated;
}

// Reads a file line by line, as the line stream does in the ANSI form.
class AnsiLineReader {
 public:
  static Status Open(FileSystem* fs, const std::string& path,
                     std::unique_ptr<AnsiLineReader>* result) {
    result->reset();
    std::unique_ptr<SequentialFile> file;
    Status s = fs->NewSequentialFile(path, &file);
    if (!s.ok()) return s;
    result->reset(new AnsiLineReader(std::move(file)));
    return Status::OK();
  }

  // The next line's bytes, valid until the next call. False at the end or
  // when reading failed (see status()).
  bool ReadLine(std::string_view* line) {
    if (carry_returned_) {
      carry_.clear();
      carry_returned_ = false;
    }
    for (;;) {
      if (begin_ < end_) {
        const char* data = buffer_.data();
        const void* lf = std::memchr(data + begin_, '\n', end_ - begin_);
        if (lf != nullptr) {
          const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
          const std::string_view piece(data + begin_, at - begin_);
          begin_ = at + 1;
          if (carry_.empty()) {
            *line = WithoutLineEnd(piece);
          } else {
            carry_.append(piece);
            *line = WithoutLineEnd(carry_);
            carry_returned_ = true;
          }
          return true;
        }
        carry_.append(data + begin_, end_ - begin_);
        begin_ = end_;
      }
      if (!Fill()) {
        if (!status_.ok() || carry_.empty()) return false;
        *line = carry_;
        carry_returned_ = true;
        return true;
      }
    }
  }

  const Status& status() const { return status_; }

 private:
  explicit AnsiLineReader(std::unique_ptr<SequentialFile> file)
      : file_(std::move(file)), buffer_(kIoBufferSize) {}

  bool Fill() {
    begin_ = end_ = 0;
    if (eof_) return false;
    std::size_t got = 0;
    status_ = file_->Read(buffer_.size(), buffer_.data(), &got);
    if (!status_.ok() || got == 0) {
      eof_ = true;
      return false;
    }
    end_ = got;
    return true;
  }

  std::unique_ptr<SequentialFile> file_;
  AlignedBuffer buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool eof_ = false;
  std::string carry_;  // a line that spans refills
  bool carry_returned_ = false;
  Status status_;
};

// Writes lines, each followed by CR LF, through a buffer.
class AnsiLineWriter {
 public:
  explicit AnsiLineWriter(WritableFile* file) : file_(file), buffer_(kIoBufferSize) {}

  Status Write(std::string_view bytes) {
    if (used_ + bytes.size() > buffer_.size()) {
      Status s = Flush();
      if (!s.ok()) return s;
      if (bytes.size() > buffer_.size()) return file_->Append(bytes);
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return Status::OK();
  }
  Status WriteLine(std::string_view line) {
    Status s = Write(line);
    return s.ok() ? Write("\r\n") : s;
  }
  // Hands what is buffered to the file.
  Status Flush() {
    if (used_ == 0) return Status::OK();
    Status s = file_->Append(std::string_view(buffer_.data(), used_));
    used_ = 0;
    return s;
  }

 private:
  WritableFile* file_;
  AlignedBuffer buffer_;
  std::size_t used_ = 0;
};

}  // namespace kelvaro
