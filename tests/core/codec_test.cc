/*
 * Checks that the codec turns bytes into UTF-16 text and back with no byte lost, malformed input
 * included. Decoding shows a byte it can't read as a lone surrogate: the byte's value added to a
 * base that belongs to the charset, 0xDC00 for UTF-8, 0xDD00 for code page 936, 0xDE00 for
 * UTF-16LE and 0xDF00 for UTF-16BE. Encoding turns escapes of its own charset back into bytes and
 * replaces foreign ones. Fixed tables pin these rules down, seeded random input tries round trips
 * and decoding in pieces, and ICU is the reference for well-formed input.
 */
#include "core/codec.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/charset.h"

namespace kelvaro {
namespace {

using namespace std::string_view_literals;

std::string Hex(std::string_view bytes) {
  std::string s;
  // Two hex digits, a space and the terminating null fill the four chars exactly.
  char b[4];
  // The unsigned type matters: a negative char would be widened to an int such as FFFFFFC4, and
  // snprintf would cut that to fit the buffer.
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    s += b;
  }
  return s;
}

std::string Hex(std::u16string_view text) {
  std::string s;
  // Four digits, a space and the null; a char16_t can't need more than four digits.
  char b[6];
  for (char16_t c : text) {
    std::snprintf(b, sizeof b, "%04X ", static_cast<unsigned>(c));
    s += b;
  }
  return s;
}

constexpr Charset kAllCharsets[] = {Charset::Gb2312, Charset::Utf8, Charset::Unicode,
                                    Charset::UnicodeBigEndian};

// --- Charset names and marks ---

TEST(CodecCharsetTest, KindsMapToCharsets) {
  // Utf8 and Utf8Bom share one charset, so a charset alone doesn't tell whether the text had a
  // mark. None maps to Unicode, which is little-endian UTF-16 here.
  const struct {
    TextEncodingKind kind;
    Charset charset;
  } cases[] = {
      {TextEncodingKind::None, Charset::Unicode},
      {TextEncodingKind::Ansi, Charset::Gb2312},
      {TextEncodingKind::Utf8, Charset::Utf8},
      {TextEncodingKind::Utf16Le, Charset::Unicode},
      {TextEncodingKind::Utf16Be, Charset::UnicodeBigEndian},
      {TextEncodingKind::Utf8Bom, Charset::Utf8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharsetForKind(c.kind), c.charset) << static_cast<int>(c.kind);
  }
}

TEST(CodecCharsetTest, NamesAndMarks) {
  const struct {
    Charset charset;
    std::string_view name;
    std::string_view mark;
  } cases[] = {
      {Charset::Gb2312, "gb2312", ""},
      {Charset::Utf8, "UTF-8", "\xEF\xBB\xBF"},
      {Charset::Unicode, "Unicode", "\xFF\xFE"},
      {Charset::UnicodeBigEndian, "UnicodeFFFE", "\xFE\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharsetName(c.charset), c.name);
    EXPECT_EQ(CharsetMark(c.charset), c.mark) << c.name;
  }
}

// --- Decoding fixtures ---

struct DecodeCase {
  const char* name;
  Charset charset;
  std::string_view bytes;
  std::u16string_view text;
};

// The lead 0x81 is byte 15 and its trail 0x40 is byte 16, so a step of 16 bytes falls between
// them. A decoder that took the next block for plain ASCII would read the trail as '@'.
const std::string kAsciiThenGbkPair = std::string(15, 'a') + "\x81\x40" + std::string(17, 'b');
const std::u16string kAsciiThenGbkPairText =
    std::u16string(15, u'a') + u"\u4E02" + std::u16string(17, u'b');
// The first '@' is the trail of 0x81 and the other 15 stand for themselves, although all 16 bytes
// after the lead look like ASCII.
const std::string kGbkLeadThenAt = "\x81" + std::string(16, '@');
const std::u16string kGbkLeadThenAtText = u"\u4E02" + std::u16string(15, u'@');
// The lone lead comes right after 16 ASCII bytes and has nothing behind it, so it becomes 0xDC00 +
// 0xE4 = 0xDCE4.
const std::string kAsciiThenUtf8Lead = std::string(16, 'a') + "\xE4";
const std::u16string kAsciiThenUtf8LeadText = std::u16string(16, u'a') + u"\xDCE4";

// Some literals are split because a hex escape takes in any hex digit that follows: "\x40B" would
// be one escape, not 0x40 and 'B'. The sv suffix keeps null bytes, at which a plain literal turned
// into a string_view would end.
const DecodeCase kDecodeCases[] = {
    // Code page 936.
    {"gbk ascii", Charset::Gb2312, "Hi\r\n", u"Hi\r\n"},
    {"gbk two hanzi", Charset::Gb2312, "\xC4\xE3\xBA\xC3", u"你好"},
    {"gbk trail in the ASCII range", Charset::Gb2312,
     "A\x81\x40"
     "B",
     u"A\u4E02B"},
    {"gbk ASCII run then a pair with an ASCII trail", Charset::Gb2312, kAsciiThenGbkPair,
     kAsciiThenGbkPairText},
    {"gbk lead then a vector of trail-range bytes", Charset::Gb2312, kGbkLeadThenAt,
     kGbkLeadThenAtText},
    {"gbk 0x80 is the euro sign", Charset::Gb2312, "\x80", u"\u20AC"},
    {"gbk 0xFF alone", Charset::Gb2312, "\xFF", u"\uF8F5"},
    {"gbk trail 7F breaks the pair", Charset::Gb2312, "\xC4\x7F", u"\xDDC4\x7F"},
    {"gbk trail below 40 breaks the pair", Charset::Gb2312,
     "\xC4"
     "0",
     u"\xDDC4"
     "0"},
    {"gbk trail FF is read afresh", Charset::Gb2312, "\xC4\xFF", u"\xDDC4\uF8F5"},
    {"gbk broken pair, next lead starts afresh", Charset::Gb2312, "\xC4\n\xC4\xE3", u"\xDDC4\n你"},
    {"gbk lead at end", Charset::Gb2312, "A\xC4", u"A\xDDC4"},

    // UTF-8.
    {"utf8 one to four bytes", Charset::Utf8, "a\xC3\xA9\xE4\xBD\xA0\xF0\x9F\x98\x80",
     u"a\u00E9\u4F60\U0001F600"},
    {"utf8 range ends", Charset::Utf8,
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80"
     "\xF4\x8F\xBF\xBF",
     u"\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF"},
    {"utf8 overlong two bytes", Charset::Utf8, "\xC0\x80\xC1\xBF", u"\xDCC0\xDC80\xDCC1\xDCBF"},
    {"utf8 overlong three bytes", Charset::Utf8, "\xE0\x80\x80\xE0\x9F\xBF",
     u"\xDCE0\xDC80\xDC80\xDCE0\xDC9F\xDCBF"},
    {"utf8 overlong four bytes", Charset::Utf8, "\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"},
    {"utf8 encoded surrogates", Charset::Utf8, "\xED\xA0\x80\xED\xBF\xBF",
     u"\xDCED\xDCA0\xDC80\xDCED\xDCBF\xDCBF"},
    {"utf8 beyond U+10FFFF", Charset::Utf8, "\xF4\x90\x80\x80\xF5\x80",
     u"\xDCF4\xDC90\xDC80\xDC80\xDCF5\xDC80"},
    {"utf8 bytes that never start a sequence", Charset::Utf8, "\xF8\xFE\xFF",
     u"\xDCF8\xDCFE\xDCFF"},
    {"utf8 stray continuation bytes", Charset::Utf8,
     "\x80"
     "a\xBF",
     u"\xDC80"
     "a\xDCBF"},
    {"utf8 truncated at end", Charset::Utf8, "\xF0\x9F\x98", u"\xDCF0\xDC9F\xDC98"},
    {"utf8 truncated before ASCII", Charset::Utf8,
     "\xE4\xBD"
     "A",
     u"\xDCE4\xDCBD"
     "A"},
    {"utf8 truncated before a lead", Charset::Utf8, "\xE4\xE4\xBD\xA0", u"\xDCE4\u4F60"},
    {"utf8 lead after a vector of ASCII", Charset::Utf8, kAsciiThenUtf8Lead,
     kAsciiThenUtf8LeadText},

    // UTF-16LE.
    {"utf16le text", Charset::Unicode, "A\0\x60\x4F"sv, u"A\u4F60"},
    {"utf16le pair", Charset::Unicode, "\x3D\xD8\x00\xDE"sv, u"\U0001F600"},
    {"utf16le lone high", Charset::Unicode,
     "\x3D\xD8"
     "A\0"sv,
     u"\xDE3D\xDED8"
     "A"},
    {"utf16le lone low", Charset::Unicode, "\x00\xDE"sv, u"\xDE00\xDEDE"},
    {"utf16le unit that looks like an escape", Charset::Unicode, "\x80\xDC"sv, u"\xDE80\xDEDC"},
    {"utf16le high, high, low", Charset::Unicode, "\x3D\xD8\x3D\xD8\x00\xDE"sv,
     u"\xDE3D\xDED8\U0001F600"},
    {"utf16le high at end", Charset::Unicode, "A\0\x3D\xD8"sv, u"A\xDE3D\xDED8"},
    {"utf16le odd length", Charset::Unicode, "A\0B"sv, u"A\xDE42"},
    {"utf16le high then odd byte", Charset::Unicode,
     "\x3D\xD8"
     "B"sv,
     u"\xDE3D\xDED8\xDE42"},

    // UTF-16BE.
    {"utf16be text", Charset::UnicodeBigEndian, "\0A\x4F\x60"sv, u"A\u4F60"},
    {"utf16be pair", Charset::UnicodeBigEndian, "\xD8\x3D\xDE\x00"sv, u"\U0001F600"},
    {"utf16be lone high", Charset::UnicodeBigEndian, "\xD8\x3D\0A"sv,
     u"\xDFD8\xDF3D"
     "A"},
    {"utf16be lone low", Charset::UnicodeBigEndian, "\xDC\x80"sv, u"\xDFDC\xDF80"},
    {"utf16be odd length", Charset::UnicodeBigEndian, "\0AB"sv, u"A\xDF42"},
};

TEST(CodecTest, DecodesFixturesAndEncodesThemBack) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    const std::u16string text = DecodeBytes(c.charset, c.bytes);
    EXPECT_EQ(text, c.text) << Hex(text) << "!= " << Hex(c.text);
    // Malformed fixtures take this way back too. For code page 936, C4 7F decodes to DDC4 007F,
    // and DDC4 gives back the byte C4.
    const std::string bytes = EncodeToBytes(c.charset, text);
    EXPECT_EQ(bytes, c.bytes) << Hex(bytes);
  }
}

