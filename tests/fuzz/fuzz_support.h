// What the fuzz targets share: a check that stops the run with the broken
// property named; a reader that takes an input's steering bytes from its
// front, so that a seed file reads as "steering bytes, then payload"; piece
// sizes for feeding a streaming reader; and text helpers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/file_system.h"

// Aborts with the property that failed; libFuzzer then saves the input. A
// property of the reader is broken, not the target: the input is the report.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace kelvaro::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte; 0 once the input is used up.
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // The next `n` bytes, fewer at the end.
  std::string_view Bytes(std::size_t n) {
    std::string_view taken = rest_.substr(0, n);
    rest_.remove_prefix(taken.size());
    return taken;
  }
  // Up to the next `separator` (dropped), or everything that is left.
  std::string_view Until(char separator) {
    const std::size_t at = rest_.find(separator);
    std::string_view taken = rest_.substr(0, at);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
    return taken;
  }
  std::string_view Rest() {
    std::string_view taken = rest_;
    rest_ = {};
    return taken;
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Piece sizes for feeding a streaming reader, cycled from a short list the
// input chooses. A size byte below 0xF0 is that many bytes (0 included: an
// empty piece must change nothing); 0xF0 and above are long pieces, in steps
// of 4 KiB, so that pieces also end past the internal block sizes.
class PieceSizes {
 public:
  explicit PieceSizes(std::string_view sizes)
      : sizes_(sizes.find_first_not_of('\0') == std::string_view::npos ? std::string_view()
                                                                       : sizes) {}

  // Never 0 forever: a list of zeros alone counts as no list, one byte a piece.
  std::size_t Next() {
    if (sizes_.empty()) return 1;
    const auto b = static_cast<std::uint8_t>(sizes_[at_++ % sizes_.size()]);
    return b < 0xF0 ? b : static_cast<std::size_t>(b - 0xEF) * 4096;
  }

 private:
  std::string_view sizes_;
  std::size_t at_ = 0;
};

// A file that a read returns whole (as much as asked), or in pieces of the
// sizes given (never 0 before its end: a read of 0 bytes is the end).
// Lines longer than the reader's buffer are the unit tests' business: a
// megabyte per input would slow the search a hundredfold.
class PieceFile : public SequentialFile {
 public:
  PieceFile(std::string_view bytes, PieceSizes sizes, bool whole)
      : rest_(bytes), sizes_(sizes), whole_(whole) {}

  Status Read(std::size_t n, char* scratch, std::size_t* got) override {
    std::size_t take = std::min(n, rest_.size());
    if (!whole_) take = std::min(take, std::max<std::size_t>(sizes_.Next(), 1));
    if (take > 0) std::memcpy(scratch, rest_.data(), take);
    rest_.remove_prefix(take);
    *got = take;
    return Status::OK();
  }

 private:
  std::string_view rest_;
  PieceSizes sizes_;
  bool whole_;
};

// The units of `bytes` read as UTF-16LE pairs; an odd last byte is dropped.
inline std::u16string UnitsOf(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                   static_cast<std::uint8_t>(bytes[i + 1]) << 8);
  }
  return units;
}

// Equal texts, compared as memory: the library's compare of char16_t texts
// runs an instrumented loop per unit, which long texts make the bulk of a
// run's time.
inline bool Same(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

}  // namespace kelvaro::fuzz
