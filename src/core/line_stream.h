// Line streams: a file read one line at a time, or written as text and whole
// lines, in one of four forms.
//
// Reading, a line ends at an LF; the terminator is not part of the line; a
// last line without terminator is returned; no empty line follows a final
// terminator. A CR just before the LF goes with it, unless the file's
// LineEnds (core/line_end.h) make it text; any other CR is ordinary text.
// Writing, a line ends with the line end it is written with: CR LF unless
// told otherwise.
//
// In the UTF-16 forms the last byte of a file of odd length belongs to no
// code unit and to no line (LineReader::odd_byte). A rewrite writes it after
// everything else, so that every unit before it stays whole.
//
// A line can also be taken and written as its bytes in the form's encoding:
// every charset here decodes and encodes back to the very same bytes (see
// core/codec.h), so copying a line's bytes from a reader to a writer of the
// same form gives exactly what decoding and encoding it would give, without
// either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/aligned_buffer.h"
#include "core/codec.h"
#include "core/line_end.h"
#include "core/status.h"
#include "core/text_encoding.h"

namespace kelvaro {

class FileSystem;
class SequentialFile;
class WritableFile;

enum class LineForm {
  kAnsi,              // code page 936, no mark
  kUnicode,           // UTF-16LE; FF FE starts a new file and is skipped on reading
  kUnicodeBigEndian,  // UTF-16BE; FE FF likewise
  kUtf8,              // UTF-8; EF BB BF likewise
};

Charset CharsetForForm(LineForm form);
// The form a file of this kind is read and written in line by line: its own
// encoding, and code page 936 for None (an empty or a binary file).
LineForm LineFormForKind(TextEncodingKind kind);

// Where a line ends in `data`, bytes of a file in `form`: the offset just
// past the first LF in data[from, size), or npos when there is none. In the
// wide forms only an LF code unit counts (a byte 0A inside another unit, such
// as one of U+4E0A, ends nothing); data[0] and `from` must then lie at even
// offsets of the file.
std::size_t FindLineEnd(LineForm form, const char* data, std::size_t size, std::size_t from);

class LineReader {
 public:
  // Opens an existing file, read in blocks of `block` bytes (raised to an
  // even size of at least 4, room for any mark and whole UTF-16 units). On
  // failure *result is null.
  static Status Open(FileSystem* fs, const std::string& path, LineForm form,
                     std::unique_ptr<LineReader>* result, std::size_t block = kIoBufferSize,
                     LineEnds ends = {});
  static Status Open(FileSystem* fs, const std::string& path, LineForm form, LineEnds ends,
                     std::unique_ptr<LineReader>* result) {
    return Open(fs, path, form, result, kIoBufferSize, ends);
  }
  LineReader(std::unique_ptr<SequentialFile> file, std::string path, LineForm form,
             std::size_t block = kIoBufferSize, LineEnds ends = {});

  // True when nothing is left to read, or when reading failed (see status()).
  bool AtEnd();
  // Reads the next line into *line. Returns false at the end or on a failure;
  // status() tells which.
  bool ReadLine(std::u16string* line);
  // Reads the next line as its bytes in the file, without its terminator (LF,
  // or CR LF: a CR just before the LF goes with it unless it is text). The bytes stay valid
  // until the next call of ReadLine, ReadLineBytes or AtEnd. Returns false at
  // the end or on a failure, as ReadLine does.
  bool ReadLineBytes(std::string_view* bytes) {
    // The usual line, in a byte form: whole in the buffer, nothing carried.
    if (!wide_ && carry_.empty() && begin_ < end_) {
      const char* data = buffer_.data() + begin_;
      if (const void* lf = std::memchr(data, '\n', end_ - begin_)) {
        std::size_t size = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
        begin_ += size + 1;
        consumed_ += size + 1;
        if (!cr_is_text_ && size > 0 && data[size - 1] == '\r') --size;
        *bytes = std::string_view(data, size);
        return true;
      }
    }
    return ReadCarriedLineBytes(bytes);
  }
  // The next line, or the next part of a line longer than LinePartSize()
  // (core/line_parts.h) or than what a block holds, as bytes without the
  // terminator: *last tells whether the line ends with these bytes. Every
  // line, an empty one too, ends with exactly one part that has *last set,
  // and the parts before it are never empty. A part never holds the CR of
  // the line's CR LF. The bytes stay valid until the next call. A line is
  // read either whole (ReadLine, ReadLineBytes) or in parts, from its first
  // part to its last. False at the end or on a failure; status() tells
  // which: a line that a failure cuts never gets its last part.
  bool ReadLinePart(std::string_view* bytes, bool* last) {
    // The usual line, in a byte form: whole in the buffer, no CR waiting,
    // no longer than a part.
    if (!wide_ && held_cr_.empty() && begin_ < end_) {
      const char* data = buffer_.data() + begin_;
      if (const void* lf = std::memchr(data, '\n', end_ - begin_)) {
        const auto past = static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
        std::size_t size = past - 1;
        if (!cr_is_text_ && size > 0 && data[size - 1] == '\r') --size;
        if (size <= part_size_) {
          if (!in_line_) line_offset_ = consumed_;
          begin_ += past;
          consumed_ += past;
          in_line_ = false;
          *bytes = std::string_view(data, size);
          *last = true;
          return true;
        }
      }
    }
    return ReadCutLinePart(bytes, last);
  }
  // Where the line being read, or last read, starts in the file.
  std::uint64_t line_offset() const { return line_offset_; }
  // Copies `size` bytes of the file from `offset` to `put(std::string_view)`
  // in blocks, through the file being read (a kept line that came in parts
  // goes back this way). Stops at the first failed read or put.
  Status CopyRange(std::uint64_t offset, std::uint64_t size,
                   const std::function<Status(std::string_view)>& put);