// --- Encoding what decoding never produces ---

struct EncodeCase {
  const char* name;
  Charset charset;
  std::u16string_view text;
  std::string_view bytes;
};

// Replacement is U+FFFD in the Unicode charsets, written EF BF BD, FD FF or FF FD, and '?' in code
// page 936. It counts characters, not units, so a surrogate pair that code page 936 lacks costs
// one '?'. Belonging to the right family is not enough: DD41 also becomes '?', as its byte 0x41 is
// below 0x80.
const EncodeCase kEncodeCases[] = {
    {"utf8 own escapes are bytes", Charset::Utf8, u"\xDC80\xDCFF", "\x80\xFF"},
    {"utf8 other families' escapes", Charset::Utf8, u"\xDD80\xDE41\xDF41",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"utf8 low surrogate below the escapes", Charset::Utf8, u"\xDC41", "\xEF\xBF\xBD"},
    {"utf8 lone high", Charset::Utf8,
     u"\xD800"
     "A\xD800",
     "\xEF\xBF\xBD"
     "A\xEF\xBF\xBD"},

    {"gbk known text", Charset::Gb2312, u"你好 ok", "\xC4\xE3\xBA\xC3 ok"},
    {"gbk euro sign", Charset::Gb2312, u"\u20AC", "\x80"},
    {"gbk own escapes are bytes", Charset::Gb2312, u"\xDD81\xDDFF", "\x81\xFF"},
    {"gbk other escapes and lone surrogates", Charset::Gb2312, u"\xDC81\xDE41\xDD41\xD800", "????"},
    {"gbk a pair is one character", Charset::Gb2312, u"a\U0001F600b", "a?b"},
    {"gbk characters it lacks", Charset::Gb2312, u"\u30FB\uAC00x\u0E01", "??x?"},

    {"utf16le own escapes are bytes", Charset::Unicode, u"A\xDE00\xDE41", "A\0\0A"sv},
    {"utf16le other families' escapes", Charset::Unicode, u"\xDF41\xDC80\xDD81",
     "\xFD\xFF\xFD\xFF\xFD\xFF"},
    {"utf16le lone high", Charset::Unicode,
     u"\xD800"
     "A",
     "\xFD\xFF"
     "A\0"sv},
    {"utf16be own escapes are bytes", Charset::UnicodeBigEndian, u"\xDF41", "A"},
    {"utf16be other families' escapes", Charset::UnicodeBigEndian, u"\xDE41\xDC80",
     "\xFF\xFD\xFF\xFD"},
};

