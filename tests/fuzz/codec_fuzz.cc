// The four decoders and encoders over any bytes and any text.
//
// Input: an options byte, a count byte, that many piece sizes (see
// PieceSizes), then the payload.
//   options bits 0-1  the charset: 0 code page 936, 1 UTF-8, 2 UTF-16LE, 3 UTF-16BE
//           bit 2     the last piece carries `last` (else an empty call does)
//           bit 3     the payload sits behind filler, across the decoder's and
//                     the encoder's block edges
//           bits 4-7  where exactly, in bytes or units past the edge
//
// Properties: decoding never fails; it equals a plain one-byte-at-a-time
// decoding written from the codec's contract; pieces of any sizes give the
// same text as one piece; its only lone surrogates are escapes of its own
// family; encoding it gives back the very bytes. Valid text (no lone
// surrogates) made from the payload decodes back from its encoding, with "?"
// only for what code page 936 lacks; EncodeTextTo writes what EncodeText does
// within MaxEncodedSize. Converting the bytes straight into UTF-8, in the
// same pieces, gives the decoded text's UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/charset.h"
#include "core/codec.h"
#include "core/gbk_table.h"
#include "core/utf8_conversion.h"
#include "fuzz_support.h"

namespace kelvaro::fuzz {
namespace {

constexpr Charset kCharsets[] = {Charset::Gb2312, Charset::Utf8, Charset::Unicode,
                                 Charset::UnicodeBigEndian};

// Where the decoder and the encoder cut their work into blocks: 64 KiB of
// bytes, 32 Ki units.
constexpr std::size_t kDecodeBlock = 64 * 1024;
constexpr std::size_t kEncodeBlock = 32 * 1024;

constexpr bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
constexpr bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendCodePoint(char32_t code, std::u16string* text) {
  if (code < 0x10000) {
    *text += static_cast<char16_t>(code);
  } else {
    *text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
    *text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
  }
}

// The decoding the codec's contract describes, one sequence at a time,
// without vectors, blocks or held bytes.
std::u16string PlainDecode(Charset charset, std::string_view bytes) {
  const char16_t escape = EscapeBase(charset);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::u16string text;
  std::size_t i = 0;
  switch (charset) {
    case Charset::Utf8:
      while (i < bytes.size()) {
        const std::size_t length = Utf8SequenceLength(bytes, i);
        if (length == 0) {
          text += static_cast<char16_t>(escape + byte(i++));
          continue;
        }
        char32_t code = length == 1 ? byte(i) : byte(i) & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code = code << 6 | (byte(i + k) & 0x3F);
        AppendCodePoint(code, &text);
        i += length;
      }
      break;
    case Charset::Gb2312: {
      const GbkTable& table = Gbk();
      while (i < bytes.size()) {
        const std::uint8_t b = byte(i);
        char16_t c = 0;
        std::size_t length = 1;
        if (b < 0x80) {
          c = b;
        } else if (table.lead[b]) {
          if (i + 1 < bytes.size() && byte(i + 1) >= GbkTable::kFirstTrail) {
            c = table.pair[(b - GbkTable::kFirstLead) * GbkTable::kTrailSpan + byte(i + 1) -
                           GbkTable::kFirstTrail];
            length = 2;
          }
        } else {
          c = table.single[b - 0x80];
        }
        if (c == 0 && b != 0) {
          text += static_cast<char16_t>(escape + b);
          ++i;
        } else {
          text += c;
          i += length;
        }
      }
      break;
    }
    case Charset::Unicode:
    case Charset::UnicodeBigEndian: {
      const bool big = charset == Charset::UnicodeBigEndian;
      const auto unit = [&](std::size_t at) {
        return static_cast<char16_t>(big ? byte(at) << 8 | byte(at + 1)
                                         : byte(at + 1) << 8 | byte(at));
      };
      while (i + 1 < bytes.size()) {
        const char16_t c = unit(i);
        if (!IsSurrogate(c)) {
          text += c;
          i += 2;
        } else if (IsHigh(c) && i + 3 < bytes.size() && IsLow(unit(i + 2))) {
          text += c;
          text += unit(i + 2);
          i += 4;
        } else {
          text += static_cast<char16_t>(escape + byte(i));
          text += static_cast<char16_t>(escape + byte(i + 1));
          i += 2;
        }
      }
      if (i < bytes.size()) text += static_cast<char16_t>(escape + byte(i));
      break;
    }
  }
  return text;
}

// Every lone surrogate is an escape of the charset's family, of a byte the
// charset can fail on.
bool LoneSurrogatesAreOwnEscapes(Charset charset, std::u16string_view text) {
  const char16_t escape = EscapeBase(charset);
  const char16_t lowest =
      charset == Charset::Utf8 || charset == Charset::Gb2312 ? escape + 0x80 : escape;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      ++i;
      continue;
    }
    if (IsSurrogate(c) && (c < lowest || c > escape + 0xFF)) return false;
  }
  return true;
}

// Pieces of the sizes given, after a first piece of `first` bytes.
std::u16string DecodeInPieces(Charset charset, std::string_view bytes, std::size_t first,
                              PieceSizes sizes, bool last_with_piece, bool* idle) {
  Decoder decoder(charset);
  std::u16string text;
  bool ended = false;
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, first > 0 ? first : sizes.Next());
    first = 0;
    bytes.remove_prefix(piece.size());
    ended = last_with_piece && bytes.empty();
    decoder.Decode(piece, ended, &text);
  }
  if (!ended) decoder.Decode({}, /*last=*/true, &text);
  *idle = decoder.Idle();
  return text;
}