  // The first read failure, naming the file; OK otherwise.
  const Status& status() const { return status_; }

  // Once the reader is at the end: in a UTF-16 form, the last byte of a file
  // of odd length, which no line holds; empty otherwise.
  std::string_view odd_byte() const { return odd_byte_; }

  // Bytes consumed so far, for progress.
  std::uint64_t bytes_read() const { return consumed_; }

 private:
  // ReadLineBytes for a line in a wide form, or one that spans refills.
  bool ReadCarriedLineBytes(std::string_view* bytes);
  // ReadLinePart for a line in a wide form, one longer than a part or than
  // the rest of the block, or after a CR that waited.
  bool ReadCutLinePart(std::string_view* bytes, bool* last);
  bool Fill();
  // Past the form's mark when the buffer, the file's first bytes, starts
  // with it.
  void SkipMark(std::string_view mark);

  std::unique_ptr<SequentialFile> file_;
  std::string path_;
  LineForm form_;
  bool wide_;  // the form is UTF-16: its terminators are two bytes
  bool cr_is_text_;
  Decoder decoder_;
  AlignedBuffer buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool eof_ = false;
  bool started_ = false;
  std::uint64_t consumed_ = 0;
  std::string carry_;            // bytes of a line that spans buffer refills
  bool carry_returned_ = false;  // carry_ holds the line last returned
  std::string odd_byte_;
  Status status_;
  std::size_t part_size_;
  bool in_line_ = false;  // parts of a line were given, not yet its last
  std::string held_cr_;   // a CR unit that ended the buffer, maybe of a CR LF
  std::string given_;     // the bytes of held_cr_ once given as a part
  std::uint64_t line_offset_ = 0;
  std::string copy_;  // CopyRange's block
};

class LineWriter {
 public:
  // Opens `path` for writing. A file that is empty once opened (always so with
  // kTruncate) gets the form's mark first.
  static Status Open(FileSystem* fs, const std::string& path, LineForm form, bool append,
                     std::unique_ptr<LineWriter>* result, LineEnd end = LineEnd::kCrLf);
  // Writes into an open file that is empty (a new work file): the mark first.
  LineWriter(std::unique_ptr<WritableFile> file, std::string path, LineForm form,
             bool write_mark = true, LineEnd end = LineEnd::kCrLf);
  LineWriter(std::unique_ptr<WritableFile> file, std::string path, LineForm form, LineEnd end);
  // Closes silently; call Close() to learn the outcome.
  ~LineWriter();

  Status Write(std::u16string_view text);
  Status WriteLine(std::u16string_view text);
  // Writes `bytes`, already in the form's encoding, as they are.
  Status WriteBytes(std::string_view bytes);
  // Writes `bytes`, already in the form's encoding, as they are, then the
  // line end.
  Status WriteLineBytes(std::string_view bytes) {
    // The usual line: room for it and its terminator in the buffer.
    if (used_ + bytes.size() + terminator_.size() <= buffer_.size() && status_.ok() && file_) {
      if (!bytes.empty()) std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      PutTerminator();
      return Status::OK();
    }
    return WriteLongLineBytes(bytes);
  }
  Status WriteBlankLines(std::size_t n);
  // Writes what is buffered and closes the file.
  Status Close();

 private:
  // WriteLineBytes when the buffer must be flushed first.
  Status WriteLongLineBytes(std::string_view bytes);
  Status Reserve(std::size_t bytes);
  // Appends the line end to the buffer, which has room for it. Fixed sizes
  // let the copy be a single store.
  void PutTerminator() {
    switch (terminator_.size()) {
      case 1:
        buffer_.data()[used_] = terminator_[0];
        break;
      case 2:
        std::memcpy(buffer_.data() + used_, terminator_.data(), 2);
        break;
      default:
        std::memcpy(buffer_.data() + used_, terminator_.data(), 4);
        break;
    }
    used_ += terminator_.size();
  }
  Status Flush();
  Status WriteTerminator();

  std::unique_ptr<WritableFile> file_;
  std::string path_;
  Charset charset_;
  std::string terminator_;  // the line end in the form's bytes: 1, 2 or 4 of them
  AlignedBuffer buffer_;
  std::size_t used_ = 0;
  Status status_;
};

}  // namespace kelvaro
