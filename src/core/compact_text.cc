/*
 * Stores UTF-16 text compactly and reads it back. Measure picks the form and sizes, and Write must
 * be given that result for the same text, since it lays out the header and body from it without
 * checking. Parse reads such a header into a View that points into the caller's bytes, so those
 * bytes must outlive it. AppendUnits and Equals then work from the View, the latter without
 * building a string.
 */
#include "core/compact_text.h"

#include <cstring>

namespace kelvaro::compact_text {
namespace {

// The first byte holds four bits of the count and each further byte seven: a body of 15 needs one
// byte, 300 leaves 18 after the shift and needs two, 2048 leaves 128 and needs three.
std::size_t HeaderSize(std::size_t body) {
  std::size_t header = 1;
  for (body >>= 4; body != 0; body >>= 7) ++header;
  return header;
}

std::size_t Utf8Units(char16_t unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

// The unit at data[at], UTF-8 scheme; *at moves past it.
char16_t NextUtf8Unit(const unsigned char* data, std::size_t* at) {
  // The lead byte alone decides how many bytes are read, so the body must hold whole sequences as
  // Write makes them.
  const unsigned char lead = data[*at];
  if (lead < 0x80) {
    *at += 1;
    return lead;
  }
  if (lead < 0xE0) {
    const char16_t unit = static_cast<char16_t>((lead & 0x1F) << 6 | (data[*at + 1] & 0x3F));
    *at += 2;
    return unit;
  }
  const char16_t unit = static_cast<char16_t>((lead & 0x0F) << 12 | (data[*at + 1] & 0x3F) << 6 |
                                              (data[*at + 2] & 0x3F));
  *at += 3;
  return unit;
}

}  // namespace

Size Measure(std::u16string_view text) {
  char16_t widest = 0;
  std::size_t utf8 = 0;
  for (char16_t unit : text) {
    // The OR reaches 0x100 exactly when some unit does, so it serves as well as a maximum.
    widest |= unit;
    utf8 += Utf8Units(unit);
  }
  Size size{Form::kLatin1, text.size(), 0};
  if (widest >= 0x100) {
    // A tie goes to UTF-16. Eight ASCII and two Chinese characters take 14 bytes against 20, so
    // they become UTF-8.
    size.form = utf8 < 2 * text.size() ? Form::kUtf8 : Form::kUtf16;
    size.body = size.form == Form::kUtf8 ? utf8 : 2 * text.size();
  }
  size.header = HeaderSize(size.body);
  return size;
}

void Write(std::u16string_view text, const Size& size, char* out) {
  // For a Latin-1 body of 300 bytes the rest is 18 and the low bits are 12, giving the header
  // bytes 0xE0 0x12.
  std::size_t rest = size.body >> 4;
  *out++ = static_cast<char>((rest != 0 ? 0x80 : 0) | (size.body & 0x0F) << 3 |
                             static_cast<unsigned>(size.form) << 1);
  while (rest != 0) {
    *out++ = static_cast<char>((rest >= 0x80 ? 0x80 : 0) | (rest & 0x7F));
    rest >>= 7;
  }
  switch (size.form) {
    case Form::kLatin1:
      for (char16_t unit : text) *out++ = static_cast<char>(unit);
      break;
    case Form::kUtf16:
      if (!text.empty()) std::memcpy(out, text.data(), 2 * text.size());
      break;
    case Form::kUtf8:
      for (char16_t unit : text) {
        if (unit < 0x80) {
          *out++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
          *out++ = static_cast<char>(0xC0 | unit >> 6);
          *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
          *out++ = static_cast<char>(0xE0 | unit >> 12);
          *out++ = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
          *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
      }
      break;
  }
}

bool Parse(const char* data, std::size_t available, View* view) {
  if (available == 0) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t body = bytes[0] >> 3 & 0x0F;
  std::size_t at = 1;
  for (int shift = 4; bytes[at - 1] & 0x80; shift += 7) {
    // The bound is tested before the next byte is read, and the shift limit ends an overlong
    // count.
    if (at == available || shift > 60) return false;
    body |= static_cast<std::size_t>(bytes[at] & 0x7F) << shift;
    ++at;
  }
  // Subtracting keeps a huge count from wrapping, as at + body could.
  if (body > available - at) return false;
  view->form = static_cast<Form>(bytes[0] >> 1 & 3);
  view->body = data + at;
  view->body_size = body;
  view->total = at + body;
  return true;
}

void AppendUnits(const View& view, std::u16string* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(view.body);
  switch (view.form) {
    case Form::kLatin1:
      out->append(bytes, bytes + view.body_size);
      break;
    case Form::kUtf16: {
      const std::size_t at = out->size();
      out->resize(at + view.body_size / 2);
      // Copied as bytes because the body may lie at an odd address.
      if (view.body_size != 0) std::memcpy(out->data() + at, view.body, view.body_size);
      break;
    }
    case Form::kUtf8:
      for (std::size_t at = 0; at < view.body_size;) out->push_back(NextUtf8Unit(bytes, &at));
      break;
  }
}

bool Equals(const View& view, std::u16string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(view.body);
  switch (view.form) {
    case Form::kLatin1:
      if (view.body_size != text.size()) return false;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (bytes[i] != text[i]) return false;
      }
      return true;
    case Form::kUtf16:
      return view.body_size == 2 * text.size() &&
             (text.empty() || std::memcmp(view.body, text.data(), view.body_size) == 0);
    case Form::kUtf8: {
      std::size_t at = 0;
      for (char16_t unit : text) {
        if (at >= view.body_size || NextUtf8Unit(bytes, &at) != unit) return false;
      }
      // Bytes left over mean that the text is only a prefix of the line.
      return at == view.body_size;
    }
  }
  return false;
}

}  // namespace kelvaro::compact_text
