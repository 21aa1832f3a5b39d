// Decoding bytes into UTF-16 text and encoding text into bytes, for the four
// charsets. Decoding is lossless: a byte that the charset cannot decode is kept
// in the text as an escape, a lone low surrogate that names the charset's
// family and the byte:
//
//   0xDC00 + b   UTF-8          (b = 0x80..0xFF)
//   0xDD00 + b   code page 936  (b = 0x80..0xFF)
//   0xDE00 + b   UTF-16LE       (b = 0x00..0xFF)
//   0xDF00 + b   UTF-16BE       (b = 0x00..0xFF)
//
// An encoder writes an escape of its own family back as the byte, so
// decode-then-encode in one charset gives the original bytes for any input.
// An escape of another family, or any other lone surrogate, is written as
// U+FFFD ("?" in code page 936); a character code page 936 lacks is "?".
//
// The UTF-16 decoders turn a lone surrogate found in the file into the two
// escapes of its bytes, so lone surrogates in decoded text are always escapes,
// and an odd final byte becomes one escape.
//
// Code page 936 is the Windows table as ICU holds it: 0x80 alone is the euro
// sign and 0xFF alone U+F8F5; a lead byte whose pair is not a character is
// escaped and the byte after it is decoded afresh.
//
// Marks are neither skipped nor written here; see CharsetMark.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/held_sequence.h"

namespace kelvaro {

inline constexpr char16_t EscapeBase(Charset charset) {
  switch (charset) {
    case Charset::Utf8:
      return 0xDC00;
    case Charset::Gb2312:
      return 0xDD00;
    case Charset::Unicode:
      return 0xDE00;
    case Charset::UnicodeBigEndian:
      return 0xDF00;
  }
  return 0xDC00;
}

// A streaming decoder: bytes may be fed in pieces of any size; a sequence cut
// by a piece boundary is completed by the next piece. Not thread-safe.
class Decoder {
 public:
  explicit Decoder(Charset charset);

  // Appends the decoding of `bytes` to `out`. An unfinished sequence at the
  // end (at most 3 bytes: a UTF-8 start, a 936 lead, a UTF-16 high surrogate
  // or odd byte) is held back for the next call, so any split of the input
  // gives the same text. When `last` is true the input ends here and an
  // unfinished sequence is flushed as escapes.
  void Decode(std::string_view bytes, bool last, std::u16string* out);

  // True when no partial sequence is held back.
  bool Idle() const { return held_.empty(); }

  Charset charset() const { return charset_; }

 private:
  Charset charset_;
  HeldSequence held_;
};

// Appends the encoding of `text` to `out`. Stateless: a surrogate pair cut
// between two calls is written as two lone surrogates, so callers encode
// whole lines or whole texts.
void EncodeText(Charset charset, std::u16string_view text, std::string* out);

// Upper bound of the bytes EncodeTextTo writes for `units` code units.
constexpr std::size_t MaxEncodedSize(std::size_t units) { return units * 3; }
// Encodes `text` into `out`, which has room for MaxEncodedSize(text.size())
// bytes; returns the number of bytes written. Same output as EncodeText.
std::size_t EncodeTextTo(Charset charset, std::u16string_view text, char* out);

// Whole-buffer conveniences.
std::u16string DecodeBytes(Charset charset, std::string_view bytes);
std::string EncodeToBytes(Charset charset, std::u16string_view text);

// The length of the well-formed UTF-8 sequence that starts at `at` (1 for
// ASCII), or 0 when the byte there does not start one: overlong forms,
// surrogates and values above U+10FFFF are not well-formed.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The UTF-8 charset, for paths and messages: a file name that is not valid
// UTF-8 survives the round trip through the text by its escapes.
std::string TextToUtf8(std::u16string_view text);
std::u16string Utf8ToText(std::string_view utf8);

// Whether `text` holds a surrogate. A text without one is in a UTF-8 line's
// bytes exactly where it is in the line's decoded text, as TextToUtf8 of it:
// what lets an operation work on a UTF-8 file's bytes.
bool HasSurrogate(std::u16string_view text);

}  // namespace kelvaro
