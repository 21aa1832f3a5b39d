#include "core/line_end.h"

#include <cstring>
#include <memory>

#include "core/file_system.h"

namespace kelvaro {

namespace {

constexpr std::size_t kSearchBlock = 64 * 1024;

bool IsWide(Charset charset) {
  return charset == Charset::Unicode || charset == Charset::UnicodeBigEndian;
}

}  // namespace

std::u16string_view LineEndText(LineEnd end) { return end == LineEnd::kLf ? u"\n" : u"\r\n"; }

std::string_view LineEndName(LineEnd end) { return end == LineEnd::kLf ? "LF" : "CR LF"; }

std::optional<LineEnd> FirstLineEnd(Charset charset, std::string_view bytes) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  if (!IsWide(charset)) {
    const void* lf = std::memchr(data, '\n', size);
    if (lf == nullptr) return std::nullopt;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
    return at > 0 && data[at - 1] == '\r' ? LineEnd::kCrLf : LineEnd::kLf;
  }
  // The byte 0A of an LF unit sits first in UTF-16LE, last in UTF-16BE.
  const std::size_t low = charset == Charset::Unicode ? 0 : 1;
  for (std::size_t from = 0; from < size;) {
    const void* found = std::memchr(data + from, '\n', size - from);
    if (found == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    from = at + 1;
    if (at % 2 != low) continue;
    const std::size_t unit = at - low;
    if (unit + 1 >= size || data[unit + (1 - low)] != '\0') continue;
    const bool cr = unit >= 2 && data[unit - 2 + low] == '\r' && data[unit - 2 + (1 - low)] == '\0';
    return cr ? LineEnd::kCrLf : LineEnd::kLf;
  }
  return std::nullopt;
}

Status DetectLineEnd(FileSystem* fs, const std::string& path, Charset charset, LineEnd* end) {
  *end = LineEnd::kCrLf;
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  const std::string_view mark = CharsetMark(charset);
  const std::size_t unit = IsWide(charset) ? 2 : 1;
  // The unit before each block is kept in front of it, so that the CR of a
  // CR LF cut between two blocks is seen.
  std::string buffer(unit + kSearchBlock, '\0');
  std::size_t kept = 0;
  bool first = true;
  for (;;) {
    std::size_t got = 0;
    std::size_t filled = 0;
    // Whole units only, so that every search starts on a unit's first byte.
    while (filled < kSearchBlock) {
      s = file->Read(kSearchBlock - filled, buffer.data() + kept + filled, &got);
      if (!s.ok()) return s;
      if (got == 0) break;
      filled += got;
      if (filled % unit == 0) break;
    }
    std::string_view bytes(buffer.data(), kept + filled - filled % unit);
    if (first) {
      first = false;
      if (!mark.empty() && bytes.starts_with(mark)) bytes.remove_prefix(mark.size());
    }
    if (std::optional<LineEnd> found = FirstLineEnd(charset, bytes)) {
      *end = *found;
      return Status::OK();
    }
    if (got == 0 || filled == 0) return Status::OK();
    kept = std::min(unit, bytes.size());
    std::memmove(buffer.data(), bytes.data() + bytes.size() - kept, kept);
    // The odd byte of a wide file's end is no unit; only the end follows.
    if (filled % unit != 0) return Status::OK();
  }
}

}  // namespace kelvaro
