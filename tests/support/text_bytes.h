// Byte fixtures: texts as the files of each kind hold them, built here unit by
// unit rather than through the codec under test.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro::testing {

// The UTF-16 code units of `text`, two bytes each in the byte order asked
// for, lone surrogates included; no mark.
std::string Utf16(std::u16string_view text, bool big_endian);
// A UTF-16LE file: the mark FF FE, then the units.
std::string Le(std::u16string_view text);
// A UTF-16BE file: the mark FE FF, then the units.
std::string Be(std::u16string_view text);
// `text` in code page 936.
std::string Gbk(std::u16string_view text);
// An ASCII string as text.
std::u16string Widen(const std::string& ascii);

}  // namespace kelvaro::testing
