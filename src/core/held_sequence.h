// The bytes a streaming conversion keeps back between two pieces of its
// input: the start of a sequence that the end of a piece cut (a UTF-8 start,
// a code page 936 lead, a UTF-16 high surrogate or odd byte). The Decoder
// (core/codec.h) and the Utf8Converter (core/utf8_conversion.h) both settle
// them here, so that any split of the input gives the same output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace kelvaro {

// What one run of a chunk converter did: the input bytes it consumed and the
// output units it wrote. A chunk converter stops early only before an
// unfinished sequence at the end of its input, and only when that input is
// not the last.
struct ChunkProgress {
  std::size_t consumed;
  std::size_t written;
};

class HeldSequence {
 public:
  // A held sequence is at most 3 bytes, and 3 more bytes always settle it.
  static constexpr std::size_t kMostHeld = 3;
  static constexpr std::size_t kSettleBytes = 3;
  // The most bytes Settle hands its converter at once.
  static constexpr std::size_t kJoinedBytes = kMostHeld + kSettleBytes;

  bool empty() const { return size_ == 0; }

  // Converts the held bytes followed by just enough of the first bytes of
  // *bytes to settle them, through
  //   convert(const unsigned char* p, std::size_t size, bool last, Out* out)
  // returning a ChunkProgress, into `out`, which has room for what
  // kJoinedBytes bytes give. *bytes loses the bytes that were consumed; when
  // even they leave the sequence unfinished, they are held too and *bytes is
  // left empty. Returns the units written; 0 when nothing was held.
  template <typename Out, typename Convert>
  std::size_t Settle(std::string_view* bytes, bool last, Out* out, Convert convert) {
    if (size_ == 0) return 0;
    unsigned char joined[kJoinedBytes];
    const std::size_t held = size_;
    const std::size_t taken = std::min(bytes->size(), kSettleBytes);
    std::memcpy(joined, bytes_, held);
    if (taken > 0) std::memcpy(joined + held, bytes->data(), taken);  // data() may be null
    const ChunkProgress r = convert(joined, held + taken, last && taken == bytes->size(), out);
    if (r.consumed < held) {
      // Still unfinished, which only happens when every new byte is in `joined`.
      size_ = held + taken - r.consumed;
      std::memmove(bytes_, joined + r.consumed, size_);
      bytes->remove_prefix(taken);
    } else {
      size_ = 0;
      bytes->remove_prefix(r.consumed - held);
    }
    return r.written;
  }

  // Holds the unfinished end of a piece, at most kMostHeld bytes, when
  // nothing is held yet.
  void Hold(const unsigned char* rest, std::size_t size) {
    std::memcpy(bytes_, rest, size);
    size_ = size;
  }

 private:
  unsigned char bytes_[kMostHeld] = {};
  std::size_t size_ = 0;
};

}  // namespace kelvaro
