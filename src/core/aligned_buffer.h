// A fixed-size byte buffer on a 64-byte boundary. The kernel copies into and
// out of such buffers several times faster than into glibc's large blocks,
// which start 16 bytes past a page.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace kelvaro {

class AlignedBuffer {
 public:
  static constexpr std::size_t kAlignment = 64;

  explicit AlignedBuffer(std::size_t size)
      : size_(size),
        data_(static_cast<char*>(
            std::aligned_alloc(kAlignment, (size + kAlignment - 1) / kAlignment * kAlignment))) {
    if (data_ == nullptr) std::abort();
  }

  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::size_t size_;
  std::unique_ptr<char, Free> data_;
};

// The size of the program's file I/O buffers.
inline constexpr std::size_t kIoBufferSize = 1024 * 1024;

}  // namespace kelvaro