TEST(CodecTest, EncodesFixtures) {
  for (const EncodeCase& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = EncodeToBytes(c.charset, c.text);
    EXPECT_EQ(bytes, c.bytes) << Hex(bytes);
  }
}

// An escape means its byte only in the charset that made it. Writing the raw byte FF into a UTF-16
// file, for instance, would leave half a unit and shift all that follows.
TEST(CodecTest, EscapeOfOneCharsetBecomesReplacementInAnother) {
  const std::u16string utf8_escape = DecodeBytes(Charset::Utf8, "\xFF");
  ASSERT_EQ(utf8_escape, u"\xDCFF");
  EXPECT_EQ(EncodeToBytes(Charset::Gb2312, utf8_escape), "?");
  EXPECT_EQ(EncodeToBytes(Charset::Unicode, utf8_escape), "\xFD\xFF");
  EXPECT_EQ(EncodeToBytes(Charset::UnicodeBigEndian, utf8_escape), "\xFF\xFD");

  const std::u16string gbk_escape = DecodeBytes(Charset::Gb2312, "\xC4");
  ASSERT_EQ(gbk_escape, u"\xDDC4");
  EXPECT_EQ(EncodeToBytes(Charset::Utf8, gbk_escape), "\xEF\xBF\xBD");
}

// Both output parameters are added to, not cleared. DecodingInPiecesEqualsDecodingWhole relies on
// this when it gathers many pieces in one string.
TEST(CodecTest, EncodingAppendsAndDecodingAppends) {
  std::string bytes = "xy";
  EncodeText(Charset::Utf8, u"\u4F60", &bytes);
  EXPECT_EQ(bytes, "xy\xE4\xBD\xA0");

  std::u16string text = u"xy";
  Decoder decoder(Charset::Gb2312);
  decoder.Decode("\xC4\xE3", true, &text);
  EXPECT_EQ(text, u"xy你");
}

TEST(CodecTest, EncodeTextToStaysWithinMaxEncodedSize) {
  // The longest outputs per unit: three-byte characters and replacements.
  const std::u16string worst[] = {
      std::u16string(40, u'\u4F60'),
      std::u16string(40, u'\xD800'),
      std::u16string(40, u'\xDE41'),
      u"\U0001F600" + std::u16string(37, u'\uFFFF') + u"\xD800",
  };
  for (Charset charset : kAllCharsets) {
    for (const std::u16string& text : worst) {
      SCOPED_TRACE(std::string(CharsetName(charset)) + " " + Hex(text.substr(0, 2)));
      // The last 32 bytes are a guard area filled with 0xAA. The check at the end of the loop
      // compares them, so a write past MaxEncodedSize shows up even when the returned size is
      // within the limit.
      std::string buffer(MaxEncodedSize(text.size()) + 32, '\xAA');
      const std::size_t written = EncodeTextTo(charset, text, buffer.data());
      ASSERT_LE(written, MaxEncodedSize(text.size()));
      EXPECT_EQ(buffer.substr(0, written), EncodeToBytes(charset, text));
      EXPECT_EQ(buffer.substr(MaxEncodedSize(text.size())), std::string(32, '\xAA'));
    }
  }
}

TEST(CodecTest, Utf8PathsKeepInvalidBytes) {
  EXPECT_EQ(Utf8ToText("\xE6\x96\x87.txt"), u"文.txt");
  EXPECT_EQ(TextToUtf8(u"文.txt"), "\xE6\x96\x87.txt");
  // B0, A1 and FF can't start a UTF-8 sequence, so they travel through the text as DCB0, DCA1 and
  // DCFF. A path with such a name must come back byte for byte, or it would name another file.
  const std::string_view broken = "dir/\xB0\xA1\xFF.txt";
  EXPECT_EQ(TextToUtf8(Utf8ToText(broken)), broken);
}

// --- Random inputs ---

enum class Shape {
  kUniform,      // every byte value alike
  kHigh,         // mostly bytes 0x80..0xFF
  kMostlyAscii,  // long ASCII runs, so the vector paths meet odd bytes at every offset
  kGbkLike,      // leads followed by trails of every class
  kUtf8Like,     // well-formed sequences, cut and corrupted
  kUtf16Like,    // units with many surrogates, at odd offsets too
};

constexpr Shape kAllShapes[] = {Shape::kUniform, Shape::kHigh,     Shape::kMostlyAscii,
                                Shape::kGbkLike, Shape::kUtf8Like, Shape::kUtf16Like};

// Builds the input from whole items of the given shape until it is long enough, then cuts it to
// exactly `length` bytes. The cut may fall inside a character, which gives truncated endings as
// well.
std::string RandomBytes(std::mt19937& rng, Shape shape, std::size_t length) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string s;
  while (s.size() < length) {
    switch (shape) {
      case Shape::kUniform:
        s += static_cast<char>(pick(0, 255));
        break;
      case Shape::kHigh:
        // Eight times in ten a high byte, otherwise ASCII.
        s += static_cast<char>(pick(0, 9) < 8 ? pick(0x80, 0xFF) : pick(0, 0x7F));
        break;
      case Shape::kMostlyAscii:
        if (pick(0, 19) == 0) {
          s += static_cast<char>(pick(0x80, 0xFF));
        } else {
          s.append(pick(1, 24), static_cast<char>(pick(0x20, 0x7E)));
        }
        break;
      case Shape::kGbkLike: {
        const int r = pick(0, 9);
        if (r < 6) {
          s += static_cast<char>(pick(0x81, 0xFE));
          const int t = pick(0, 9);
          // Half the trails are 80 to FE, three in ten are 40 to 7F, which includes the
          // pair-breaking 7F, and the rest are any byte, so broken pairs turn up among good ones.
          s += static_cast<char>(t < 5   ? pick(0x80, 0xFE)
                                 : t < 8 ? pick(0x40, 0x7F)
                                         : pick(0, 255));
        } else if (r < 9) {
          s += static_cast<char>(pick(0x20, 0x7E));
        } else {
          s += static_cast<char>(pick(0, 1) ? 0x80 : 0xFF);
        }
        break;
      }
      case Shape::kUtf8Like: {
        const int r = pick(0, 9);
        if (r < 7) {
          const char32_t ranges[][2] = {
              {0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xFFFF}, {0x10000, 0x10FFFF}};
          // Choosing the range first gives the four sequence lengths equal chances. A uniform
          // choice over all code points would give four-byte sequences nearly always.
          const auto& range = ranges[pick(0, 3)];
          const char32_t c = std::uniform_int_distribution<char32_t>(range[0], range[1])(rng);
          // Leaves the switch with nothing added, and the while loop draws again. A lone surrogate
          // has no well-formed UTF-8.
          if (c >= 0xD800 && c <= 0xDFFF) break;
          std::u16string unit;
          if (c < 0x10000) {
            unit += static_cast<char16_t>(c);
          } else {
            unit += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            // The offset 0x10000 has no bits in the low ten, so it needn't be subtracted here as
            // it is for the high half. U+1F600 gives D83D and DE00 either way.
            unit += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
          }
          std::string bytes = EncodeToBytes(Charset::Utf8, unit);
          // A single byte is left alone, so `bytes` can't be empty when the corruption below picks
          // an index up to size - 1.
          if (bytes.size() > 1 && pick(0, 9) == 0) bytes.pop_back();  // truncated
          if (pick(0, 9) == 0) {
            bytes[pick(0, static_cast<int>(bytes.size()) - 1)] = static_cast<char>(pick(0, 255));
          }
          s += bytes;
        } else if (r < 9) {
          s += static_cast<char>(pick(0x80, 0xBF));
        } else {
          s += static_cast<char>(pick(0xC0, 0xFF));
        }
        break;
      }
      case Shape::kUtf16Like: {
        const int r = pick(0, 9);
        // Four in ten units are surrogates, four in ten ASCII and the rest anything, so pairs,
        // lone halves and plain text meet often.
        const int unit = r < 4 ? pick(0xD800, 0xDFFF) : r < 8 ? pick(0, 0x7F) : pick(0, 0xFFFF);
        // Low byte first, as UTF-16LE has it. Read as big-endian, the same bytes give units with
        // their halves swapped.
        s += static_cast<char>(unit & 0xFF);
        s += static_cast<char>(unit >> 8);
        if (pick(0, 29) == 0) s += static_cast<char>(pick(0, 255));  // shifts the unit grid
        break;
      }
    }
  }
  s.resize(length);
  return s;
}

// Two in ten lengths are at most 8, where input ends before a wide step can begin; seven in ten
// reach up to 200, and one in ten runs to 3000.
std::size_t RandomLength(std::mt19937& rng) {
  const int r = std::uniform_int_distribution<int>(0, 9)(rng);
  if (r < 2) return std::uniform_int_distribution<std::size_t>(0, 8)(rng);
  if (r < 9) return std::uniform_int_distribution<std::size_t>(0, 200)(rng);
  return std::uniform_int_distribution<std::size_t>(200, 3000)(rng);
}

// The family a lone surrogate in decoded text must come from.
bool LoneSurrogatesAreOwnEscapes(Charset charset, std::u16string_view text) {
  const char16_t base = EscapeBase(charset);
  // In UTF-8 and code page 936 a byte below 0x80 stands for itself, so escapes start at base +
  // 0x80. In UTF-16 any byte may belong to a broken unit, hence all 256 values.
  const unsigned lowest = charset == Charset::Utf8 || charset == Charset::Gb2312 ? 0x80 : 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A high surrogate followed by a low one is a real character, so both units are skipped.
    // Without this, the D83D of U+1F600 would count as a stray.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    // Lone high surrogates fail here as well, as they lie below every escape base. For UTF-8 the
    // accepted units are DC80 to DCFF.
    if (c >= 0xD800 && c <= 0xDFFF && (c < base + lowest || c > base + 0xFF)) return false;
  }
  return true;
}

TEST(CodecTest, RandomBytesSurviveDecodeThenEncode) {
  std::mt19937 rng(20240611);
  for (Shape shape : kAllShapes) {
    for (int round = 0; round < 1500; ++round) {
      const std::string bytes = RandomBytes(rng, shape, RandomLength(rng));
      // The same bytes go through all four charsets, so input shaped for one of them is mostly
      // malformed for the others.
      for (Charset charset : kAllCharsets) {
        const std::u16string text = DecodeBytes(charset, bytes);
        ASSERT_EQ(EncodeToBytes(charset, text), bytes)
            << CharsetName(charset) << " shape " << static_cast<int>(shape) << ": " << Hex(bytes);
        // The round trip alone would not notice text that holds a foreign family's escape or a
        // lone high surrogate, so the text itself is checked too.
        ASSERT_TRUE(LoneSurrogatesAreOwnEscapes(charset, text))
            << CharsetName(charset) << ": " << Hex(bytes) << "-> " << Hex(text);
      }
    }
  }
}

TEST(CodecTest, DecodingInPiecesEqualsDecodingWhole) {
  std::mt19937 rng(7);
  for (Shape shape : kAllShapes) {
    for (int round = 0; round < 600; ++round) {
      const std::string bytes = RandomBytes(rng, shape, RandomLength(rng));
      for (Charset charset : kAllCharsets) {
        const std::u16string whole = DecodeBytes(charset, bytes);
        // Pieces of random sizes (empty ones too), or one byte at a time.
        const bool bytewise = round % 5 == 0;
        Decoder decoder(charset);
        std::u16string pieced;
        std::size_t at = 0;
        while (at < bytes.size()) {
          const std::size_t piece =
              bytewise ? 1 : std::uniform_int_distribution<std::size_t>(0, 9)(rng);
          const std::size_t n = std::min(piece, bytes.size() - at);
          decoder.Decode(std::string_view(bytes).substr(at, n), false, &pieced);
          at += n;
        }
        // The end is told by an empty last piece. Only then can held bytes be known to be
        // incomplete: a final C4 in code page 936 becomes DDC4 here. Without this call `pieced`
        // would lack it.
        decoder.Decode({}, true, &pieced);
        ASSERT_EQ(pieced, whole) << CharsetName(charset) << ": " << Hex(bytes);
        ASSERT_TRUE(decoder.Idle());
      }
    }
  }
}

