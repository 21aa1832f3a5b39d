// The line diff of two 32 MB files: one in which 1 % of the lines were
// changed, removed or inserted here and there, and one rewritten through and
// through (its lines reversed), counted and written as a unified diff.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/line_diff.h"

namespace kelvaro {
namespace {

// The least size of the original. Its last line may run past it.
constexpr std::size_t kBytes = 32 * 1024 * 1024;

// Paths of the three files, not their contents.
struct Files {
  std::string original, one_percent, reversed;
};

// Written once into the temp folder, removed at exit.
const Files& TheFiles() {
  // Built on the first call. The object is never freed, because the exit handler below still reads
  // the paths from it.
  static const Files* files = [] {
    const std::string folder = std::filesystem::temp_directory_path() / "kelvaro_line_diff_bench_";
    auto* made = new Files{folder + "original", folder + "one_percent", folder + "reversed"};
    std::mt19937 rng(5);
    std::string original, changed;
    std::vector<std::string> lines;
    for (std::size_t n = 0; original.size() < kBytes; ++n) {
      // The running number makes every line of the original unique, so a line can match no other
      // line than itself.
      std::string line = "第 " + std::to_string(n) + " 行 " + std::to_string(rng()) + " 数据\r\n";
      original += line;
      lines.push_back(line);
      // Rolls 0, 1 and 2 of 300 each change one line in 300, together 1 %. The line is already in
      // the original here: 0 leaves it out of the changed text, 1 puts a prefix on it, and 2 keeps
      // it and adds a line after it.
      const unsigned roll = rng() % 300;
      if (roll == 0) continue;
      if (roll == 1) line = "改 " + line;
      changed += line;
      if (roll == 2) changed += "新增一行\r\n";
    }
    // As the lines are all different, the original and its reverse have no common subsequence
    // longer than one line.
    std::reverse(lines.begin(), lines.end());
    std::string reversed;
    for (const std::string& line : lines) reversed += line;
    WriteStringToFile(FileSystem::Default(), original, made->original);
    WriteStringToFile(FileSystem::Default(), changed, made->one_percent);
    WriteStringToFile(FileSystem::Default(), reversed, made->reversed);
    std::atexit([] {
      std::filesystem::remove(TheFiles().original);
      std::filesystem::remove(TheFiles().one_percent);
      std::filesystem::remove(TheFiles().reversed);
    });
    return made;
  }();
  return *files;
}

// `changed` is a path. Both files are opened anew in each pass, so opening and reading are part of
// the time.
void Diff(benchmark::State& state, const std::string& changed, bool unified) {
  const Files& files = TheFiles();
  for (auto _ : state) {
    std::unique_ptr<LineSource> old_lines, new_lines;
    LineSource::OpenBytes(FileSystem::Default(), files.original, &old_lines);
    LineSource::OpenBytes(FileSystem::Default(), changed, &new_lines);
    std::size_t written = 0;
    if (unified) {
      // The diff's bytes are counted and dropped, so no output file adds to the time.
      UnifiedSink sink(FileSystem::Default(),
                       [&](std::string_view bytes) { written += bytes.size(); });
      DiffLines(*old_lines, *new_lines, sink);
      sink.Finish();
    } else {
      CountingSink sink;
      DiffLines(*old_lines, *new_lines, sink);
      // Here a count of changes, not of bytes. It just keeps the result in use.
      written = sink.counts().changed;
    }
    benchmark::DoNotOptimize(written);
  }
  // Both sides are taken as 32 MB, so the rate is approximate for the changed file.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes * 2));
}

void BM_LineDiffOnePercent(benchmark::State& state) {
  // The argument is evaluated before the timed loop, so making the files is not measured. Range 0
  // counts, 1 writes the unified diff.
  Diff(state, TheFiles().one_percent, state.range(0) != 0);
}
void BM_LineDiffReversed(benchmark::State& state) {
  Diff(state, TheFiles().reversed, state.range(0) != 0);
}

BENCHMARK(BM_LineDiffOnePercent)->ArgName("unified")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineDiffReversed)->ArgName("unified")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvaro
