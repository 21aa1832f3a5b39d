/*
 * Turns untrusted bytes into UTF-16 text in which control characters and malformed bytes appear as
 * escapes. Both public functions run one left-to-right scan, which differs only in whether line
 * breaks and backslashes pass unchanged. Each step consumes a kept line break, one malformed byte,
 * one ASCII character or one whole multi-byte sequence, so the scan always advances.
 */
#include "core/shown_text.h"

#include <cstdint>

#include "core/codec.h"

namespace kelvaro {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The code point of the well-formed sequence of `length` bytes at `at`.
char32_t CodePoint(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  // The mask below fits only lead bytes of longer sequences; with length 1 it would be 0x3F and
  // turn 0x41 into 0x01.
  if (length == 1) return byte(0);
  // For E2 80 AE the mask is 0x0F, leaving 2; the next two bytes give 0x80, then 0x202E.
  char32_t code = byte(0) & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) code = code << 6 | (byte(i) & 0x3F);
  return code;
}

void AppendByteEscape(std::uint8_t byte, std::u16string* out) {
  *out += u"\\x";
  out->push_back(static_cast<char16_t>(kHex[byte >> 4]));
  out->push_back(static_cast<char16_t>(kHex[byte & 0xF]));
}

void AppendAscii(char c, bool escape_backslash, std::u16string* out) {
  switch (c) {
    case '\n':
      *out += u"\\n";
      return;
    case '\r':
      *out += u"\\r";
      return;
    case '\t':
      *out += u"\\t";
      return;
    case '\\':
      *out += escape_backslash ? u"\\\\" : u"\\";
      return;
    default:
      break;
  }
  const auto byte = static_cast<std::uint8_t>(c);
  if (byte < 0x20 || byte == 0x7F) {
    AppendByteEscape(byte, out);
  } else {
    out->push_back(static_cast<char16_t>(byte));
  }
}

// A message's own backslashes are left as they are, so that a name composed
// in with ShownText is not escaped twice.
std::u16string Shown(std::string_view bytes, bool keep_line_breaks) {
  const bool escape_backslash = !keep_line_breaks;
  std::u16string shown;
  shown.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const char c = bytes[at];
    if (keep_line_breaks && c == '\n') {
      shown += u'\n';
      ++at;
      continue;
    }
    // Only a CR directly before LF is kept; a lone one goes on to AppendAscii and is shown as
    // "\r".
    if (keep_line_breaks && c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
      shown += u"\r\n";
      at += 2;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(bytes, at);
    if (length == 0) {
      // Only this byte is consumed, so a well-formed character right after it is still recognised.
      AppendByteEscape(static_cast<std::uint8_t>(c), &shown);
      ++at;
      continue;
    }
    if (length == 1) {
      AppendAscii(c, escape_backslash, &shown);
      ++at;
      continue;
    }
    const char32_t code = CodePoint(bytes, at, length);
    if (IsControlCharacter(code)) {
      shown += u"\\u";
      // Four digits are enough because IsControlCharacter accepts nothing above 0x2069; a range
      // past 0xFFFF would lose its upper digits here.
      for (int shift = 12; shift >= 0; shift -= 4) {
        shown.push_back(static_cast<char16_t>(kHex[(code >> shift) & 0xF]));
      }
    } else {
      shown += Utf8ToText(bytes.substr(at, length));
    }
    at += length;
  }
  return shown;
}

}  // namespace

// Shown asks this only about multi-byte sequences; AppendAscii has its own test for ASCII
// controls, so a change to those bounds belongs in both.
bool IsControlCharacter(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
         code == 0x200E || code == 0x200F || code == 0x061C;
}

std::u16string ShownText(std::string_view bytes) { return Shown(bytes, false); }

std::u16string ShownMessage(std::u16string_view message) {
  return Shown(TextToUtf8(message), true);
}

}  // namespace kelvaro
