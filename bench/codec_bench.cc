// Decode and encode throughput of the codec, in bytes of the encoded form per
// second, on a few megabytes of generated text of each typical shape.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/codec.h"

namespace kelvaro {
namespace {

constexpr std::size_t kTextUnits = 2 * 1024 * 1024;

// Lines of printable ASCII.
std::u16string AsciiText() {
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

const std::u16string& Text(bool chinese) {
  static const std::u16string& ascii = *new std::u16string(AsciiText());
  static const std::u16string& han = *new std::u16string(ChineseText());
  return chinese ? han : ascii;
}

void BM_Decode(benchmark::State& state, Charset charset, bool chinese) {
  const std::string bytes = EncodeToBytes(charset, Text(chinese));
  std::u16string text;
  for (auto _ : state) {
    text.clear();
    Decoder decoder(charset);
    decoder.Decode(bytes, true, &text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Encode(benchmark::State& state, Charset charset, bool chinese) {
  const std::u16string& text = Text(chinese);
  const std::size_t encoded = EncodeToBytes(charset, text).size();
  std::string bytes;
  for (auto _ : state) {
    bytes.clear();
    EncodeText(charset, text, &bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded));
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

}  // namespace
}  // namespace kelvaro
