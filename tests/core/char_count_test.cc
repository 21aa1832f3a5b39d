/*
 * Checks the byte-level counts of CharCounter against a plain reference that decodes the whole
 * text and walks its UTF-16 units. Both sides give a TextTally, which is turned into a string and
 * compared, with the bytes fed to the counter in one call or in pieces. The inputs are fixtures,
 * seeded random text with and without broken sequences, and long text. Order matters within a run:
 * each piece is fed behind the bytes the previous call left uncounted, and the tally is read only
 * after the call marked last.
 */
#include "core/char_count.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"

namespace kelvaro {
namespace {

using namespace std::string_view_literals;

constexpr Charset kCharsets[] = {Charset::Utf8, Charset::Gb2312, Charset::Unicode,
                                 Charset::UnicodeBigEndian};

bool Wide(Charset charset) {
  return charset == Charset::Unicode || charset == Charset::UnicodeBigEndian;
}

// Going through unsigned char makes bytes from 0x80 print as two digits, without sign extension;
// two digits, a space and the terminating null just fill the buffer.
std::string Hex(std::string_view bytes) {
  std::string s;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    s += b;
  }
  return s;
}

// One string for all fields lets a single EXPECT_EQ compare two tallies, and a failure shows the
// other counts as well.
std::string Shown(const TextTally& t) {
  return "units " + std::to_string(t.units) + " blanks " + std::to_string(t.blanks) + " lfs " +
         std::to_string(t.lfs) + " cr_lfs " + std::to_string(t.cr_lfs) + " open_line " +
         std::to_string(t.open_line) + " odd_byte " + std::to_string(t.odd_byte);
}

// The tally read off the decoded text, the odd last byte of UTF-16 aside.
TextTally Decoded(Charset charset, std::string_view bytes) {
  TextTally t;
  // The odd byte is dropped before decoding, so it adds no unit and has no say in open_line:
  // big-endian 00 0A 4E gives units 1, lfs 1, open_line 0, odd_byte 1.
  if (Wide(charset) && bytes.size() % 2 != 0) {
    t.odd_byte = true;
    bytes.remove_suffix(1);
  }
  const std::u16string text = DecodeBytes(charset, bytes);
  t.units = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    t.blanks += text[i] == u' ' || text[i] == u'\t';
    t.lfs += text[i] == u'\n';
    // A pair is counted at its line feed and stays in lfs too: CR CR LF LF gives lfs 2 and cr_lfs
    // 1.
    t.cr_lfs += text[i] == u'\n' && i > 0 && text[i - 1] == u'\r';
  }
  t.open_line = !text.empty() && text.back() != u'\n';
  return t;
}

// Counts `bytes` fed in pieces of the given sizes (the rest in one), each
// piece after what the previous call left, as a reader of blocks does.
TextTally Counted(Charset charset, std::string_view bytes, const std::vector<std::size_t>& pieces) {
  CharCounter counter(charset);
  std::string left;
  std::size_t at = 0;
  for (std::size_t size : pieces) {
    if (at >= bytes.size()) break;
    // The leftover goes first, since these bytes may finish the sequence it starts.
    const std::string block = left + std::string(bytes.substr(at, size));
    at += size;
    const std::size_t counted = counter.Add(block, /*last=*/false);
    // Without this bound, a counter that put off all its work until the last call would still give
    // the right tally.
    EXPECT_LE(block.size() - counted, CharCounter::kMostLeft);
    left = block.substr(counted);
  }
  // Piece sizes may add up to more than the text, and substr throws when its start is past the
  // end; the last call then gets just the leftover.
  const std::string block = left + std::string(bytes.substr(std::min(at, bytes.size())));
  EXPECT_EQ(counter.Add(block, /*last=*/true), block.size());
  return counter.tally();
}

void ExpectCountsAsDecoded(Charset charset, std::string_view bytes,
                           const std::vector<std::size_t>& pieces) {
  EXPECT_EQ(Shown(Counted(charset, bytes, pieces)), Shown(Decoded(charset, bytes)))
      << Hex(bytes.substr(0, 64));
}

struct Fixture {
  const char* name;
  Charset charset;
  // The sv suffix keeps the length, so the zero bytes in the UTF-16 fixtures do not end the text.
  std::string_view bytes;
};

// Where counting the bytes differs from counting their characters, or where
// a block edge could part what the decoder reads together.
const Fixture kFixtures[] = {
    {"utf8_four_bytes_two_units", Charset::Utf8,
     "a\xF0\x9F\x98\x80"
     "b\r\n"sv},
    {"utf8_cut_sequence_at_end", Charset::Utf8, "\xE4\xB8\xAD\xE4\xB8"sv},
    {"utf8_broken_by_lf", Charset::Utf8, "\xE4\xB8\n\xE4\r\n"sv},
    {"utf8_overlong_and_surrogate", Charset::Utf8, "\xC0\xAF\xE0\x80\x80\xED\xA0\x80 x"sv},
    {"utf8_above_max_and_stray", Charset::Utf8, "\xF4\x90\x80\x80\x80\xBF\xFF\xF8\t"sv},
    {"utf8_lead_after_lead", Charset::Utf8, "\xF0\x9F\xE4\xB8\xAD\r\r\n\n"sv},
    // Bytes 3 to 18 are read as one vector: it ends inside a sequence.
    {"utf8_vector_ends_inside_a_sequence", Charset::Utf8,
     "abcxxxxxxxxxxxxxx\xE4\xB8"
     "a\xC3\xA9"sv},
    {"gbk_pairs_and_ascii", Charset::Gb2312, "\xD6\xD0\xCE\xC4 a\r\n\xB9\xFA\t\n"sv},
    {"gbk_lead_before_line_end", Charset::Gb2312, "\xD6\r\n\xD6\n\xD6"sv},
    {"gbk_lead_with_no_pair", Charset::Gb2312, "\x81\x7F\x81\x30\xFF\x80\xA1\xA1"sv},
    {"gbk_trail_that_is_a_lead", Charset::Gb2312, "\x81\x81\x81\x81\x40"sv},
    {"utf16le_pair_and_lone", Charset::Unicode,
     "\x3D\xD8\x00\xDE\x3D\xD8\x41\x00\x00\xDC\x0D\x00\x0A\x00"sv},
    {"utf16le_high_at_end_odd", Charset::Unicode, "a\x00\x3D\xD8\x0A"sv},
    {"utf16le_0a_inside_unit", Charset::Unicode, "\x0A\x4E\x0D\x00\x0A\x00 \x00"sv},
    {"utf16be_pair_lone_crlf", Charset::UnicodeBigEndian,
     "\xD8\x3D\xDE\x00\xDC\x00\x00\r\x00\n\x00\t\xD8\x3D"sv},
    {"utf16be_odd", Charset::UnicodeBigEndian, "\x00\n\x4E"sv},
};

TEST(CharCounter, FixturesCountAsDecodedAtEveryEdge) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    ExpectCountsAsDecoded(f.charset, f.bytes, {});
    for (std::size_t edge = 1; edge < f.bytes.size(); ++edge) {
      SCOPED_TRACE(edge);
      ExpectCountsAsDecoded(f.charset, f.bytes, {edge});
    }
    // One byte at a time, a leftover can grow over several calls, which no two-part cut shows.
    ExpectCountsAsDecoded(f.charset, f.bytes, std::vector<std::size_t>(f.bytes.size(), 1));
  }
}

// Text of the charset made of characters, line ends, blanks and, with
// `broken`, bytes that are no character.
std::string RandomText(Charset charset, std::size_t tokens, bool broken, std::mt19937& random) {
  auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  // Both ends are included, hence the + 1.
  auto byte = [&](unsigned low, unsigned high) {
    return static_cast<char>(low + random() % (high - low + 1));
  };
  std::string text;
  for (std::size_t i = 0; i < tokens; ++i) {
    // Kinds 0 to 2 are line ends, blanks or a letter and 3 to 7 a character; 8 and 9, drawn only
    // with `broken`, are ill-formed bytes.
    const unsigned kind = pick(broken ? 10 : 8);
    if (kind < 3) {
      text += EncodeToBytes(charset, std::u16string(1, u"\r\n \ta"[pick(5)]));
      continue;
    }
    if (kind < 8) {
      // A character of the charset.
      switch (charset) {
        case Charset::Utf8:
          text += EncodeToBytes(Charset::Utf8,
                                std::u16string(1, static_cast<char16_t>(0x80 + pick(0xD000))));
          if (pick(4) == 0) text += "\xF0\x9F\x98\x80";
          break;
        case Charset::Gb2312:
          text += byte(0xB0, 0xF7);
          text += byte(0xA1, 0xFE);
          break;
        default: {
          // Units such as 0x4E0A hold the byte 0A without being a line feed.
          std::u16string unit(1, static_cast<char16_t>(0x100 + pick(0xD000)));
          if (pick(4) == 0) unit = u"\U0001F600";
          text += EncodeToBytes(charset, unit);
        }
      }
      continue;
    }
    // Bytes that break a sequence: any byte from 0x80, a lone surrogate, an
    // odd byte.
    switch (charset) {
      case Charset::Utf8: {
        // Overlong, surrogate, past U+10FFFF, no lead, cut short.
        constexpr std::string_view kForms[] = {
            "\xE0\x9F\xBF", "\xED\xA0\x80",     "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xC0\xAF",
            "\xC1\xBF",     "\xF5\x80\x80\x80", "\xE4\xB8",         "\xF0\x9F\x98"};
        if (pick(2) == 0) {
          text += kForms[pick(std::size(kForms))];
        } else {
          text += byte(0x80, 0xFF);
        }
        break;
      }
      case Charset::Gb2312:
        text += byte(0x80, 0xFF);
        break;
      default: {
        const char16_t lone = static_cast<char16_t>(0xD800 + pick(0x800));
        text += static_cast<char>(charset == Charset::Unicode ? lone & 0xFF : lone >> 8);
        // One time in eight the second byte is left out, which shifts the units after it by a byte
        // and can make the length odd.
        if (pick(8) != 0)
          text += static_cast<char>(charset == Charset::Unicode ? lone >> 8 : lone & 0xFF);
      }
    }
  }
  return text;
}

std::vector<std::size_t> RandomPieces(std::size_t size, std::mt19937& random) {
  std::vector<std::size_t> pieces;
  for (std::size_t at = 0; at < size;) {
    // About a quarter of the pieces are 1 to 4 bytes, to cut inside sequences; the others may
    // reach past the end, which Counted allows.
    const std::size_t piece = random() % 4 == 0 ? 1 + random() % 4 : 1 + random() % (size + 1);
    pieces.push_back(piece);
    at += piece;
  }
  return pieces;
}

TEST(CharCounter, RandomAndIllFormedTextCountsAsDecoded) {
  std::mt19937 random(24);
  for (const Charset charset : kCharsets) {
    for (const bool broken : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(charset)) + (broken ? " broken" : ""));
      for (int i = 0; i < 400; ++i) {
        // Zero tokens can come up, so empty text is tried too.
        const std::string text = RandomText(charset, random() % 80, broken, random);
        ExpectCountsAsDecoded(charset, text, RandomPieces(text.size(), random));
      }
    }
  }
}

// Long enough that the wide counters are summed several times over, with one
// broken sequence or none.
TEST(CharCounter, LongTextCountsAsDecoded) {
  std::mt19937 random(7);
  for (const Charset charset : kCharsets) {
    SCOPED_TRACE(static_cast<int>(charset));
    const std::string text = RandomText(charset, 200'000, false, random);
    for (const std::size_t block : {std::size_t{65536}, std::size_t{1} << 20}) {
      // One piece more than size / block covers the whole text, so the last call gets only the
      // leftover.
      ExpectCountsAsDecoded(charset, text,
                            std::vector<std::size_t>(text.size() / block + 1, block));
    }
    std::string broken = text;
    // Two bytes for the wide charsets keep the length even, so odd_byte stays unset.
    broken.insert(broken.size() / 2, Wide(charset) ? "\x00\xDC"sv : "\x80"sv);
    ExpectCountsAsDecoded(charset, broken,
                          std::vector<std::size_t>(broken.size() / 4096 + 1, 4096));
  }
}

}  // namespace
}  // namespace kelvaro
