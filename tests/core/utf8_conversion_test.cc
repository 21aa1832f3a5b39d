#include "core/utf8_conversion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;

// What converting must give: the bytes decoded whole, the text encoded as
// UTF-8.
std::string ThroughText(Charset from, std::string_view bytes) {
  return EncodeToBytes(Charset::Utf8, DecodeBytes(from, bytes));
}

// `bytes` converted in pieces cut at `cuts` (ascending offsets).
std::string InPieces(Charset from, std::string_view bytes, const std::vector<std::size_t>& cuts) {
  Utf8Converter converter(from);
  std::string out;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    converter.Convert(bytes.substr(at, cut - at), false, &out);
    at = cut;
  }
  converter.Convert(bytes.substr(at), true, &out);
  return out;
}

struct Case {
  const char* name;
  Charset from;
  std::string bytes;
  std::string utf8;
};

TEST(Utf8Converter, GivesWhatDecodingAndEncodingGive) {
  const auto le = [](std::u16string_view t) { return testing::Utf16(t, false); };
  const auto be = [](std::u16string_view t) { return testing::Utf16(t, true); };
  const Case cases[] = {
      {"gbk_pair", Charset::Gb2312, "a\xD6\xD0z", "a\xE4\xB8\xADz"},
      {"gbk_euro_alone", Charset::Gb2312, "\x80", "\xE2\x82\xAC"},
      {"gbk_lone_lead_at_the_end", Charset::Gb2312, "\xD6", "\xEF\xBF\xBD"},
      {"gbk_lead_before_newline", Charset::Gb2312, "\x81\n", "\xEF\xBF\xBD\n"},
      {"le_pair", Charset::Unicode, le(u"\U0001F600"), "\xF0\x9F\x98\x80"},
      {"le_lone_high_is_two_replacements", Charset::Unicode,
       le(u"\xD800"
          u"a"),
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "a"},
      {"le_lone_low", Charset::Unicode, le(u"\xDC00"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"le_odd_last_byte", Charset::Unicode, le(u"a") + "\x62", "a\xEF\xBF\xBD"},
      {"be_ascii_and_han", Charset::UnicodeBigEndian, be(u"ab\u4E2D"), "ab\xE4\xB8\xAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ThroughText(c.from, c.bytes), c.utf8) << "the fixture itself";
    EXPECT_EQ(InPieces(c.from, c.bytes, {}), c.utf8);
  }
}

// Every cut of every random input, as one piece and as single bytes, gives
// the text's UTF-8; long ASCII runs take the vector path.
TEST(Utf8Converter, AnySplitOfTheInputGivesTheSameBytes) {
  std::mt19937 random(11);
  const std::vector<std::string> gbk = {"a",    "\n",   "\xD6\xD0", "\x81",
                                        "\x80", "\xFF", "\x81\x30", std::string(20, 'x')};
  const std::vector<std::u16string> units = {
      u"a",      u"\n",         u"\u4E2D", u"\xD800",
      u"\xDC00", u"\U0001F600", u"\u00E9", std::u16string(20, u'y')};
  for (int round = 0; round < 300; ++round) {
    const Charset from = round % 3 == 0   ? Charset::Gb2312
                         : round % 3 == 1 ? Charset::Unicode
                                          : Charset::UnicodeBigEndian;
    std::string bytes;
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) {
      if (from == Charset::Gb2312) {
        bytes += gbk[random() % gbk.size()];
      } else {
        bytes += testing::Utf16(units[random() % units.size()], from == Charset::UnicodeBigEndian);
      }
    }
    if (from != Charset::Gb2312 && random() % 4 == 0) bytes += "\x0A";
    SCOPED_TRACE(round);
    const std::string expected = ThroughText(from, bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      ASSERT_EQ(InPieces(from, bytes, {cut}), expected) << "cut at " << cut;
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < bytes.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(InPieces(from, bytes, every_byte), expected);
  }
}

// `bytes` whole, cut once at every place, and in pieces of a few bytes each
// give the text's UTF-8.
void ExpectAnySplitGivesTheText(Charset from, const std::string& bytes) {
  const std::string expected = ThroughText(from, bytes);
  ASSERT_EQ(InPieces(from, bytes, {}), expected) << "whole";
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    ASSERT_EQ(InPieces(from, bytes, {cut}), expected) << "cut at " << cut;
  }
  for (std::size_t piece = 1; piece <= 7; ++piece) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = piece; at < bytes.size(); at += piece) cuts.push_back(at);
    ASSERT_EQ(InPieces(from, bytes, cuts), expected) << "pieces of " << piece;
  }
}

std::string Repeat(std::string_view bytes, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += bytes;
  return out;
}

// Inputs long enough for the vector paths (64 bytes of code page 936, 16 of
// UTF-16 at a time), each after 0 to 17 bytes of ASCII or 0 to 9 ASCII units,
// so that every character of the fixture falls on a block edge in one of
// them: a pair cut by the edge of a block, a surrogate pair cut by a block's
// or a call's edge, bytes that break a pair or a surrogate next to long runs.
TEST(Utf8Converter, VectorBlockEdgesGiveWhatDecodingGives) {
  const auto le = [](std::u16string_view t) { return testing::Utf16(t, false); };
  const std::string pairs = Repeat("\xD6\xD0", 40);  // a trail at and above 0x80
  const std::string low_trails = Repeat("\x81\x40\xD6\xD0\x81\x7E", 12);
  const std::u16string han(30, u'\u4E2D');
  // Every UTF-8 length, with the units at each length's edges and next to
  // the surrogates.
  const std::u16string lengths =
      u"\u4E2Da\u00E9\u07FF\u0800\uFFFF\u0080\u007F\uD7FF\uE000\uFFFD\r\n";
  struct Fixture {
    const char* name;
    Charset from;
    std::string bytes;
  };
  const Fixture fixtures[] = {
      {"gbk_pairs", Charset::Gb2312, pairs},
      {"gbk_pairs_with_trails_below_0x80", Charset::Gb2312, low_trails},
      {"gbk_lead_before_newline_among_pairs", Charset::Gb2312, pairs + "\x81\r\n" + pairs},
      {"gbk_lead_before_0x7f_and_0xff", Charset::Gb2312, pairs + "\x81\x7F\x81\xFF" + pairs},
      {"gbk_lone_bytes_0x80_and_0xff_among_pairs", Charset::Gb2312,
       pairs + "\x80\xD6\xD0\xFF\xFF\x80" + pairs},
      {"gbk_ascii_among_pairs", Charset::Gb2312,
       Repeat("\xD6\xD0"
              "a"
              "\x81\x40"
              "12\r\n",
              12)},
      {"gbk_run_of_ascii_then_pairs", Charset::Gb2312, std::string(40, 'x') + pairs},
      {"gbk_lone_lead_at_the_end", Charset::Gb2312, pairs + "\xD6"},
      {"le_three_byte_units", Charset::Unicode, le(han)},
      {"le_lengths_mixed", Charset::Unicode, le(lengths + lengths)},
      {"le_pair_among_runs", Charset::Unicode, le(han + u"\U0001F600" + han + u"ab\U0001F600")},
      {"le_lone_surrogates_among_runs", Charset::Unicode,
       le(han + u"\xD800" + han + u"\xDC00\xDBFF" + std::u16string(20, u'a') + u"\xDFFF")},
      {"le_high_surrogate_at_the_end", Charset::Unicode, le(han + u"\xD83D")},
      {"le_odd_last_byte_after_a_run", Charset::Unicode, le(han) + "\x41"},
      {"be_lengths_mixed", Charset::UnicodeBigEndian,
       testing::Utf16(han + lengths + u"\U0001F600\xDC00" + han, true)},
  };
  for (const Fixture& f : fixtures) {
    const bool utf16 = f.from != Charset::Gb2312;
    for (std::size_t shift = 0; shift < (utf16 ? 10u : 18u); ++shift) {
      SCOPED_TRACE(std::string(f.name) + " after " + std::to_string(shift));
      const std::string ascii =
          utf16 ? testing::Utf16(std::u16string(shift, u'a'), f.from == Charset::UnicodeBigEndian)
                : std::string(shift, 'a');
      ExpectAnySplitGivesTheText(f.from, ascii + f.bytes);
    }
  }
}

// Long random mixtures of the bytes and units whose neighbours change how
// they read: leads, trails below and above 0x80, bytes that pair with
// nothing, surrogates of both kinds, units of every UTF-8 length.
TEST(Utf8Converter, LongRandomInputsGiveWhatDecodingGives) {
  std::mt19937 random(29);
  const std::string gbk_bytes =
      "\x81\xD6\xD0\xFE\x40\x7E\x7F\x80\xFF\xA1"
      "a\n";
  const std::u16string units = u"\u4E2D\u4E2D\u4E2D\u4E2Da\u00E9\xD800\xDC00\xDBFF\uFFFF";
  for (int round = 0; round < 60; ++round) {
    const Charset from = round % 3 == 0   ? Charset::Gb2312
                         : round % 3 == 1 ? Charset::Unicode
                                          : Charset::UnicodeBigEndian;
    std::string bytes;
    const std::size_t length = 100 + random() % 100;
    // Runs of one kind now and then, so that vector blocks form.
    const std::size_t run = 1 + random() % 12;
    for (std::size_t i = 0; i < length; ++i) {
      const std::size_t pick = (i / run) % 3 == 0 ? 2 : random();
      if (from == Charset::Gb2312) {
        bytes += gbk_bytes[pick % gbk_bytes.size()];
      } else {
        bytes += testing::Utf16(std::u16string(1, units[pick % units.size()]),
                                from == Charset::UnicodeBigEndian);
      }
    }
    if (from != Charset::Gb2312 && random() % 2 == 0) bytes += "\x0A";
    SCOPED_TRACE(round);
    ExpectAnySplitGivesTheText(from, bytes);
  }
}

// The worst inputs for the room they need, each after a first piece that
// leaves the most bytes held back: ConvertTo writes nothing past
// MaxOutput, vector stores included.
TEST(Utf8Converter, ConvertToStaysWithinMaxOutput) {
  const auto le = [](std::u16string_view t) { return testing::Utf16(t, false); };
  struct Fixture {
    const char* name;
    Charset from;
    std::string held;  // the first piece, which ends unfinished
    std::string rest;
  };
  const Fixture fixtures[] = {
      {"gbk_euro_signs", Charset::Gb2312, "\x81", std::string(200, '\x80')},
      {"gbk_broken_pairs", Charset::Gb2312, "\xD6", Repeat("\x81\x30\xFF", 70)},
      {"gbk_one_byte", Charset::Gb2312, "\xD6", "\x80"},
      {"le_lone_surrogates", Charset::Unicode, le(u"\xD800") + "\x41",
       le(std::u16string(100, u'\xDC00'))},
      {"le_odd_byte", Charset::Unicode, le(u"\xD800") + "\x41", "\x42"},
      {"be_lone_surrogates", Charset::UnicodeBigEndian, testing::Utf16(u"\xDBFF", true),
       testing::Utf16(std::u16string(100, u'\xDFFF'), true) + "\x01"},
  };
  constexpr std::size_t kCanary = 64;
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    Utf8Converter converter(f.from);
    std::string out;
    converter.Convert(f.held, false, &out);
    std::vector<char> room(Utf8Converter::MaxOutput(f.rest.size()) + kCanary, '\x5A');
    const std::size_t written = converter.ConvertTo(f.rest, true, room.data());
    out.append(room.data(), written);
    EXPECT_EQ(out, ThroughText(f.from, f.held + f.rest));
    EXPECT_EQ(std::string(room.end() - kCanary, room.end()), std::string(kCanary, '\x5A'));
  }
}

TEST(Utf8Converter, EveryCodePage936PairConvertsAsItDecodes) {
  std::string bytes;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFF; ++trail) {
      bytes += static_cast<char>(lead);
      bytes += static_cast<char>(trail);
      bytes += ' ';
    }
  }
  EXPECT_EQ(InPieces(Charset::Gb2312, bytes, {}), ThroughText(Charset::Gb2312, bytes));
}

}  // namespace
}  // namespace kelvaro