// The bytes converted straight into UTF-8 in the same pieces.
std::string ConvertInPieces(Charset charset, std::string_view bytes, std::size_t first,
                            PieceSizes sizes, bool last_with_piece) {
  Utf8Converter converter(charset);
  std::string out;
  bool ended = false;
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, first > 0 ? first : sizes.Next());
    first = 0;
    bytes.remove_prefix(piece.size());
    ended = last_with_piece && bytes.empty();
    converter.Convert(piece, ended, &out);
  }
  if (!ended) converter.Convert({}, /*last=*/true, &out);
  return out;
}

// Valid text: each lone surrogate of `units` is moved out of the surrogate
// range, so every unit stays and only well-formed pairs remain.
std::u16string ValidText(std::u16string units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1])) {
      ++i;
    } else if (IsSurrogate(units[i])) {
      units[i] ^= 0x8000;
    }
  }
  return units;
}

// What valid text reads as after a trip through `charset`: itself, except
// that code page 936 has "?" for each character it lacks.
std::u16string AfterTrip(Charset charset, std::u16string_view text) {
  if (charset != Charset::Gb2312) return std::u16string(text);
  const GbkTable& table = Gbk();
  std::u16string expected;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHigh(c)) {
      expected += u'?';
      ++i;
    } else {
      expected += c < 0x80 || table.encode[c] != 0 ? c : u'?';
    }
  }
  return expected;
}

bool Wide(Charset charset) {
  return charset == Charset::Unicode || charset == Charset::UnicodeBigEndian;
}

// `count` units `unit`, without building them anew for every input.
std::u16string_view Filler(char16_t unit, std::size_t count) {
  static const std::u16string a(2 * kDecodeBlock, u'a');
  static const std::u16string wide_a(2 * kDecodeBlock, u'\x6161');
  return std::u16string_view(unit == u'a' ? a : wide_a).substr(0, count);
}

// `payload` behind `filler` bytes "a", which every charset reads as whole
// characters ("a", or U+6161 from two of them). The filler's text is
// checked as a whole, the payload's against the plain decoding, so that
// the long filler costs the search little.
void CheckDecoding(Charset charset, std::size_t filler, std::string_view payload,
                   std::string_view sizes, bool last_with_piece) {
  const std::string bytes = std::string(filler, 'a').append(payload);
  const std::size_t filler_units = Wide(charset) ? filler / 2 : filler;
  const std::u16string whole = DecodeBytes(charset, bytes);
  const std::u16string_view filler_text = std::u16string_view(whole).substr(0, filler_units);
  const std::u16string_view payload_text = std::u16string_view(whole).substr(filler_text.size());
  FUZZ_CHECK(Same(filler_text, Filler(Wide(charset) ? u'\x6161' : u'a', filler_units)));
  FUZZ_CHECK(Same(payload_text, PlainDecode(charset, payload)));
  FUZZ_CHECK(LoneSurrogatesAreOwnEscapes(charset, payload_text));
  FUZZ_CHECK(EncodeToBytes(charset, whole) == bytes);

  bool idle = false;
  FUZZ_CHECK(Same(DecodeInPieces(charset, bytes, filler, PieceSizes(sizes), last_with_piece, &idle),
                  whole));
  FUZZ_CHECK(idle);
  if (charset != Charset::Utf8) {
    FUZZ_CHECK(ConvertInPieces(charset, bytes, filler, PieceSizes(sizes), last_with_piece) ==
               EncodeToBytes(Charset::Utf8, whole));
  }
}

// `units` behind `filler` units "a".
void CheckEncoding(Charset charset, std::size_t filler, std::u16string_view units) {
  const std::u16string text = std::u16string(Filler(u'a', filler)).append(units);
  const std::string encoded = EncodeToBytes(charset, text);
  std::string direct(MaxEncodedSize(text.size()), '\0');
  const std::size_t written = EncodeTextTo(charset, text, direct.data());
  FUZZ_CHECK(written <= direct.size());
  direct.resize(written);
  FUZZ_CHECK(direct == encoded);

  const std::u16string valid = ValidText(std::u16string(units));
  const std::u16string back =
      DecodeBytes(charset, EncodeToBytes(charset, std::u16string(Filler(u'a', filler)) + valid));
  FUZZ_CHECK(Same(std::u16string_view(back).substr(0, filler), Filler(u'a', filler)));
  FUZZ_CHECK(Same(std::u16string_view(back).substr(std::min(filler, back.size())),
                  AfterTrip(charset, valid)));
}

}  // namespace
}  // namespace kelvaro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro::fuzz;
  FuzzInput input(data, size);
  const std::uint8_t options = input.Byte();
  const kelvaro::Charset charset = kCharsets[options & 3];
  const bool last_with_piece = (options & 4) != 0;
  const bool across_blocks = (options & 8) != 0;
  const std::size_t shift = options >> 4;
  const std::string_view sizes = input.Bytes(input.Byte() % 16);
  const std::string_view payload = input.Rest();
  const std::u16string units = UnitsOf(payload);

  std::size_t filler = 0;
  std::size_t filler_units = 0;
  if (across_blocks) {
    // Whole units in the wide charsets; `shift` moves the payload over
    // every offset within a vector.
    const std::size_t unit = Wide(charset) ? 2 : 1;
    filler = kDecodeBlock - payload.size() / 2 / unit * unit + shift * unit;
    filler_units = kEncodeBlock - units.size() / 2 + shift;
  }
  CheckDecoding(charset, filler, payload, sizes, last_with_piece);
  CheckEncoding(charset, filler_units, units);
  return 0;
}
