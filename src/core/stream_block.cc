/*
 * Holds the streaming block size in one process-wide atomic that tests can change.
 */
#include "core/stream_block.h"

#include <algorithm>
#include <atomic>

#include "core/aligned_buffer.h"

namespace kelvaro {
namespace {

std::atomic<std::size_t> block_bytes{kIoBufferSize};

}  // namespace

std::size_t StreamBlockBytes() { return block_bytes.load(std::memory_order_relaxed); }

void SetStreamBlockBytesForTesting(std::size_t bytes) {
  if (bytes == 0) bytes = kIoBufferSize;
  bytes = std::max<std::size_t>(bytes, 4);
  // An odd size gains one byte: 5 becomes 6.
  block_bytes.store(bytes + bytes % 2, std::memory_order_relaxed);
}

}  // namespace kelvaro
