// Line-by-line reading and writing throughput, and the detector on a large
// file. Texts are generated here: ASCII, GBK, UTF-8 and UTF-16 lines of about
// 80 characters, 64 MB per file, read from the page cache.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"

namespace kelvaro {
namespace {

// A lower bound of 67,108,864 bytes: the sample ends with the line that reaches it.
constexpr std::size_t kFileBytes = 64 << 20;

// Makes the folder once per process and returns it with a trailing slash, so callers can append a
// bare file name. mkdtemp overwrites the X's in place, which is why the pattern is a writable
// array.
std::string BenchFolder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/kelvaro-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made) + "/";
  }();
  return folder;
}

// The values serve as indexes into the paths of SampleFile and as the number in the file name, so
// a new kind needs a larger array there.
enum class Text { kAscii, kGbk, kUtf8, kUtf16 };

// UTF-8 shares the ANSI form with ASCII and GBK. UTF-16 alone is read and written as Unicode.
LineForm FormOf(Text text) { return text == Text::kUtf16 ? LineForm::kUnicode : LineForm::kAnsi; }

// Writes the sample file once and returns its path.
const std::string& SampleFile(Text text) {
  static std::string paths[4];
  std::string& path = paths[static_cast<int>(text)];
  // An empty path means that the file is not made yet. A failed write aborts the process, so a
  // path found here names a complete file.
  if (!path.empty()) return path;
  std::mt19937 random(42);
  std::u16string ascii_letters = u"abcdefghijklmnopqrstuvwxyz0123456789 ,.;";
  std::u16string chinese =
      u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下"
      u"过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都"
      u"两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重"
      u"新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想"
      u"已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知"
      u"较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造"
      u"百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白"
      u"教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集"
      u"温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿"
      u"千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存"
      u"候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该"
      u"铁价严";
  std::string bytes;
  std::u16string line;
  std::string encoded;
  while (bytes.size() < kFileBytes) {
    line.clear();
    for (int i = 0; i < 80; ++i) {
      const std::u16string& pool = text == Text::kAscii ? ascii_letters : chinese;
      // Picks a single UTF-16 unit, which is a whole character because both pools stay within the
      // BMP.
      line += pool[random() % pool.size()];
    }
    // With the line break a line takes 82 bytes in ASCII, 162 in GBK, 164 in UTF-16 and 242 in
    // UTF-8. Files of equal size thus hold very different numbers of lines: about 818,000 in ASCII
    // but 277,000 in UTF-8.
    line += u"\r\n";
    encoded.clear();
    Charset charset = text == Text::kUtf8    ? Charset::Utf8
                      : text == Text::kUtf16 ? Charset::Unicode
                                             : Charset::Gb2312;
    EncodeText(charset, line, &encoded);
    bytes += encoded;
  }
  // The byte order mark of little-endian UTF-16 goes in once, after the loop, and adds two bytes
  // to the file.
  if (text == Text::kUtf16) bytes.insert(0, "\xFF\xFE");
  path = BenchFolder() + "sample" + std::to_string(static_cast<int>(text));
  if (!WriteStringToFile(FileSystem::Default(), bytes, path).ok()) std::abort();
  return path;
}

void BM_ReadLines(benchmark::State& state, Text text) {
  const std::string& path = SampleFile(text);
  std::uint64_t size = 0;
  // The rate uses the file's real size, which is a little above kFileBytes.
  FileSystem::Default()->GetFileSize(path, &size);
  // Declared outside the loop so that its storage can be reused from line to line and pass to
  // pass.
  std::u16string line;
  for (auto _ : state) {
    std::unique_ptr<LineReader> reader;
    // The reader is opened within the timed part, as each pass reads the file from its start.
    LineReader::Open(FileSystem::Default(), path, FormOf(text), &reader);
    std::size_t lines = 0;
    while (reader->ReadLine(&line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The whole rewrite of an operation's line path: read every line, write it
// to another file.
void BM_CopyLines(benchmark::State& state, Text text) {
  const std::string& path = SampleFile(text);
  // Every pass writes to the same path, so the disk holds one copy at most.
  std::string out = BenchFolder() + "out";
  std::uint64_t size = 0;
  FileSystem::Default()->GetFileSize(path, &size);
  std::u16string line;
  for (auto _ : state) {
    std::unique_ptr<LineReader> reader;
    std::unique_ptr<LineWriter> writer;
    LineReader::Open(FileSystem::Default(), path, FormOf(text), &reader);
    LineWriter::Open(FileSystem::Default(), out, FormOf(text), false, &writer);
    while (reader->ReadLine(&line)) writer->WriteLine(line);
    // Closing belongs to the timed work, and its status decides whether the run counts as failed.
    if (!writer->Close().ok()) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// What the line copy is measured against: cp of the same file.
void BM_CpCommand(benchmark::State& state) {
  // The ASCII sample makes this comparable with the ascii case of BM_CopyLines.
  const std::string& path = SampleFile(Text::kAscii);
  std::string command = "cp " + path + " " + BenchFolder() + "cp-out";
  for (auto _ : state) {
    // std::system runs the command through a shell, so starting the shell and cp is included in
    // the time.
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

// No byte count is set, so the result is a time per call and not a throughput.
void BM_DetectTextEncoding(benchmark::State& state) {
  const std::string& path = SampleFile(Text::kUtf8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DetectTextEncoding(path));
  }
}

BENCHMARK_CAPTURE(BM_ReadLines, ascii, Text::kAscii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadLines, gbk, Text::kGbk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadLines, utf8_as_ansi, Text::kUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadLines, utf16, Text::kUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyLines, ascii, Text::kAscii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyLines, gbk, Text::kGbk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyLines, utf16, Text::kUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectTextEncoding)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

// The writer alone, into /dev/null: what the line path costs above the kernel.
void BM_WriteLinesToNull(benchmark::State& state) {
  std::u16string line(80, u'x');
  for (auto _ : state) {
    std::unique_ptr<LineWriter> writer;
    LineWriter::Open(FileSystem::Default(), "/dev/null", LineForm::kAnsi, false, &writer);
    for (int i = 0; i < 800000; ++i) writer->WriteLine(line);
    writer->Close();
  }
  // Each line is 80 characters and a two-byte line break, 82 bytes in the ANSI form, so one pass
  // writes 65,600,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 800000 * 82));
}
BENCHMARK(BM_WriteLinesToNull)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvaro
