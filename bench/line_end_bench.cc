// The readers and writers on the same text with CR LF and with LF line ends:
// keeping a file's own line ends must cost nothing, so each LF figure should
// be within 5 % of its CR LF one. Lines of about 80 characters, mostly
// Chinese, 64 MB of CR LF text per file in code page 936, UTF-8 and
// UTF-16LE, read from the page cache; the LF file is the same text, so it is
// a little shorter. Compare the times, not the bytes per second.
//
//   build/bench/kelvaro_bench --benchmark_filter=LineEnd --benchmark_repetitions=5

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_end.h"
#include "core/line_stream.h"
#include "core/text_pieces.h"

namespace kelvaro {
namespace {

constexpr std::size_t kFileBytes = 64 << 20;

std::string BenchFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/kelvaro-line-end-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern) + "/";
  }();
  return folder;
}

// The same lines in `kind`, ended with `end`; written once.
const std::string& SampleFile(TextEncodingKind kind, LineEnd end) {
  static std::map<std::pair<TextEncodingKind, LineEnd>, std::string> paths;
  std::string& path = paths[{kind, end}];
  const Charset charset = CharsetForKind(kind);
  if (!path.empty()) return path;
  std::mt19937 random(42);
  const std::u16string pool =
      u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可abc 1";
  std::string bytes(kind == TextEncodingKind::Utf8 ? "" : CharsetMark(charset));
  std::u16string text;
  std::size_t crlf_size = bytes.size();
  while (crlf_size < kFileBytes) {
    text.clear();
    for (int i = 0; i < 80; ++i) text += pool[random() % pool.size()];
    const std::string line = EncodeToBytes(charset, text);
    bytes += line;
    bytes += EncodeToBytes(charset, LineEndText(end));
    crlf_size += line.size() + EncodeToBytes(charset, u"\r\n").size();
  }
  path = BenchFolder() + std::string(CharsetName(charset)) + "-" + std::string(LineEndName(end));
  if (!WriteStringToFile(FileSystem::Default(), bytes, path).ok()) std::abort();
  return path;
}

LineEnds EndsOf(LineEnd end) { return {end, end}; }

// What a line-path rewrite does with lines it keeps: their bytes copied.
void BM_LineEndCopyLineBytes(benchmark::State& state, TextEncodingKind kind, LineEnd end) {
  const std::string& path = SampleFile(kind, end);
  const std::string out = BenchFolder() + "out";
  for (auto _ : state) {
    std::unique_ptr<LineReader> reader;
    std::unique_ptr<LineWriter> writer;
    LineReader::Open(FileSystem::Default(), path, LineFormForKind(kind), EndsOf(end), &reader);
    LineWriter::Open(FileSystem::Default(), out, LineFormForKind(kind), false, &writer, end);
    std::string_view line;
    while (reader->ReadLineBytes(&line)) writer->WriteLineBytes(line);
    if (!writer->Close().ok()) state.SkipWithError("write failed");
  }
}

// The line path's parts, as the operations that change lines read them.
void BM_LineEndLineParts(benchmark::State& state, TextEncodingKind kind, LineEnd end) {
  const std::string& path = SampleFile(kind, end);
  for (auto _ : state) {
    std::unique_ptr<LineReader> reader;
    LineReader::Open(FileSystem::Default(), path, LineFormForKind(kind), EndsOf(end), &reader);
    std::string_view part;
    bool last = false;
    std::size_t lines = 0;
    while (reader->ReadLinePart(&part, &last)) lines += last;
    benchmark::DoNotOptimize(lines);
  }
}

// What a whole-text rewrite does with pieces it keeps: their bytes copied.
void BM_LineEndCopyPieces(benchmark::State& state, TextEncodingKind kind, LineEnd end) {
  const std::string& path = SampleFile(kind, end);
  const std::string out = BenchFolder() + "out";
  for (auto _ : state) {
    std::unique_ptr<PieceReader> reader;
    PieceReader::Open(FileSystem::Default(), path, CharsetForKind(kind), &reader, EndsOf(end));
    std::unique_ptr<WritableFile> file;
    FileSystem::Default()->NewWritableFile(out, OpenForWrite::kTruncate, &file);
    PieceWriter writer(std::move(file), out, kind, end);
    std::string_view piece;
    while (reader->NextBytes(&piece)) {
      writer.StartPiece();
      writer.WriteBytes(piece);
    }
    if (reader->ended_with_line_end()) writer.EndLastPiece();
    if (!writer.Close().ok()) state.SkipWithError("write failed");
  }
}

// The whole-text pieces decoded, as the operations that change them read.
void BM_LineEndPiecesDecoded(benchmark::State& state, TextEncodingKind kind, LineEnd end) {
  const std::string& path = SampleFile(kind, end);
  std::u16string piece;
  for (auto _ : state) {
    std::unique_ptr<PieceReader> reader;
    PieceReader::Open(FileSystem::Default(), path, CharsetForKind(kind), &reader, EndsOf(end));
    std::size_t units = 0;
    while (reader->Next(&piece)) units += piece.size();
    benchmark::DoNotOptimize(units);
  }
}

#define KELVARO_LINE_END_BENCH(name)                                               \
  BENCHMARK_CAPTURE(name, gbk_crlf, TextEncodingKind::Ansi, LineEnd::kCrLf)        \
      ->Unit(benchmark::kMillisecond);                                             \
  BENCHMARK_CAPTURE(name, gbk_lf, TextEncodingKind::Ansi, LineEnd::kLf)            \
      ->Unit(benchmark::kMillisecond);                                             \
  BENCHMARK_CAPTURE(name, utf8_crlf, TextEncodingKind::Utf8, LineEnd::kCrLf)       \
      ->Unit(benchmark::kMillisecond);                                             \
  BENCHMARK_CAPTURE(name, utf8_lf, TextEncodingKind::Utf8, LineEnd::kLf)           \
      ->Unit(benchmark::kMillisecond);                                             \
  BENCHMARK_CAPTURE(name, utf16le_crlf, TextEncodingKind::Utf16Le, LineEnd::kCrLf) \
      ->Unit(benchmark::kMillisecond);                                             \
  BENCHMARK_CAPTURE(name, utf16le_lf, TextEncodingKind::Utf16Le, LineEnd::kLf)     \
      ->Unit(benchmark::kMillisecond)

KELVARO_LINE_END_BENCH(BM_LineEndCopyLineBytes);
KELVARO_LINE_END_BENCH(BM_LineEndLineParts);
KELVARO_LINE_END_BENCH(BM_LineEndCopyPieces);
KELVARO_LINE_END_BENCH(BM_LineEndPiecesDecoded);

}  // namespace
}  // namespace kelvaro
