#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "operations/settings_values.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::FailingSequentialReads;
using testing::FaultyFileSystem;
using testing::Le;
using testing::OperationRun;
using testing::ShownMessage;
using testing::TempDir;

const std::string kBom = "\xEF\xBB\xBF";
// 中: UTF-8 E4 B8 AD, code page 936 D6 D0, UTF-16 4E2D.
const std::string kZhongUtf8 = "\xE4\xB8\xAD";
const std::string kZhongGbk = "\xD6\xD0";

// A merge in a folder of its own, into `output`.
class Merging {
 public:
  // The blank-lines box holds "0", as at the window's first start.
  Merging() {
    run.settings.SetText("txtUniteFile", Utf8ToText(output));
    run.settings.SetText("TxtUniteBlankLines", u"0");
  }

  OperationRun run{1, {RunMerge}};
  const std::string output = run.dir.path() + "merged.txt";
};

class MergeTest : public ::testing::Test, public Merging {};

// Files in, merged bytes out. All Ansi: line by line, exactly B blank lines
// after each file. Otherwise UTF-8 with its mark, each text unchanged and
// followed by B + 1 line breaks.
TEST(MergeOutput, ByPath) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::u16string blank_lines;
    std::string out;
  } cases[] = {
      {"ansi_no_blank_lines", {"a\r\nb", "c\nd\n"}, u"0", "a\r\nb\r\nc\r\nd\r\n"},
      {"ansi_one_blank_line_after_each", {"a\r\nb", "c\r\n"}, u"1", "a\r\nb\r\n\r\nc\r\n\r\n"},
      {"ansi_then_utf16le_converted_each_from_its_own",
       {kZhongGbk + "\r\nx", Le(u"\u4E2D\r\ny\r\n")},
       u"1",
       kBom + kZhongUtf8 + "\r\nx\r\n\r\n" + kZhongUtf8 + "\r\ny\r\n\r\n\r\n"},
      {"utf8_one_non_ascii_character_complete", {kZhongUtf8}, u"0", kBom + kZhongUtf8 + "\r\n"},
      {"stream_path_breaks_take_the_first_files_lf",
       {kZhongUtf8 + "\na", "b\n"},
       u"0",
       kBom + kZhongUtf8 + "\na\nb\n\n"},
      {"utf8bom_mark_written_once", {kBom + "a", kBom + "b"}, u"0", kBom + "a\r\nb\r\n"},
      {"utf16be_converted_as_big_endian",
       {Be(u"\u4E2D"), "q"},
       u"0",
       kBom + kZhongUtf8 + "\r\nq\r\n"},
      {"empty_file_takes_the_stream_path", {"a", ""}, u"0", kBom + "a\r\n\r\n"},
      {"surrogate_pair_converted_whole", {Le(u"\U0001F600")}, u"0", kBom + "\xF0\x9F\x98\x80\r\n"},
      {"byte_code_page_936_lacks_becomes_replacement_character",
       {Le(u"w"), kZhongGbk + "\x81!"},
       u"0",
       kBom + "w\r\n" + kZhongUtf8 + "\xEF\xBF\xBD!\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Merging m;
    m.run.settings.SetText("TxtUniteBlankLines", c.blank_lines);
    const std::vector<std::string> paths = m.run.WriteFiles(c.files);
    EXPECT_EQ(m.run.Run(paths), RunOutcome::kCompleted);
    EXPECT_EQ(TempDir::ReadFile(m.output), c.out);
    for (std::size_t i = 0; i < paths.size(); ++i)
      EXPECT_EQ(TempDir::ReadFile(paths[i]), c.files[i]);
    EXPECT_EQ(m.run.MessageTexts(), (std::vector<std::u16string>{u"处理完成！"}));
    EXPECT_TRUE(m.run.WorkFolderEmpty());
    EXPECT_FALSE(m.run.host.busy);
  }
}

// The line path copies the lines' bytes; it must give what reading through a
// LineReader and writing through a LineWriter gives, the lines of each file
// cut by its own line end and written with the first file's. A CR before an
// LF is text only where both files are LF files.
TEST_F(MergeTest, LinePathEqualsTheLineStream) {
  TempDir scratch;
  for (const LineEnd merged : {LineEnd::kLf, LineEnd::kCrLf}) {
    SCOPED_TRACE(std::string(LineEndName(merged)));
    // The first file decides.
    std::vector<std::string> corners = {merged == LineEnd::kLf ? "first\n" : "first\r\n"};
    for (std::string& corner : testing::AnsiLineCorners()) corners.push_back(std::move(corner));
    const std::vector<std::string> paths = run.WriteFiles(corners);
    std::vector<std::u16string> lines;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      ASSERT_TRUE(testing::IsAnsi(paths[i])) << i;
      const LineEnd end = testing::AnsiLineEndOf(corners[i]);
      const LineEnds ends = {.file = end, .written = end == LineEnd::kLf ? merged : LineEnd::kCrLf};
      for (std::u16string& line : testing::LinesThroughLineReader(scratch, corners[i], ends)) {
        lines.push_back(std::move(line));
      }
      lines.push_back(u"");  // the one blank line
    }
    run.settings.SetText("TxtUniteBlankLines", u"1");
    ASSERT_EQ(run.Run(paths), RunOutcome::kCompleted);
    EXPECT_EQ(TempDir::ReadFile(output), testing::BytesThroughLineWriter(scratch, lines, merged));
  }
}

TEST_F(MergeTest, ListedNamesAreResolvedAndVanishedFilesLeaveNoTrace) {
  // A vanished file does not turn an all-Ansi merge into a UTF-8 one.
  std::vector<std::string> paths = run.WriteFiles({"a", "b"});
  paths.insert(paths.begin() + 1, run.dir.path() + "gone.txt");
  run.dir.WriteFile("solo.txt", "s");
  paths.push_back(run.dir.path() + "sol?.txt");
  run.settings.SetText("TxtUniteBlankLines", u"0");
  EXPECT_EQ(run.Run(paths), RunOutcome::kMissingFiles);
  EXPECT_EQ(TempDir::ReadFile(output), "a\r\nb\r\ns\r\n");
  EXPECT_EQ(run.host.messages,
            OperationRun::CompletedLeaving({{run.dir.path() + "gone.txt", u"文件不存在"}}));
}

// A file above 200 MiB is appended as its raw bytes, mark and all, and the
// files after it are converted again. The big file is mostly a hole, so it is
// made and read quickly.
TEST_F(MergeTest, FileAboveTheLimitIsAppendedRaw) {
  constexpr std::uint64_t kBig = 209715201;
  const std::string head =
      "\xFF\xFE"
      "a\0\r\0\n\0"s;
  const std::string big = run.dir.WriteFile("big.txt", head);
  ASSERT_EQ(::truncate(big.c_str(), kBig), 0);
  const std::vector<std::string> small = run.WriteFiles({kZhongGbk, Le(u"z")});
  run.settings.SetText("TxtUniteBlankLines", u"1");
  ASSERT_EQ(run.Run({big, small[0], small[1]}), RunOutcome::kCompleted);

  std::uint64_t size = 0;
  FileSystem* fs = FileSystem::Default();
  ASSERT_TRUE(fs->GetFileSize(output, &size).ok());
  const std::string tail = "\r\n\r\n" + kZhongUtf8 + "\r\n\r\nz\r\n\r\n";
  EXPECT_EQ(size, kBig + tail.size());
  // The raw file came first, so the merged file has no UTF-8 mark.
  std::string bytes;
  ASSERT_TRUE(fs->ReadAt(output, 0, head.size() + 16, &bytes).ok());
  EXPECT_EQ(bytes, head + std::string(16, '\0'));
  ASSERT_TRUE(fs->ReadAt(output, kBig - 16, 16 + tail.size(), &bytes).ok());
  EXPECT_EQ(bytes, std::string(16, '\0') + tail);
  EXPECT_TRUE(run.WorkFolderEmpty());
}

TEST_F(MergeTest, ExistingOutputIsReplaced) {
  run.dir.WriteFile("merged.txt", "old content that is longer");
  EXPECT_EQ(run.Run(run.WriteFiles({"a"})), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(output), "a\r\n");
}

TEST(MergeChecks, RefuseBeforeAnyFileIsTouched) {
  struct Case {
    const char* name;
    std::u16string output;  // "=" + a listed name: that file, "@": a link to in0.txt
    std::u16string blank_lines;
    std::vector<ShownMessage> messages;
    std::string focus;
    std::vector<std::string> pickers;
  } cases[] = {
      {"no_output",
       u"  ",
       u"0",
       {{u"请输入合并后的新文件名称？", MessageIcon::kQuestion}},
       "",
       {"CmdUniteOutFile"}},
      {"blank_lines_beyond_32_bits",
       u"out.txt",
       u"99999999999",
       {{std::u16string(kInvalidNumberMessage), MessageIcon::kInformation}},
       "TxtUniteBlankLines",
       {}},
      {"blank_lines_empty",
       u"out.txt",
       u"",
       {{std::u16string(kInvalidNumberMessage), MessageIcon::kInformation}},
       "TxtUniteBlankLines",
       {}},
      {"blank_lines_only_spaces",
       u"out.txt",
       u"   ",
       {{std::u16string(kInvalidNumberMessage), MessageIcon::kInformation}},
       "TxtUniteBlankLines",
       {}},
      {"blank_lines_negative",
       u"out.txt",
       u"-1",
       {{std::u16string(kInvalidNumberMessage), MessageIcon::kInformation}},
       "TxtUniteBlankLines",
       {}},
      {"output_is_listed", u"=in1.txt", u"0", {}, "txtUniteFile", {}},
      {"output_is_listed_by_another_spelling", u"=./in1.txt", u"0", {}, "txtUniteFile", {}},
      {"output_is_a_link_to_a_listed_file", u"@", u"0", {}, "txtUniteFile", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Merging m;
    const std::vector<std::string> paths = m.run.WriteFiles({"a\r\n", "b\r\n"});
    std::u16string output = c.output;
    std::vector<ShownMessage> messages = c.messages;
    if (output.starts_with(u"=")) {
      output = Utf8ToText(m.run.dir.path()) + output.substr(1);
    } else if (output == u"@") {
      output = Utf8ToText(m.run.dir.path() + "link.txt");
      ASSERT_EQ(::symlink(paths[0].c_str(), (m.run.dir.path() + "link.txt").c_str()), 0);
    } else if (output == u"out.txt") {
      output = Utf8ToText(m.run.dir.path()) + output;
    }
    if (messages.empty()) {
      const std::string& listed = c.output == u"@" ? paths[0] : paths[1];
      messages = {{u"合并后的新文件不能是待合并的文件：\r\n" + Utf8ToText(listed),
                   MessageIcon::kInformation}};
    }
    m.run.settings.SetText("txtUniteFile", output);
    m.run.settings.SetText("TxtUniteBlankLines", c.blank_lines);
    EXPECT_EQ(m.run.Run(paths), RunOutcome::kRefused);
    EXPECT_EQ(m.run.host.messages, messages);
    EXPECT_EQ(m.run.host.focus, c.focus);
    EXPECT_EQ(m.run.host.pickers, c.pickers);
    EXPECT_EQ(m.run.host.busy_changes, 0);
    EXPECT_EQ(TempDir::ReadFile(paths[0]), "a\r\n");
    EXPECT_EQ(TempDir::ReadFile(paths[1]), "b\r\n");
    EXPECT_FALSE(std::filesystem::exists(m.run.dir.path() + "out.txt"));
  }
}

TEST_F(MergeTest, OutputNamingAListedFileThatDoesNotExistYetIsRefused) {
  const std::vector<std::string> paths = {run.WriteFiles({"a"})[0], run.dir.path() + "merged.txt"};
  EXPECT_EQ(run.Run(paths), RunOutcome::kRefused);
  EXPECT_FALSE(std::filesystem::exists(output));
}

// A failure stops the run with a message naming the file; the output keeps
// its old content, and only a failed copy keeps the complete merge in a work
// file, named in the message.
TEST_F(MergeTest, FailureLeavesTheOldOutput) {
  const std::vector<std::string> ansi = run.WriteFiles({"a\r\n", "b\r\n"});
  const std::string utf16 = run.dir.WriteFile("w.txt", Le(u"w"));
  run.dir.WriteFile("merged.txt", "old\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::unique_ptr<FaultyFileSystem> fs;
    std::string named;
    bool work_file_kept;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"line_path_read", ansi, std::make_unique<FailingSequentialReads>("in1"), ansi[1], false});
  cases.push_back({"stream_path_read",
                   {utf16, ansi[1]},
                   std::make_unique<FailingSequentialReads>("in1"),
                   ansi[1],
                   false});
  cases.push_back({"write", {utf16, ansi[1]}, std::make_unique<FaultyFileSystem>(), output, false});
  cases.back().fs->FailWritesFrom(1);
  cases.push_back({"copy", ansi, std::make_unique<FaultyFileSystem>(), output, true});
  cases.back().fs->FailCopy(true);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.host.messages.clear();
    EXPECT_EQ(run.Run(c.files, c.fs.get()), RunOutcome::kFailed);
    EXPECT_EQ(TempDir::ReadFile(output), "old\r\n");
    ASSERT_EQ(run.host.messages.size(), 1u);
    EXPECT_NE(run.host.messages[0].text.find(Utf8ToText(c.named)), std::u16string::npos);
    EXPECT_FALSE(run.host.busy);
    const std::vector<std::string> left = run.WorkFiles();
    ASSERT_EQ(left.size(), c.work_file_kept ? 1u : 0u);
    if (c.work_file_kept) {
      EXPECT_EQ(TempDir::ReadFile(left[0]), "a\r\nb\r\n");
      std::filesystem::remove(left[0]);
    }
  }
}

