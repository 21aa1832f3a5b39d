/*
 * Turns UTF-16 text into file bytes: Utf16 splits the units, Le and Be add the matching mark, and
 * Gbk calls the codec's encoder.
 */
#include "support/text_bytes.h"

#include "core/codec.h"

namespace kelvaro::testing {

std::string Utf16(std::u16string_view text, bool big_endian) {
  std::string bytes;
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    // U+4E2D becomes 4E 2D in big-endian order and 2D 4E in little-endian.
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

std::string Le(std::u16string_view text) { return "\xFF\xFE" + Utf16(text, false); }

std::string Be(std::u16string_view text) { return "\xFE\xFF" + Utf16(text, true); }

std::string Gbk(std::u16string_view text) { return EncodeToBytes(Charset::Gb2312, text); }

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace kelvaro::testing
