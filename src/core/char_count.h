// A text's characters and line ends counted on its bytes, with the numbers
// decoding it would give (core/codec.h): the units of its decoded UTF-16
// text, where an escape is one unit and a character beyond the BMP two.
//
// Code page 936 is counted by its pairs (the bytes less the pairs that are
// characters), UTF-16 by its units (plus one for each lone surrogate, which
// decodes to the escapes of its two bytes), UTF-8 by the bytes that start a
// sequence (plus one for each four-byte one). UTF-8 that is not well formed
// is decoded instead, so its escapes count as the decoder makes them.
//
// CR, LF, space and TAB are the same units on the bytes in every charset:
// no byte or unit of another character is one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/charset.h"

namespace kelvaro {

struct TextTally {
  std::uint64_t units = 0;   // of the decoded text
  std::uint64_t blanks = 0;  // spaces and TABs
  std::uint64_t lfs = 0;
  std::uint64_t cr_lfs = 0;  // LFs just after a CR
  // Some unit follows the last LF (or there is no LF but some unit): the
  // line stream returns a last line without terminator.
  bool open_line = false;
  // UTF-16 text of odd length: its last byte, which the line stream puts in
  // no line, is in no figure above; the decoder would make it one escape.
  bool odd_byte = false;
};

// Not thread-safe.
class CharCounter {
 public:
  // Bytes that Add may leave for the next call.
  static constexpr std::size_t kMostLeft = 3;

  explicit CharCounter(Charset charset);

  // Counts the next bytes of the text (after its mark) and returns how many
  // it counted: the rest, at most kMostLeft bytes of a sequence that the
  // next bytes may complete, must start the next call. With `last` the text
  // ends here and every byte is counted.
  std::size_t Add(std::string_view bytes, bool last);

  const TextTally& tally() const { return tally_; }

 private:
  std::size_t AddUtf8(const unsigned char* p, std::size_t size, bool last);
  std::size_t AddGbk(const unsigned char* p, std::size_t size, bool last);
  template <bool kBigEndian>
  std::size_t AddUtf16(const unsigned char* p, std::size_t size, bool last);

  Charset charset_;
  TextTally tally_;
  bool after_cr_ = false;
  std::u16string decoded_;  // of UTF-8 that is not well formed
};

}  // namespace kelvaro
