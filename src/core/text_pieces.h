// The whole-text line model, read and written in blocks: the pieces a
// decoded text splits into at every line end (CR LF, or LF in an LF file: see
// core/line_end.h), without the text ever being held whole. The empty text
// after a final line end is no piece: it is the fact that the text ended with
// a line end (ended_with_line_end), and a rewrite that keeps it ends its last
// piece with one too. An empty text has no pieces.
//
// A piece is found on the file's bytes. CR and LF are never part of a longer
// sequence in any charset here (a code page 936 trail byte is 0x40 or above,
// a UTF-8 continuation byte 0x80 or above, and in UTF-16 only the units
// 000D 000A at even places are CR LF), and every charset decodes and encodes
// back to the very same bytes (core/codec.h). So the bytes of a piece decode
// to the piece that decoding the whole file and cutting it gives, and a piece
// that stays as it was can be written back as its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/codec.h"
#include "core/line_end.h"
#include "core/line_parts.h"
#include "core/line_stream.h"
#include "core/status.h"
#include "core/text_encoding.h"

namespace kelvaro {

class FileSystem;
class SequentialFile;
class WritableFile;

class PieceReader {
 public:
  // Opens the file at `path`, read through `charset`: its mark is skipped at
  // the start, as ReadAllText skips it. On failure *result is null.
  static Status Open(FileSystem* fs, const std::string& path, Charset charset,
                     std::unique_ptr<PieceReader>* result, LineEnds ends = {});
  // `block` is the size of each read; a piece longer than it grows the
  // buffer to hold it.
  PieceReader(std::unique_ptr<SequentialFile> file, std::string path, Charset charset,
              std::size_t block = kIoBufferSize, LineEnds ends = {});

  // The next piece as its bytes in the file, without the line end after it; the
  // bytes stay valid until the next call. False at the end or on a failure;
  // status() tells which.
  bool NextBytes(std::string_view* bytes);
  // The next piece decoded into *text; its bytes too when `bytes` is given,
  // valid as NextBytes gives them.
  bool Next(std::u16string* text, std::string_view* bytes = nullptr);

  // The next piece, or the next part of a piece longer than LinePartSize()
  // (core/line_parts.h): *last tells whether the piece ends with these bytes.
  // The bytes stay valid until the next call. A piece is read either whole
  // (NextBytes, Next) or in parts, from its first part to its last. False at
  // the end or on a failure; status() tells which.
  bool NextPart(std::string_view* bytes, bool* last);
  // Where the piece being read, or last read, starts in the file.
  std::uint64_t piece_offset() const { return piece_offset_; }
  // Copies `size` bytes of the file from `offset` to `put(std::string_view)`
  // in blocks, through the file being read (a kept piece that came in parts
  // goes back this way). Stops at the first failed read or put.
  template <typename Put>
  Status CopyRange(std::uint64_t offset, std::uint64_t size, Put&& put);

  // The first read failure, naming the file; OK otherwise.
  const Status& status() const { return status_; }

  // Once the reader is at the end: whether the text ended with a line end
  // (its last piece, then, with one).
  bool ended_with_line_end() const { return ended_with_line_end_; }

  // Once the reader is at the end: in the UTF-16 charsets, the last byte of a
  // file of odd length, which no unit and no piece holds; empty otherwise.
  std::string_view odd_byte() const { return odd_byte_; }
  // odd_byte() as ReadAllText's odd tail: its escape, or empty.
  std::u16string odd_tail() const;

  // Bytes consumed so far, for progress.
  std::uint64_t bytes_read() const { return consumed_; }

  Charset charset() const { return charset_; }

 private:
  // Reads more bytes behind the unread ones; false when none came (the end,
  // or a failure).
  bool Fill();
  // Where the next line end at or after scan_ starts, or npos; its size in
  // separator_size_.
  std::size_t FindSeparator();

  std::unique_ptr<SequentialFile> file_;
  std::string path_;
  Charset charset_;
  bool wide_;
  bool lf_ends_line_;
  bool cr_is_text_;
  std::size_t separator_size_ = 0;
  std::size_t block_;
  Decoder decoder_;
  std::string buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  std::size_t scan_ = 0;  // no line end starts in [begin_, scan_)
  bool eof_ = false;
  bool started_ = false;
  bool done_ = false;
  bool after_separator_ = false;  // a line end was the last thing consumed
  bool ended_with_line_end_ = false;
  std::uint64_t consumed_ = 0;
  std::string odd_byte_;
  Status status_;
  std::size_t part_size_;
  bool in_piece_ = false;  // parts of a piece were given, not yet its last
  std::uint64_t piece_offset_ = 0;
  std::string copy_;  // CopyRange's block
};

template <typename Put>
Status PieceReader::CopyRange(std::uint64_t offset, std::uint64_t size, Put&& put) {
  return CopyFileRange(file_.get(), path_, offset, size, &copy_, put);
}

// Writes what a whole-text rewrite writes: the kind's mark (see
// EncodeForKind), then text and bytes as the encoding of their concatenation,
// so that writing a text in any parts gives EncodeForKind of the whole: a high
// surrogate at the end of one part waits for what follows.
class PieceWriter {
 public:
  // Writes into an open, empty file; pieces are ended with `end`.
  PieceWriter(std::unique_ptr<WritableFile> file, std::string path, TextEncodingKind kind,
              LineEnd end = LineEnd::kCrLf);

  // Before each piece: the line end, except before the first.
  Status StartPiece();
  // After the last piece of a text that ended with a line end: its line end.
  // Nothing when no piece was started.
  Status EndLastPiece();
  Status Write(std::u16string_view text);
  // `bytes` in the kind's encoding, such as a piece from a PieceReader.
  Status WriteBytes(std::string_view bytes);
  // Writes what is held and closes the file.
  Status Close();

 private:
  Charset charset_;
  LineWriter writer_;
  bool first_ = true;
  Status WriteLineEnd();

  char16_t held_ = 0;  // a high surrogate that the next part may pair
  LineEnd end_;
  std::string separator_;  // the line end in the charset
};

}  // namespace kelvaro
