/*
 * Fixed tables, written as switches, that lead from a file's kind to its charset and from there to
 * the charset's name and mark. The returns after the switches are reached only by a value outside
 * the enum.
 */
#include "core/charset.h"

namespace kelvaro {

Charset CharsetForKind(TextEncodingKind kind) {
  switch (kind) {
    case TextEncodingKind::Ansi:
      return Charset::Gb2312;
    case TextEncodingKind::Utf8:
    case TextEncodingKind::Utf8Bom:
      return Charset::Utf8;
    case TextEncodingKind::Utf16Le:
      return Charset::Unicode;
    case TextEncodingKind::Utf16Be:
      return Charset::UnicodeBigEndian;
    case TextEncodingKind::None:
      return Charset::Unicode;
  }
  return Charset::Unicode;
}

std::string_view CharsetName(Charset charset) {
  switch (charset) {
    case Charset::Gb2312:
      return "gb2312";
    case Charset::Utf8:
      return "UTF-8";
    case Charset::Unicode:
      return "Unicode";
    case Charset::UnicodeBigEndian:
      return "UnicodeFFFE";
  }
  return "Unicode";
}

std::string_view CharsetMark(Charset charset) {
  switch (charset) {
    case Charset::Gb2312:
      return {};
    case Charset::Utf8:
      // The view's length is found by looking for the terminating zero, so this form suits only
      // marks without a zero byte.
      return "\xEF\xBB\xBF";
    case Charset::Unicode:
      return "\xFF\xFE";
    case Charset::UnicodeBigEndian:
      return "\xFE\xFF";
  }
  return {};
}

}  // namespace kelvaro
