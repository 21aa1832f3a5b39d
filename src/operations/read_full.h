// Reading a file in whole blocks.
#pragma once

#include <cstddef>

#include "core/aligned_buffer.h"
#include "core/file_system.h"
#include "core/status.h"

namespace kelvaro {

// Fills `buffer` as far as the file goes: *got < buffer->size() only at its
// end, so a block of even size keeps every later block at an even offset.
inline Status ReadFull(SequentialFile* file, AlignedBuffer* buffer, std::size_t* got) {
  *got = 0;
  while (*got < buffer->size()) {
    std::size_t n = 0;
    Status s = file->Read(buffer->size() - *got, buffer->data() + *got, &n);
    if (!s.ok()) return s;
    if (n == 0) break;
    *got += n;
  }
  return Status::OK();
}

}  // namespace kelvaro
