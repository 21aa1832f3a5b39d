// Compact text: a line of UTF-16 code units kept in the fewest bytes of
// three forms, so that a set of lines costs about what the lines cost in
// their files. Text whose units are all below U+0100 takes a byte a unit
// (ASCII and code page 936 text of ASCII alone); other text takes two bytes
// a unit, or the UTF-8 scheme applied to each unit on its own (a surrogate is
// three bytes, so a lone one survives) when that is shorter, as for mostly
// ASCII lines with a few Chinese characters. Every form gives back exactly
// the units it was made of.
//
// A compact line is written behind a header: one byte with a spare low bit
// (a set may mark the line there), the form, and the low four bits of the
// byte count, then the rest of the count seven bits a byte, LEB128 style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvaro::compact_text {

enum class Form : std::uint8_t { kLatin1 = 0, kUtf16 = 1, kUtf8 = 2 };

// What a line takes: its form and the bytes of its body, and the bytes of
// its header.
struct Size {
  Form form;
  std::size_t body;
  std::size_t header;
  std::size_t total() const { return header + body; }
};

Size Measure(std::u16string_view text);

// Writes the header and then the body of `text`, measured as `size`, at
// `out`, which has room for size.total() bytes. The spare bit is clear.
void Write(std::u16string_view text, const Size& size, char* out);

// A compact line read back: the form, its body, and where the next byte
// after it lies.
struct View {
  Form form;
  const char* body;
  std::size_t body_size;
  std::size_t total;  // header and body
};

// Reads the header at data[0, available). False when the header or the body
// runs past `available`.
bool Parse(const char* data, std::size_t available, View* view);

// The header's spare bit.
inline bool Marked(const char* header) { return (header[0] & 1) != 0; }
inline void Mark(char* header) { header[0] = static_cast<char>(header[0] | 1); }

// Appends the units of the compact line to *out.
void AppendUnits(const View& view, std::u16string* out);
// Whether the compact line holds exactly the units of `text`.
bool Equals(const View& view, std::u16string_view text);

}  // namespace kelvaro::compact_text
