// SHA-256 throughput over 64 MB, fed in pieces of the size a backup hashes
// them in: the read buffer when a file is hashed whole, and small appends as
// a work file is written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "core/sha256.h"

namespace kelvaro {
namespace {

constexpr std::size_t kBytes = 64 * 1024 * 1024;

const std::string& Bytes() {
  static const std::string& bytes = *[] {
    std::mt19937_64 rng(3);
    auto* made = new std::string(kBytes, '\0');
    for (std::size_t i = 0; i + 8 <= made->size(); i += 8) {
      const std::uint64_t word = rng();
      for (int b = 0; b < 8; ++b) (*made)[i + b] = static_cast<char>(word >> (8 * b));
    }
    return made;
  }();
  return bytes;
}

void BM_Sha256(benchmark::State& state) {
  const std::string_view bytes = Bytes();
  const auto piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    Sha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece) hash.Update(bytes.substr(at, piece));
    benchmark::DoNotOptimize(hash.Finish());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_Sha256)->ArgName("piece")->Arg(4096)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvaro
