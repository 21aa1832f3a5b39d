// Decode and encode throughput of the codec, and of the straight conversion
// into UTF-8, in bytes of the encoded form per second, on a few megabytes of
// generated text of each typical shape.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/utf8_conversion.h"

namespace kelvaro {
namespace {

// Counted in UTF-16 units, not bytes. Each generator stops after the line that reaches this size,
// so a text may run over by part of a line.
constexpr std::size_t kTextUnits = 2 * 1024 * 1024;

// Lines of printable ASCII.
std::u16string AsciiText() {
  // A fixed seed gives the same text on every run with the same standard library, so results can
  // be compared. Each generator has its own seed.
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> printable(0x20, 0x7E), line(20, 120);
  std::u16string text;
  while (text.size() < kTextUnits) {
    for (int i = line(rng); i > 0; --i) text += static_cast<char16_t>(printable(rng));
    text += u"\r\n";
  }
  return text;
}

// Chinese prose: hanzi with a full-width comma now and then, short lines.
std::u16string ChineseText() {
  std::mt19937 rng(2);
  // The range lies in the BMP, so one draw is one UTF-16 unit and the cast loses nothing. A comma
  // follows one hanzi in twelve on average, and commas do not count towards the line's length.
  std::uniform_int_distribution<int> hanzi(0x4E00, 0x9FA5), line(10, 60), comma(0, 11);
  std::u16string text;
  while (text.size() < kTextUnits) {
    for (int i = line(rng); i > 0; --i) {
      text += static_cast<char16_t>(hanzi(rng));
      if (comma(rng) == 0) text += u'\uFF0C';
    }
    text += u"\u3002\r\n";
  }
  return text;
}

// Short lines of hanzi among which every seventh character or so is ASCII or
// punctuation, as bench/generate_texts.py writes them: the lengths of the
// characters' bytes change often.
std::u16string MixedText() {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> hanzi(0x4E00, 0x9FA5), line(4, 40), other(0, 7);
  std::uniform_real_distribution<double> share(0, 1);
  constexpr char16_t kOthers[] = u"\uFF0C\u3002\uFF1A\u300112a ";
  std::u16string text;
  while (text.size() < kTextUnits) {
    for (int i = line(rng); i > 0; --i) {
      // About 15 % of the draws leave the hanzi, and half of those give an ASCII character.
      text += share(rng) < 0.85 ? static_cast<char16_t>(hanzi(rng)) : kOthers[other(rng)];
    }
    text += u"\r\n";
  }
  return text;
}

enum class Shape { kAscii, kChinese, kMixed };

// The first call builds all three texts, whatever the shape, so callers fetch their text before
// the timed loop. The strings are never deleted, so the references hold until the process ends.
const std::u16string& Text(Shape shape) {
  static const std::u16string& ascii = *new std::u16string(AsciiText());
  static const std::u16string& han = *new std::u16string(ChineseText());
  static const std::u16string& mixed = *new std::u16string(MixedText());
  switch (shape) {
    case Shape::kAscii:
      return ascii;
    case Shape::kChinese:
      return han;
    case Shape::kMixed:
      break;
  }
  return mixed;
}

// Shape is a scoped enum and does not convert to bool, so the inner call picks the overload above
// and cannot recurse.
const std::u16string& Text(bool chinese) { return Text(chinese ? Shape::kChinese : Shape::kAscii); }

void BM_Decode(benchmark::State& state, Charset charset, bool chinese) {
  const std::string bytes = EncodeToBytes(charset, Text(chinese));
  std::u16string text;
  for (auto _ : state) {
    // The string is emptied, not replaced, so later passes can reuse its storage and measure
    // decoding more than allocation.
    text.clear();
    Decoder decoder(charset);
    decoder.Decode(bytes, true, &text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Encode(benchmark::State& state, Charset charset, bool chinese) {
  const std::u16string& text = Text(chinese);
  // Encoded once before the loop just to learn the size that the rate is computed from.
  const std::size_t encoded = EncodeToBytes(charset, text).size();
  std::string bytes;
  for (auto _ : state) {
    // EncodeText appends to its output, so without this the string would grow with every pass.
    bytes.clear();
    EncodeText(charset, text, &bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded));
}

// Conversion into UTF-8 as merge streams it: blocks of a megabyte into one
// buffer of the largest output.
void BM_ConvertToUtf8(benchmark::State& state, Charset from, Shape shape) {
  constexpr std::size_t kBlock = 1024 * 1024;
  const std::string bytes = EncodeToBytes(from, Text(shape));
  // Large enough for one block, not for the whole text: every block is written to the start of the
  // buffer over the one before.
  std::vector<char> out(Utf8Converter::MaxOutput(kBlock));
  for (auto _ : state) {
    // One converter serves all blocks of a pass, since a block can end inside a multi-byte
    // character. The next pass starts with a new one.
    Utf8Converter converter(from);
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
      // The last block may be short: 2.5 MB go in as 1, 1 and 0.5 MB, and the flag `at + take ==
      // bytes.size()` is true just for the third.
      const std::size_t take = std::min(kBlock, bytes.size() - at);
      const std::string_view block(bytes.data() + at, take);
      benchmark::DoNotOptimize(converter.ConvertTo(block, at + take == bytes.size(), out.data()));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(BM_Decode, Gb2312_Ascii, Charset::Gb2312, false);
BENCHMARK_CAPTURE(BM_Decode, Gb2312_Chinese, Charset::Gb2312, true);
BENCHMARK_CAPTURE(BM_Decode, Utf8_Ascii, Charset::Utf8, false);
BENCHMARK_CAPTURE(BM_Decode, Utf8_Chinese, Charset::Utf8, true);
BENCHMARK_CAPTURE(BM_Decode, Utf16Le_Ascii, Charset::Unicode, false);
BENCHMARK_CAPTURE(BM_Decode, Utf16Le_Chinese, Charset::Unicode, true);

BENCHMARK_CAPTURE(BM_Encode, Gb2312_Ascii, Charset::Gb2312, false);
BENCHMARK_CAPTURE(BM_Encode, Gb2312_Chinese, Charset::Gb2312, true);
BENCHMARK_CAPTURE(BM_Encode, Utf8_Ascii, Charset::Utf8, false);
BENCHMARK_CAPTURE(BM_Encode, Utf8_Chinese, Charset::Utf8, true);
BENCHMARK_CAPTURE(BM_Encode, Utf16Le_Ascii, Charset::Unicode, false);
BENCHMARK_CAPTURE(BM_Encode, Utf16Le_Chinese, Charset::Unicode, true);

BENCHMARK_CAPTURE(BM_ConvertToUtf8, Gb2312_Ascii, Charset::Gb2312, Shape::kAscii);
BENCHMARK_CAPTURE(BM_ConvertToUtf8, Gb2312_Chinese, Charset::Gb2312, Shape::kChinese);
BENCHMARK_CAPTURE(BM_ConvertToUtf8, Gb2312_Mixed, Charset::Gb2312, Shape::kMixed);
BENCHMARK_CAPTURE(BM_ConvertToUtf8, Utf16Le_Ascii, Charset::Unicode, Shape::kAscii);
BENCHMARK_CAPTURE(BM_ConvertToUtf8, Utf16Le_Chinese, Charset::Unicode, Shape::kChinese);
BENCHMARK_CAPTURE(BM_ConvertToUtf8, Utf16Le_Mixed, Charset::Unicode, Shape::kMixed);
BENCHMARK_CAPTURE(BM_ConvertToUtf8, Utf16Be_Chinese, Charset::UnicodeBigEndian, Shape::kChinese);
BENCHMARK_CAPTURE(BM_ConvertToUtf8, Utf16Be_Mixed, Charset::UnicodeBigEndian, Shape::kMixed);

}  // namespace
}  // namespace kelvaro
