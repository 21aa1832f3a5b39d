// A fixed-size byte buffer on a 64-byte boundary. The kernel copies into and
// out of such buffers several times faster than into glibc's large blocks,
// which start 16 bytes past a page.
#pragma once

#include <sys/mman.h>
#include <cstddef>
#include <cstdlib>

namespace kelvaro {

class AlignedBuffer {
 public:
  static constexpr std::size_t kAlignment = 64;
  // From this size on a buffer is mapped on its own and unmapped when it
  // goes. From the heap, a run that makes a buffer per piece or per file
  // leaves each freed one resident between small blocks that live on (glibc
  // moves its mapping threshold up to the largest block freed), and grows by
  // a buffer each time.
  static constexpr std::size_t kMappedFrom = 128 * 1024;

  explicit AlignedBuffer(std::size_t size) : size_(size), data_(Allocate(size)) {
    if (data_ == nullptr) std::abort();
  }
  ~AlignedBuffer() { Release(data_, size_); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  static char* Allocate(std::size_t size) {
    if (size >= kMappedFrom) {
      void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    return static_cast<char*>(
        std::aligned_alloc(kAlignment, (size + kAlignment - 1) / kAlignment * kAlignment));
  }
  static void Release(char* data, std::size_t size) {
    if (data == nullptr) return;
    if (size >= kMappedFrom) {
      ::munmap(data, size);
    } else {
      std::free(data);
    }
  }

  std::size_t size_;
  char* data_;
};

// The size of the program's file I/O buffers.
inline constexpr std::size_t kIoBufferSize = 1024 * 1024;

}  // namespace kelvaro
