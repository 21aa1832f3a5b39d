// The charsets text is decoded from and encoded to, and which one each kind
// of file is read and written in.
#pragma once

#include <string_view>

#include "core/text_encoding.h"

namespace kelvaro {

enum class Charset {
  Gb2312,            // code page 936 (GBK, of which GB2312 is a subset); no mark
  Utf8,              // mark EF BB BF when a text stream starts a file
  Unicode,           // UTF-16LE, mark FF FE; the default of a text stream
  UnicodeBigEndian,  // UTF-16BE, mark FE FF
};

// Ansi -> Gb2312, Utf8 and Utf8Bom -> Utf8, Utf16Le -> Unicode,
// Utf16Be -> UnicodeBigEndian, None -> Unicode (the stream default).
// Big-endian files get their own charset so that a rewrite keeps their byte
// order and mark instead of reading them as little-endian.
Charset CharsetForKind(TextEncodingKind kind);

// The charset's name as the text streams know it: "gb2312", "UTF-8",
// "Unicode", "UnicodeFFFE".
std::string_view CharsetName(Charset charset);

// The mark a text stream writes first into an empty stream of this charset,
// and skips when it finds it at position 0 while reading. Empty for Gb2312.
std::string_view CharsetMark(Charset charset);

}  // namespace kelvaro
