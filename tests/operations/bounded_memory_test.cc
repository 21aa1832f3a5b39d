// Split, merge and count hold a block, never a line or a file, and no run
// grows with the number of pieces or files it makes or reads; dedupe and
// common lines hold no long line either. A case in the test's process
// measures how far its peak resident memory rises while the run goes on; a
// whole program, its peak.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/codec.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "support/text_bytes.h"

extern char** environ;

namespace kelvaro {
namespace {

using testing::OperationRun;
using testing::TempDir;

// A kibibyte figure of /proc/self/status ("VmRSS", "VmHWM"); -1 when absent.
long StatusKib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// Resets this process's peak resident memory to what it holds now; false
// when the kernel does not let it.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// How many MiB the peak rises over the resident memory before `run`; -1
// when the kernel lets no one reset the peak.
long PeakRiseMib(const std::function<void()>& run) {
  const long before = StatusKib("VmRSS");
  if (!ResetPeak()) return -1;
  if (StatusKib("VmHWM") > before + 1024) return -1;
  run();
  return (StatusKib("VmHWM") - before) / 1024;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreedMemoryIsKept = true;  // the sanitizer's quarantine
#else
constexpr bool kFreedMemoryIsKept = false;
#endif

// Far below the line in each file, above the few blocks a run holds.
constexpr long kMostRiseMib = 32;
constexpr std::size_t kLongLineBytes = 96u << 20;

class BoundedMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kFreedMemoryIsKept) GTEST_SKIP() << "freed memory stays resident under the sanitizer";
  }

  void ExpectBounded(const char* what, const std::function<void()>& run) {
    const long rise = PeakRiseMib(run);
    if (rise < 0) GTEST_SKIP() << "the peak resident memory cannot be reset here";
    EXPECT_LE(rise, kMostRiseMib) << what;
  }
};

TEST_F(BoundedMemory, OneLongLineIsNeverHeldWhole) {
  // Code page 936 and UTF-16 take the line path; the line has no end.
  std::string gbk(kLongLineBytes, 'a');
  for (std::size_t i = 0; i < gbk.size(); i += 4096) gbk.replace(i, 2, "\xD6\xD0");
  const std::string utf16 = "\xFF\xFE" + std::string(kLongLineBytes, 'b');

  OperationRun split{0, {RunSplit}};
  const std::string gbk_path = split.dir.WriteFile("gbk.txt", gbk);
  const std::string utf16_path = split.dir.WriteFile("utf16.txt", utf16);
  ASSERT_TRUE(testing::IsAnsi(gbk_path));
  gbk.clear();
  gbk.shrink_to_fit();
  split.settings.SetChecked("OptSplitMode(1)", true);
  split.settings.SetText("txtSplitFilesCount", u"2");
  split.settings.SetText("txtHeadLines", u"0");
  split.settings.SetText("txtSplitOutDir", Utf8ToText(split.dir.path() + "out/"));
  split.settings.SetChecked("OptNewName(1)", true);
  split.settings.SetText("txtNewName", u"12");
  ExpectBounded("split, named from the line",
                [&] { EXPECT_EQ(split.Run({gbk_path}), RunOutcome::kCompleted); });

  OperationRun merge{1, {RunMerge}};
  merge.settings.SetText("txtUniteFile", Utf8ToText(merge.dir.path() + "merged.txt"));
  merge.settings.SetText("TxtUniteBlankLines", u"0");
  ExpectBounded("merge by lines", [&] {
    EXPECT_EQ(merge.Run({gbk_path, gbk_path}), RunOutcome::kCompleted);
  });
  ExpectBounded("merge converting", [&] {
    EXPECT_EQ(merge.Run({gbk_path, utf16_path}), RunOutcome::kCompleted);
  });

  OperationRun count{10, {RunCount, OpenCountReport}};
  count.settings.SetText("txtCount", Utf8ToText(count.dir.path() + "report.txt"));
  count.settings.SetChecked("ChkCount(1)", true);
  ExpectBounded("count", [&] {
    EXPECT_EQ(count.Run({gbk_path, utf16_path}), RunOutcome::kCompleted);
  });
}

