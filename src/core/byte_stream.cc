/*
 * Keeps bytes in one buffer with one position, where byte and text reads and writes start and
 * which they move forward. A text read first works out how many bytes hold the characters asked
 * for, then decodes just those, so the position moves by whole sequences and the next call starts
 * on a fresh one. A text write encodes first and then goes through the raw write. Loading and
 * saving take the whole buffer, wherever the position is.
 */
#include "core/byte_stream.h"

#include <algorithm>

#include "core/codec.h"
#include "core/file_system.h"

namespace kelvaro {

Status ByteStream::LoadFromFile(FileSystem* fs, const std::string& path) {
  position_ = 0;
  return ReadFileToString(fs, path, &bytes_);
}

Status ByteStream::SaveToFile(FileSystem* fs, const std::string& path) const {
  return WriteStringToFile(fs, bytes_, path);
}

std::string ByteStream::Read(std::size_t n) {
  // Cannot wrap, since the position is kept at or below the size.
  n = std::min(n, size() - position_);
  std::string out = bytes_.substr(position_, n);
  position_ += n;
  return out;
}

namespace {

// How many bytes from the start of `bytes` hold at most `n` characters that
// decode on their own: the cut never falls inside a sequence.
std::size_t BytesForCharacters(Charset charset, std::string_view bytes, std::size_t n) {
  std::size_t i = 0;
  std::size_t units = 0;
  while (i < bytes.size() && units < n) {
    auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t step = 1;
    std::size_t width = 1;
    switch (charset) {
      case Charset::Unicode:
      case Charset::UnicodeBigEndian: {
        step = 2;
        if (i + 1 < bytes.size()) {
          auto hi = static_cast<unsigned char>(charset == Charset::Unicode ? bytes[i + 1] : b);
          // A high surrogate takes its partner along: four bytes, two units.
          if (hi >= 0xD8 && hi <= 0xDB) step = 4, width = 2;
        }
        break;
      }
      case Charset::Utf8:
        if (b >= 0xF0)
          step = 4, width = 2;
        else if (b >= 0xE0)
          step = 3;
        else if (b >= 0xC0)
          step = 2;
        break;
      case Charset::Gb2312:
        if (b >= 0x81 && b <= 0xFE) step = 2;
        break;
    }
    // A pair that no longer fits is left for the next call. As the first character it is taken
    // even when n is 1, because an empty result would mean the end.
    if (units + width > n && units > 0) break;
    i += step;
    units += width;
  }
  // Steps come from the lead byte alone, so a cut sequence can overshoot: a lone E4 at the end
  // gives i = 3 for one byte.
  return std::min(i, bytes.size());
}

}  // namespace

std::u16string ByteStream::ReadText(std::size_t n) {
  if (position_ == 0) {
    std::string_view mark = CharsetMark(charset_);
    if (!mark.empty() && std::string_view(bytes_).starts_with(mark)) position_ = mark.size();
  }
  std::string_view rest = std::string_view(bytes_).substr(position_);
  std::size_t take = BytesForCharacters(charset_, rest, n);
  std::u16string text = DecodeBytes(charset_, rest.substr(0, take));
  position_ += take;
  return text;
}

void ByteStream::WriteText(std::u16string_view text) {
  std::string encoded;
  if (bytes_.empty()) encoded.assign(CharsetMark(charset_));
  EncodeText(charset_, text, &encoded);
  Write(encoded);
}

void ByteStream::Write(std::string_view data) {
  // Bytes under the write are replaced, not shifted: 5 bytes at position 8 of 10 leave 13.
  if (position_ + data.size() > bytes_.size()) bytes_.resize(position_ + data.size());
  std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
  position_ += data.size();
}

void ByteStream::CopyTo(ByteStream* other, std::size_t n) {
  n = std::min(n, size() - position_);
  other->Write(std::string_view(bytes_).substr(position_, n));
  position_ += n;
}

void ByteStream::Clear() {
  bytes_.clear();
  position_ = 0;
}

}  // namespace kelvaro