// The first piece stops inside a character, so the decoder must hold bytes and not be idle. In the
// UTF-16LE case it holds a whole high surrogate and half of the low one, three bytes in all.
TEST(CodecTest, HeldSequenceIsCompletedByTheNextPiece) {
  const struct {
    Charset charset;
    std::string_view first, second;
    std::u16string_view text;
  } cases[] = {
      {Charset::Utf8, "a\xF0\x9F", "\x98\x80", u"a\U0001F600"},
      {Charset::Gb2312, "a\xC4", "\xE3", u"a你"},
      {Charset::Unicode, "\x3D\xD8\x00"sv, "\xDE"sv, u"\U0001F600"},
      {Charset::UnicodeBigEndian, "\0"sv, "A"sv, u"A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CharsetName(c.charset));
    Decoder decoder(c.charset);
    std::u16string text;
    decoder.Decode(c.first, false, &text);
    EXPECT_FALSE(decoder.Idle());
    decoder.Decode(c.second, true, &text);
    EXPECT_TRUE(decoder.Idle());
    EXPECT_EQ(text, c.text) << Hex(text);
  }
}

// --- Agreement with ICU on well-formed text ---

std::string IcuFromText(const char* converter_name, std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(converter_name, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << converter_name;
  // Four bytes per unit is more than the charsets used here need, as UTF-8 takes at most three.
  // The extra four leave room for the terminator that ICU adds.
  std::string bytes(text.size() * 4 + 4, '\0');
  const int32_t n =
      ucnv_fromUChars(converter, bytes.data(), bytes.size(), text.data(), text.size(), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  ucnv_close(converter);
  bytes.resize(n);
  return bytes;
}

std::u16string IcuToText(const char* converter_name, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(converter_name, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << converter_name;
  // By default ICU puts a substitute character in place of bad input. With the stop callback the
  // conversion fails instead, so a generator that made ill-formed bytes shows up as an error, not
  // as odd expected text.
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // A byte yields at most one UTF-16 unit, and the extra unit is for ICU's terminator.
  std::u16string text(bytes.size() + 1, u'\0');
  const int32_t n =
      ucnv_toUChars(converter, text.data(), text.size(), bytes.data(), bytes.size(), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  ucnv_close(converter);
  text.resize(n);
  return text;
}

// Any Unicode scalar value, with ASCII runs between so that the vector paths
// start and stop at every offset.
std::u16string RandomText(std::mt19937& rng, std::size_t length) {
  auto pick = [&](char32_t lo, char32_t hi) {
    return std::uniform_int_distribution<char32_t>(lo, hi)(rng);
  };
  std::u16string text;
  // The result may be longer than `length`, by most of a run or one unit. It isn't trimmed, since
  // a cut could split a pair and the text would no longer be well-formed.
  while (text.size() < length) {
    switch (pick(0, 3)) {
      case 0:
        text.append(pick(1, 40), static_cast<char16_t>(pick(0x20, 0x7E)));
        break;
      case 1:
        text += static_cast<char16_t>(pick(0x80, 0x7FF));
        break;
      case 2: {
        const char32_t c = pick(0x800, 0xFFFF);
        // A surrogate value adds nothing and the loop draws again; alone it would not be a
        // character.
        if (c < 0xD800 || c > 0xDFFF) text += static_cast<char16_t>(c);
        break;
      }
      case 3: {
        const char32_t c = pick(0x10000, 0x10FFFF) - 0x10000;
        text += static_cast<char16_t>(0xD800 + (c >> 10));
        text += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        break;
      }
    }
  }
  return text;
}

TEST(CodecTest, UnicodeCharsetsAgreeWithIcu) {
  const struct {
    Charset charset;
    const char* icu_name;
  } charsets[] = {
      {Charset::Utf8, "UTF-8"},
      {Charset::Unicode, "UTF-16LE"},
      {Charset::UnicodeBigEndian, "UTF-16BE"},
  };
  std::mt19937 rng(3);
  std::vector<std::size_t> lengths;
  for (int i = 0; i < 300; ++i)
    lengths.push_back(std::uniform_int_distribution<std::size_t>(0, 300)(rng));
  lengths.push_back(200000);  // spans many internal blocks
  for (const std::size_t length : lengths) {
    const std::u16string text = RandomText(rng, length);
    for (const auto& c : charsets) {
      const std::string expected = IcuFromText(c.icu_name, text);
      // ICU's bytes are the expected encoding and then the input for decoding, so a mistake made
      // alike in both directions of the codec can't cancel out.
      ASSERT_EQ(EncodeToBytes(c.charset, text), expected) << c.icu_name << ": " << Hex(text);
      ASSERT_EQ(DecodeBytes(c.charset, expected), text) << c.icu_name << ": " << Hex(expected);
    }
  }
}

TEST(CodecTest, LongRunsOfWideCharactersAgreeWithIcu) {
  // Long enough to cross the codec's internal blocks; the ASCII prefix shifts
  // where each block boundary falls inside a character or pair.
  for (std::size_t prefix = 0; prefix < 4; ++prefix) {
    std::u16string pairs(prefix, u'a'), hanzi(prefix, u'a');
    for (int i = 0; i < 50000; ++i) pairs += u"\U0001F600";
    for (int i = 0; i < 50000; ++i) hanzi += u"你";
    SCOPED_TRACE(prefix);
    for (const std::u16string* text : {&pairs, &hanzi}) {
      for (const auto& [charset, icu_name] :
           {std::pair{Charset::Utf8, "UTF-8"}, std::pair{Charset::Unicode, "UTF-16LE"}}) {
        const std::string expected = IcuFromText(icu_name, *text);
        EXPECT_EQ(EncodeToBytes(charset, *text), expected) << icu_name;
        EXPECT_EQ(DecodeBytes(charset, expected), *text) << icu_name;
      }
    }
    // Only the hanzi text is used, because code page 936 lacks U+1F600 and encoding would give
    // '?', which doesn't decode back.
    const std::string gbk = IcuFromText("windows-936-2000", hanzi);
    EXPECT_EQ(EncodeToBytes(Charset::Gb2312, hanzi), gbk);
    EXPECT_EQ(DecodeBytes(Charset::Gb2312, gbk), hanzi);
  }
}

// Well-formed code page 936: every lead with every trail but 0x7F, the euro
// sign, and ASCII runs, so that trails in the ASCII range meet the vector path.
std::string RandomGbk(std::mt19937& rng, std::size_t length) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string s;
  while (s.size() < length) {
    switch (pick(0, 4)) {
      case 0:
        s.append(pick(1, 40), static_cast<char>(pick(0x20, 0x7E)));
        break;
      case 1:
        s += '\x80';
        break;
      default: {
        int trail = pick(0x40, 0xFD);
        // Steps over 7F without a second draw: 7E stays, 7F becomes 80 and FD becomes FE. The
        // valid trails 40 to 7E and 80 to FE keep equal chances.
        if (trail >= 0x7F) ++trail;
        s += static_cast<char>(pick(0x81, 0xFE));
        s += static_cast<char>(trail);
      }
    }
  }
  return s;
}

TEST(CodecTest, CodePage936AgreesWithIcu) {
  std::mt19937 rng(936);
  std::vector<std::size_t> lengths;
  for (int i = 0; i < 300; ++i)
    lengths.push_back(std::uniform_int_distribution<std::size_t>(0, 300)(rng));
  lengths.push_back(200000);
  for (const std::size_t length : lengths) {
    const std::string bytes = RandomGbk(rng, length);
    const std::u16string expected = IcuToText("windows-936-2000", bytes);
    ASSERT_EQ(DecodeBytes(Charset::Gb2312, bytes), expected) << Hex(bytes);
    // Encoding back also demands that no two generated sequences share a character: if two pairs
    // decoded alike, one of them would come back as the other.
    ASSERT_EQ(EncodeToBytes(Charset::Gb2312, expected), bytes) << Hex(expected);
  }
}

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

// Zero means that no well-formed sequence starts at the offset. The surrogate case ED A0 80 would
// spell U+D800, and F4 90 80 80 would spell U+110000, one past the last code point.
TEST(Utf8SequenceLengthTest, WellFormedSequencesOnly) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
  } cases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},
      {"\xE4\xBD\xA0", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\x80", 0},              // a continuation byte starts nothing
      {"\xC0\x80", 0},          // overlong
      {"\xE0\x80\x80", 0},      // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xE4\xBD", 0},          // cut short
      {"\xE4\xBD"
       "a",
       0},  // broken
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.length) << c.bytes;
}

}  // namespace
}  // namespace kelvaro
