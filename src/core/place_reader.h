// PlaceReader: reads back the lines of a result from where they lie in their
// file (core/distinct_lines.h), places that come in the order of their
// offsets. The bytes are read a window at a time, so that a result of
// millions of short lines costs a read per window rather than one per line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/status.h"

namespace kelvaro {

class PlaceReader {
 public:
  using Put = std::function<Status(std::string_view bytes)>;
  // Reads [offset, offset + size) of the file, every byte of it, giving the
  // bytes to put in pieces in order; fails when the file is shorter.
  using Read = std::function<Status(std::uint64_t offset, std::uint64_t size, const Put& put)>;

  // `file_size`: how far a window may reach.
  PlaceReader(Read read, std::uint64_t file_size) : read_(std::move(read)), file_size_(file_size) {}

  // Gives put() the bytes of [offset, offset + bytes), in one piece unless
  // they are too many for a window. A failed read or put is returned.
  Status Copy(std::uint64_t offset, std::uint64_t bytes, const Put& put);

 private:
  Read read_;
  std::uint64_t file_size_;
  std::string window_;
  std::uint64_t window_start_ = 0;
};

}  // namespace kelvaro
