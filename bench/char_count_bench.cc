// Counting a text's characters on its bytes against decoding it, in bytes of
// the encoded text per second: short lines of ASCII, and of hanzi among
// which every seventh character or so is ASCII or punctuation, as
// bench/generate_texts.py writes them, in each charset.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/char_count.h"
#include "core/codec.h"

namespace kelvaro {
namespace {

constexpr std::size_t kTextUnits = 4 * 1024 * 1024;

std::u16string Text(bool chinese) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> hanzi(0x4E00, 0x9FA5), line(4, 40), other(0, 7);
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  std::uniform_real_distribution<double> share(0, 1);
  constexpr char16_t kOthers[] = u"\uFF0C\u3002\uFF1A\u300112a ";
  std::u16string text;
  while (text.size() < kTextUnits) {
    for (int i = line(rng); i > 0; --i) {
      if (!chinese) {
        text += static_cast<char16_t>(printable(rng));
      } else {
        text += share(rng) < 0.85 ? static_cast<char16_t>(hanzi(rng)) : kOthers[other(rng)];
      }
    }
    text += u"\r\n";
  }
  return text;
}

void Setup(benchmark::State& state, Charset* charset, std::string* bytes) {
  *charset = static_cast<Charset>(state.range(0));
  *bytes = EncodeToBytes(*charset, Text(state.range(1) != 0));
}

void BM_CountOnTheBytes(benchmark::State& state) {
  Charset charset;
  std::string bytes;
  Setup(state, &charset, &bytes);
  for (auto _ : state) {
    CharCounter counter(charset);
    counter.Add(bytes, /*last=*/true);
    benchmark::DoNotOptimize(counter.tally().units);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// What the count did before: decode in blocks, then look at every unit.
void BM_CountTheDecodedText(benchmark::State& state) {
  Charset charset;
  std::string bytes;
  Setup(state, &charset, &bytes);
  constexpr std::size_t kBlock = 256 * 1024;
  std::u16string text;
  for (auto _ : state) {
    Decoder decoder(charset);
    std::uint64_t units = 0, lfs = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
      text.clear();
      decoder.Decode(std::string_view(bytes).substr(at, kBlock), at + kBlock >= bytes.size(),
                     &text);
      units += text.size();
      for (char16_t c : text) lfs += c == u'\n';
    }
    benchmark::DoNotOptimize(units + lfs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void Charsets(benchmark::internal::Benchmark* b) {
  for (Charset charset :
       {Charset::Utf8, Charset::Gb2312, Charset::Unicode, Charset::UnicodeBigEndian}) {
    for (int chinese : {0, 1}) b->Args({static_cast<int>(charset), chinese});
  }
  b->ArgNames({"charset", "chinese"});
}

BENCHMARK(BM_CountOnTheBytes)->Apply(Charsets);
BENCHMARK(BM_CountTheDecodedText)->Apply(Charsets);

}  // namespace
}  // namespace kelvaro
