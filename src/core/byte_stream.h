// ByteStream: bytes in memory with a position, loaded from and saved to
// files, read as bytes or as text through a charset. Splitting, merging and
// the byte-level line cut work on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/status.h"

namespace kelvaro {

class FileSystem;

class ByteStream {
 public:
  explicit ByteStream(Charset charset = Charset::Unicode) : charset_(charset) {}

  void set_charset(Charset charset) { charset_ = charset; }
  Charset charset() const { return charset_; }

  // Holds the file's bytes; position 0.
  Status LoadFromFile(FileSystem* fs, const std::string& path);
  // Creates or replaces the file at `path` with all bytes.
  Status SaveToFile(FileSystem* fs, const std::string& path) const;

  std::size_t size() const { return bytes_.size(); }
  std::size_t position() const { return position_; }
  void set_position(std::size_t position) { position_ = position < size() ? position : size(); }
  const std::string& bytes() const { return bytes_; }

  // Up to `n` bytes from the position; advances it.
  std::string Read(std::size_t n);
  // Decodes up to `n` characters from the position through the charset and
  // advances past them. At position 0 the charset's mark is skipped. Empty at
  // the end.
  std::u16string ReadText(std::size_t n);
  // Encodes `text` at the position (the stream grows as needed); an empty
  // stream gets the charset's mark first.
  void WriteText(std::u16string_view text);
  // Writes raw bytes at the position.
  void Write(std::string_view bytes);
  // Copies `n` bytes (all that remain when n is npos) from the position to
  // the other stream's position; both positions advance.
  void CopyTo(ByteStream* other, std::size_t n = std::string::npos);
  // Drops everything; position 0.
  void Clear();

 private:
  Charset charset_;
  std::string bytes_;
  std::size_t position_ = 0;
};

}  // namespace kelvaro