// A new output is written once, where it goes, and has its name only once it
// is whole: a failed or stopped run leaves nothing at its path and nothing
// else in its folder, and a file saved at that path meanwhile stays as it
// was saved.
TEST(MergeNewOutput, HasItsNameOnlyWhenWhole) {
  // Saves "theirs" at `save_at`, when set, as the second source is opened.
  struct SavedMeanwhile final : FaultyFileSystem {
    Status NewSequentialFile(const std::string& path,
                             std::unique_ptr<SequentialFile>* result) override {
      if (!save_at.empty() && path.ends_with("in1.txt")) std::ofstream(save_at) << "theirs";
      return FaultyFileSystem::NewSequentialFile(path, result);
    }
    std::string save_at;
  };
  enum class Fault { kNone, kRead, kWrite, kStop, kSavedMeanwhile };
  struct Case {
    const char* name;
    std::vector<std::string> files;
    Fault fault;
    RunOutcome outcome;
    std::string out;  // empty: nothing at the output
  } cases[] = {
      {"line_path", {"a\r\n", "b"}, Fault::kNone, RunOutcome::kCompleted, "a\r\nb\r\n"},
      {"stream_path", {Le(u"w"), "b"}, Fault::kNone, RunOutcome::kCompleted, kBom + "w\r\nb\r\n"},
      {"line_path_read", {"a\r\n", "b\r\n"}, Fault::kRead, RunOutcome::kFailed, ""},
      {"stream_path_read", {Le(u"w"), "b\r\n"}, Fault::kRead, RunOutcome::kFailed, ""},
      {"line_path_write", {"a\r\n", "b\r\n"}, Fault::kWrite, RunOutcome::kFailed, ""},
      {"stream_path_write", {Le(u"w"), "b\r\n"}, Fault::kWrite, RunOutcome::kFailed, ""},
      {"line_path_stopped", {"a\r\n", "b\r\n"}, Fault::kStop, RunOutcome::kStopped, ""},
      {"stream_path_stopped", {Le(u"w"), "b\r\n"}, Fault::kStop, RunOutcome::kStopped, ""},
      {"line_path_saved_meanwhile",
       {"a\r\n", "b\r\n"},
       Fault::kSavedMeanwhile,
       RunOutcome::kFailed,
       "theirs"},
      {"stream_path_saved_meanwhile",
       {Le(u"w"), "b\r\n"},
       Fault::kSavedMeanwhile,
       RunOutcome::kFailed,
       "theirs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Merging m;
    const std::vector<std::string> paths = m.run.WriteFiles(c.files);
    SavedMeanwhile fs;
    if (c.fault == Fault::kRead) fs.FailReadOf("in1");
    if (c.fault == Fault::kWrite) fs.FailWritesFrom(1);
    if (c.fault == Fault::kStop) m.run.host.stop_before_file = 1;
    if (c.fault == Fault::kSavedMeanwhile) fs.save_at = m.output;
    EXPECT_EQ(m.run.Run(paths, &fs), c.outcome);
    if (c.out.empty()) {
      EXPECT_FALSE(std::filesystem::exists(m.output));
    } else {
      EXPECT_EQ(TempDir::ReadFile(m.output), c.out);
    }
    // Nothing was written through the work folder, and nothing is left
    // beside the output.
    EXPECT_TRUE(m.run.WorkFolderEmpty());
    EXPECT_EQ(fs.copies(), 0);
    std::size_t in_folder = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m.run.dir.path())) {
      in_folder += entry.is_regular_file();
    }
    EXPECT_EQ(in_folder, paths.size() + (c.out.empty() ? 0 : 1));
    if (c.outcome == RunOutcome::kFailed) {
      ASSERT_EQ(m.run.host.messages.size(), 1u);
      const std::string named = c.fault == Fault::kRead ? paths[1] : m.output;
      EXPECT_NE(m.run.host.messages[0].text.find(Utf8ToText(named)), std::u16string::npos);
    }
  }
}