// Dedupe and common lines take a line longer than a part by its length and
// digest, and copy or decode it again from its file: repeats of a long line
// and one that differs only in its last character, in each kind of the line
// and whole-text paths, cost no more than a few blocks.
TEST_F(BoundedMemory, LongLinesAreDedupedAndFoundCommonWithoutBeingHeld) {
  // 32 MiB as UTF-16 in memory, so that holding one breaks the bound.
  std::u16string line(16u << 20, u'a');
  for (std::size_t i = 0; i < line.size(); i += 2048) line[i] = u'中';
  std::u16string other = line;
  other.back() = u'z';
  const std::u16string before = line + u"\r\nx\r\n" + line + u"\r\n" + other + u"\r\n";
  const std::u16string distinct = line + u"\r\nx\r\n" + other + u"\r\n";
  line.clear();
  line.shrink_to_fit();
  other.clear();
  other.shrink_to_fit();
  for (const char* kind : {"gbk", "utf8", "utf16le"}) {
    SCOPED_TRACE(kind);
    const auto encode = [kind](const std::u16string& text) {
      if (kind == std::string("gbk")) return testing::Gbk(text);
      if (kind == std::string("utf8")) return TextToUtf8(text);
      return testing::Le(text);
    };
    // Every line ends with CR LF, the last one too, on either path.
    const std::string after = encode(distinct);
    const std::string common_lines = testing::Gbk(distinct);

    OperationRun dedupe{4, {RunDedupe}};
    const std::string path = dedupe.dir.WriteFile("f.txt", encode(before));
    ExpectBounded("dedupe", [&] { EXPECT_EQ(dedupe.Run({path}), RunOutcome::kCompleted); });
    EXPECT_TRUE(TempDir::ReadFile(path) == after);

    OperationRun common{11, {RunCommonLines}};
    const std::string output = common.dir.path() + "common.txt";
    common.settings.SetText("txtIntersectOutput", Utf8ToText(output));
    const std::string source = common.dir.WriteFile("f.txt", encode(before));
    ExpectBounded("common lines", [&] {
      EXPECT_EQ(common.Run({source, source}), RunOutcome::kCompleted);
    });
    EXPECT_TRUE(TempDir::ReadFile(output) == common_lines);
  }
}

// Runs kelvaro-cli with `args`, its output dropped; its peak resident memory
// in MiB, or nothing when KELVARO_CLI is not set or the peak cannot be told.
// A child's peak starts from this process's peak (the memory it shares
// until it becomes the program), so that is reset first.
std::optional<long> CliPeakMib(const std::vector<std::string>& args, int* status) {
  const char* cli = std::getenv("KELVARO_CLI");
  if (cli == nullptr || !ResetPeak()) return std::nullopt;
  std::vector<char*> argv = {const_cast<char*>(cli)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, cli, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  rusage usage{};
  if (wait4(pid, status, 0, &usage) != pid) return std::nullopt;
  return usage.ru_maxrss / 1024;
}

// As whole programs, whose allocator is the one users get: a buffer made per
// piece or per file and filled must not stay resident once freed. 1,600
// pieces of 58 KiB of code page 936 each, split out of one file and merged
// again both ways.
TEST_F(BoundedMemory, ThousandsOfPiecesOrFilesCostNoMoreThanOne) {
  TempDir dir;
  const std::string source = dir.path() + "long.txt";
  {
    std::ofstream file(source, std::ios::binary);
    std::string line;
    for (int i = 0; i < 28; ++i) line += "\xD6\xD0";
    for (int i = 0; i < 1600 * 1024; ++i) file << line << i % 10 << "\r\n";
  }
  const std::string out = dir.path() + "out/";
  std::vector<std::string> by_lines = {"merge", "txtUniteFile=" + dir.path() + "merged.txt",
                                       "TxtUniteBlankLines=0", "--"};
  for (int i = 1; i <= 1600; ++i) by_lines.push_back(out + std::to_string(i) + ".txt");
  std::vector<std::string> converting = by_lines;
  converting.push_back(dir.WriteFile("u.txt", "\xEF\xBB\xBFu"));
  const std::vector<std::vector<std::string>> runs = {
      {"split", "OptSplitMode=0", "txtLines=1024", "txtSplitOutDir=" + out, "OptNewName=2", source},
      by_lines,
      converting,
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.back());
    int status = -1;
    const std::optional<long> peak = CliPeakMib(args, &status);
    if (!peak) GTEST_SKIP() << "KELVARO_CLI is not set, or no peak can be reset here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LE(*peak, kMostRiseMib);
  }
  EXPECT_EQ(TempDir::ReadTree(out).size(), 1600u);
}

}  // namespace
}  // namespace kelvaro
