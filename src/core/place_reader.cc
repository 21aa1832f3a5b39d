#include "core/place_reader.h"

#include <algorithm>

namespace kelvaro {

namespace {

constexpr std::uint64_t kWindowBytes = std::uint64_t{1} << 20;

}  // namespace

Status PlaceReader::Copy(std::uint64_t offset, std::uint64_t bytes, const Put& put) {
  if (offset >= window_start_ && offset + bytes <= window_start_ + window_.size()) {
    return put(std::string_view(window_).substr(offset - window_start_, bytes));
  }
  // A line past the window, or in a file that shrank, is read by itself.
  if (bytes > kWindowBytes / 2 || offset + bytes > file_size_) return read_(offset, bytes, put);
  window_.clear();
  window_start_ = offset;
  Status s =
      read_(offset, std::min(kWindowBytes, file_size_ - offset), [this](std::string_view got) {
        window_.append(got);
        return Status::OK();
      });
  if (!s.ok()) {
    window_.clear();
    return s;
  }
  return put(std::string_view(window_).substr(0, bytes));
}

}  // namespace kelvaro