TEST_F(MergeTest, AnOutputThatIsNoRegularFileIsRefused) {
  const std::vector<std::string> files = run.WriteFiles({"a\r\n", "b\r\n"});
  run.ExpectSpecialOutputsRefused("txtUniteFile", files);
}

// kelvaro-cli runs the merge as a script would: 0 when done, 1 when refused,
// 3 when a file could not be written (the message names it).
TEST(MergeCommandLine, ExitStatusesAndOutput) {
  TempDir folder;
  folder.WriteFile("a.txt", "a");
  folder.WriteFile("b.txt", "b\r\n");
  std::optional<testing::CliResult> done = testing::RunCliIn(
      folder.path(),
      {"merge", "txtUniteFile=m.txt", "TxtUniteBlankLines=1", "--", "a.txt", "b.txt"});
  if (!done) GTEST_SKIP() << "KELVARO_CLI is not set";
  EXPECT_EQ(done->status, 0);
  EXPECT_EQ(done->out, "处理完成！\n");
  EXPECT_EQ(TempDir::ReadFile(folder.path() + "m.txt"), "a\r\n\r\nb\r\n\r\n");

  const testing::CliResult refused = *testing::RunCliIn(folder.path(), {"merge", "a.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "请输入合并后的新文件名称？\n");

  const testing::CliResult failed =
      *testing::RunCliIn(folder.path(), {"merge", "txtUniteFile=no/m.txt", "a.txt"});
  EXPECT_EQ(failed.status, 3);
  EXPECT_NE(failed.out.find("no/m.txt"), std::string::npos);

  // A FIFO as the output: refused at once, where opening it would wait for a
  // reader for ever.
  testing::MakeFifo(folder.path() + "f");
  testing::FifoWatchdog watchdog(folder.path() + "f");
  const testing::CliResult fifo =
      *testing::RunCliIn(folder.path(), {"merge", "txtUniteFile=f", "--", "a.txt"});
  EXPECT_TRUE(watchdog.InTime()) << "the merge opened the FIFO";
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.out, "输出文件“f”不是普通文件，请另选一个文件。\n");
}

}  // namespace
}  // namespace kelvaro
