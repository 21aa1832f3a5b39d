// Line streams: a file read one line at a time, or written as text and whole
// lines, in one of three forms.
//
// Reading, a line ends at CR LF or at a lone LF; the terminator is not part of
// the line; a last line without terminator is returned; no empty line follows a
// final terminator. A lone CR is ordinary text. Writing, a line always ends
// with CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/aligned_buffer.h"
#include "core/codec.h"
#include "core/status.h"

namespace kelvaro {

class FileSystem;
class SequentialFile;
class WritableFile;

enum class LineForm {
  kAnsi,              // code page 936, no mark
  kUnicode,           // UTF-16LE; FF FE starts a new file and is skipped on reading
  kUnicodeBigEndian,  // UTF-16BE; FE FF likewise
};

Charset CharsetForForm(LineForm form);

class LineReader {
 public:
  // Opens an existing file. On failure *result is null.
  static Status Open(FileSystem* fs, const std::string& path, LineForm form,
                     std::unique_ptr<LineReader>* result);
  LineReader(std::unique_ptr<SequentialFile> file, std::string path, LineForm form);

  // True when nothing is left to read, or when reading failed (see status()).
  bool AtEnd();
  // Reads the next line into *line. Returns false at the end or on a failure;
  // status() tells which.
  bool ReadLine(std::u16string* line);
  // The first read failure, naming the file; OK otherwise.
  const Status& status() const { return status_; }

  // Bytes consumed so far, for progress.
  std::uint64_t bytes_read() const { return consumed_; }

 private:
  bool Fill();
  std::size_t FindTerminator(std::size_t from) const;

  std::unique_ptr<SequentialFile> file_;
  std::string path_;
  LineForm form_;
  Decoder decoder_;
  AlignedBuffer buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool eof_ = false;
  bool started_ = false;
  std::uint64_t consumed_ = 0;
  std::string carry_;  // bytes of a line that spans buffer refills
  Status status_;
};

class LineWriter {
 public:
  // Opens `path` for writing. A file that is empty once opened (always so with
  // kTruncate) gets the form's mark first.
  static Status Open(FileSystem* fs, const std::string& path, LineForm form, bool append,
                     std::unique_ptr<LineWriter>* result);
  // Writes into an open file that is empty (a new work file): the mark first.
  LineWriter(std::unique_ptr<WritableFile> file, std::string path, LineForm form,
             bool write_mark = true);
  // Closes silently; call Close() to learn the outcome.
  ~LineWriter();

  Status Write(std::u16string_view text);
  Status WriteLine(std::u16string_view text);
  Status WriteBlankLines(std::size_t n);
  // Writes what is buffered and closes the file.
  Status Close();

 private:
  Status Reserve(std::size_t bytes);
  Status Flush();
  Status WriteTerminator();

  std::unique_ptr<WritableFile> file_;
  std::string path_;
  Charset charset_;
  std::string terminator_;  // CR LF in the form's bytes
  AlignedBuffer buffer_;
  std::size_t used_ = 0;
  Status status_;
};

}  // namespace kelvaro
