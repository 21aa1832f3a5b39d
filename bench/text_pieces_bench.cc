// The whole-text pieces of a file: decoded whole and cut (what the whole-text
// paths did), against read and cut in blocks, decoded piece by piece or kept
// as bytes; and the pieces found from the end. UTF-8 and UTF-16LE lines of
// about 80 characters, mostly Chinese, 64 MB per file, read from the page
// cache.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "core/backward_scan.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/text_file.h"
#include "core/text_pieces.h"

namespace kelvaro {
namespace {

constexpr std::size_t kFileBytes = 64 << 20;

// Makes the file for a charset on first use and returns its path. Slot 0 is UTF-8 and slot 1 is
// everything else, which suffices for the two charsets registered below. A third would be handed
// the UTF-16 file.
const std::string& SampleFile(Charset charset) {
  static std::string paths[2];
  std::string& path = paths[charset == Charset::Utf8 ? 0 : 1];
  if (!path.empty()) return path;
  char pattern[] = "/tmp/kelvaro-pieces-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  std::mt19937 random(42);
  const std::u16string pool =
      u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可abc 1";
  // The UTF-16 file starts with a byte order mark and the UTF-8 file with text.
  // BM_PiecesFromTheEnd relies on this for its start offset.
  std::string bytes = charset == Charset::Utf8 ? "" : "\xFF\xFE";
  std::u16string line;
  while (bytes.size() < kFileBytes) {
    line.clear();
    for (int i = 0; i < 80; ++i) line += pool[random() % pool.size()];
    line += u"\r\n";
    // Appends straight to the file's bytes, so no separate buffer is needed per line.
    EncodeText(charset, line, &bytes);
  }
  path = std::string(pattern) + "/sample";
  if (!WriteStringToFile(FileSystem::Default(), bytes, path).ok()) std::abort();
  return path;
}

// Called after the timed loop, when the number of iterations is final. The size is the file's own,
// with the mark.
void SetBytes(benchmark::State& state, const std::string& path) {
  std::uint64_t size = 0;
  FileSystem::Default()->GetFileSize(path, &size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The baseline: the whole decoded text is in memory before the first piece is cut.
void BM_WholeTextThenCut(benchmark::State& state, Charset charset) {
  const std::string& path = SampleFile(charset);
  for (auto _ : state) {
    std::u16string text;
    ReadAllText(FileSystem::Default(), path, charset, &text);
    std::size_t units = 0;
    ForEachSplitLine(text, [&units](std::u16string_view piece) { units += piece.size(); });
    benchmark::DoNotOptimize(units);
  }
  SetBytes(state, path);
}

void BM_PiecesDecoded(benchmark::State& state, Charset charset) {
  const std::string& path = SampleFile(charset);
  // One string receives every piece, so its storage can be reused.
  std::u16string piece;
  for (auto _ : state) {
    std::unique_ptr<PieceReader> reader;
    PieceReader::Open(FileSystem::Default(), path, charset, &reader);
    std::size_t units = 0;
    while (reader->Next(&piece)) units += piece.size();
    benchmark::DoNotOptimize(units);
  }
  SetBytes(state, path);
}

void BM_PiecesAsBytes(benchmark::State& state, Charset charset) {
  const std::string& path = SampleFile(charset);
  for (auto _ : state) {
    std::unique_ptr<PieceReader> reader;
    PieceReader::Open(FileSystem::Default(), path, charset, &reader);
    std::size_t bytes = 0;
    std::string_view piece;
    while (reader->NextBytes(&piece)) bytes += piece.size();
    benchmark::DoNotOptimize(bytes);
  }
  SetBytes(state, path);
}

void BM_PiecesFromTheEnd(benchmark::State& state, Charset charset) {
  const std::string& path = SampleFile(charset);
  // Searched as raw bytes: 0D 0A in UTF-8, 0D 00 0A 00 in UTF-16LE.
  const std::string separator = EncodeToBytes(charset, u"\r\n");
  // The units U+0D41 U+0A00 U+4E00 are the bytes 41 0D 00 0A 00 4E, which hold the separator's
  // bytes at an odd offset although there is no line break. Two-byte units therefore need an
  // alignment of 2.
  const std::size_t alignment = charset == Charset::Utf8 ? 1 : 2;
  for (auto _ : state) {
    std::unique_ptr<BackwardScan> scan;
    BackwardScan::Open(FileSystem::Default(), path, &scan);
    // Leaves the two-byte mark of the UTF-16 file out of the search.
    const std::uint64_t begin = charset == Charset::Utf8 ? 0 : 2;
    std::size_t pieces = 0;
    // Each match becomes the end of the next search. For "a\r\nb\r\n" in UTF-8 the end goes from 6
    // to 4 to 1, then nothing is found and pieces is 2. The break skips the increment, so the
    // count is that of separators.
    for (std::uint64_t end = scan->size();; ++pieces) {
      std::uint64_t at = 0;
      scan->FindLast(separator, alignment, begin, end, &at);
      if (at == BackwardScan::kNone) break;
      end = at;
    }
    benchmark::DoNotOptimize(pieces);
  }
  SetBytes(state, path);
}

BENCHMARK_CAPTURE(BM_WholeTextThenCut, utf8, Charset::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PiecesDecoded, utf8, Charset::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PiecesAsBytes, utf8, Charset::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PiecesFromTheEnd, utf8, Charset::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeTextThenCut, utf16le, Charset::Unicode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PiecesDecoded, utf16le, Charset::Unicode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PiecesAsBytes, utf16le, Charset::Unicode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PiecesFromTheEnd, utf16le, Charset::Unicode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvaro
