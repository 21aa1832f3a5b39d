// Bytes of code page 936 or UTF-16 turned straight into UTF-8, without the
// text in between: the bytes are those that decoding with a Decoder
// (core/codec.h) and encoding the text as UTF-8 would give, escapes included
// (a byte or lone surrogate that does not decode is U+FFFD).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/held_sequence.h"

namespace kelvaro {

class Utf8Converter {
 public:
  // `from` is Gb2312, Unicode or UnicodeBigEndian; UTF-8 is already itself.
  explicit Utf8Converter(Charset from);

  // Appends the UTF-8 of `bytes` to `out`. An unfinished sequence at the end
  // (a 936 lead, a UTF-16 high surrogate or odd byte) is held back for the
  // next call, so any split of the input gives the same bytes; with `last`
  // the input ends here and it is flushed as escapes are.
  void Convert(std::string_view bytes, bool last, std::string* out);
  // Convert into `out`, which has room for MaxOutput(bytes.size()) bytes;
  // returns how many it wrote.
  std::size_t ConvertTo(std::string_view bytes, bool last, char* out);

  // The room ConvertTo needs for `size` input bytes: at most 3 bytes for each
  // of them and of the bytes held back, and one that the store of the last
  // character may write past its end.
  static constexpr std::size_t MaxOutput(std::size_t size) {
    return 3 * (size + HeldSequence::kMostHeld) + 1;
  }

 private:
  Charset from_;
  HeldSequence held_;
};

}  // namespace kelvaro
