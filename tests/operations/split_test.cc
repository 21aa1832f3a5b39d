#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/codec.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "operations/settings_values.h"
#include "support/scoped_environment.h"
#include "support/small_disk.h"
#include "support/special_files.h"
#include "support/text_bytes.h"
#include "support/unprivileged.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::FailingSequentialReads;
using testing::FaultyFileSystem;
using testing::FifoWatchdog;
using testing::OperationRun;
using testing::ShownMessage;
using testing::SmallDisk;
using testing::SpecialFile;
using testing::TempDir;

using Pieces = std::map<std::string, std::string>;

// UTF-16 without a mark: the bytes of a piece after the first.
std::string Utf16Le(std::u16string_view text) { return testing::Utf16(text, false); }
std::string Utf16Be(std::u16string_view text) { return testing::Utf16(text, true); }

const std::string kBom = "\xEF\xBB\xBF";
const std::string kLeMark = "\xFF\xFE";
// é in UTF-8, making an ASCII text a Utf8 one.
const std::string kE = "\xC3\xA9";

struct Settings {
  std::u16string lines = u"2";  // txtLines; mode 0 unless pieces is set
  std::u16string pieces = u"";  // txtSplitFilesCount, selects mode 1
  std::u16string header = u"0";
  int rule = 0;
  std::u16string n = u"";  // txtNewName
  int mask_index = 1;
  bool subfolder = false;
};

// A split run in a folder of its own; the pieces go to out.
class Splitting {
 public:
  void Apply(const Settings& s) {
    run.settings.SetChecked(s.pieces.empty() ? "OptSplitMode(0)" : "OptSplitMode(1)", true);
    run.settings.SetText("txtLines", s.lines);
    run.settings.SetText("txtSplitFilesCount", s.pieces);
    run.settings.SetText("txtHeadLines", s.header);
    run.settings.SetText("txtSplitOutDir", Utf8ToText(out));
    run.settings.SetChecked("ChkSplitOutSubFolder", s.subfolder);
    run.settings.SetChecked("OptNewName(" + std::to_string(s.rule) + ")", true);
    run.settings.SetText("txtNewName", s.n);
    run.settings.SetSelectedIndex("CmbNewNameMaskLength", s.mask_index);
  }

  // Splits files named src0.txt, src1.txt... holding `contents`; the pieces.
  Pieces Split(const Settings& s, const std::vector<std::string>& contents) {
    Apply(s);
    EXPECT_EQ(run.Run(run.WriteFiles(contents, "src")), RunOutcome::kCompleted);
    EXPECT_EQ(run.MessageTexts(), (std::vector<std::u16string>{u"处理完成！"}));
    EXPECT_TRUE(run.WorkFolderEmpty());
    EXPECT_FALSE(run.host.busy);
    return TempDir::ReadTree(out);
  }

  OperationRun run{0, {RunSplit}};
  const std::string out = run.dir.path() + "out/";
};

class SplitTest : public ::testing::Test, public Splitting {};

// Bytes in, pieces out, on both paths and for every kind.
TEST(SplitPieces, ByKindAndPath) {
  struct Case {
    const char* name;
    Settings settings;
    std::string in;
    Pieces out;
  } cases[] = {
      {"ansi_header_in_every_piece",
       {.header = u"1"},
       "T\r\n1\r\n2\r\n3\r\n4\r\n5",
       {{"src0-1.txt", "T\r\n1\r\n2\r\n"},
        {"src0-2.txt", "T\r\n3\r\n4\r\n"},
        {"src0-3.txt", "T\r\n5\r\n"}}},
      {"ansi_lf_lines_keep_lf",
       {.lines = u"1"},
       "a\nb\n",
       {{"src0-1.txt", "a\n"}, {"src0-2.txt", "b\n"}}},
      {"utf8_byte_copies_last_ends_as_source",
       {.header = u"1"},
       "T" + kE + "\r\n1\r\n2\n3\r\n4\r\n5",
       {{"src0-1.txt", "T" + kE + "\r\n1\r\n2\n"},
        {"src0-2.txt", "T" + kE + "\r\n3\r\n4\r\n"},
        {"src0-3.txt", "T" + kE + "\r\n5"}}},
      {"ansi_mode1_ten_lines_three_pieces",
       {.pieces = u"3"},
       "0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n",
       {{"src0-1.txt", "0\r\n1\r\n2\r\n3\r\n"},
        {"src0-2.txt", "4\r\n5\r\n6\r\n7\r\n"},
        {"src0-3.txt", "8\r\n9\r\n"}}},
      // (E - H + 1) / pieces = (4 - 1 + 1) / 2: two data lines each.
      {"utf8_mode1_counts_line_ends",
       {.pieces = u"2", .header = u"1"},
       "T\r\n" + kE + "\r\n2\r\n3\r\n4",
       {{"src0-1.txt", "T\r\n" + kE + "\r\n2\r\n"}, {"src0-2.txt", "T\r\n3\r\n4"}}},
      {"utf16le_whole_units_mark_in_first_piece_only",
       {.lines = u"1"},
       kLeMark + Utf16Le(u"a\r\n\u0A0Ab\nc"),
       {{"src0-1.txt", kLeMark + Utf16Le(u"a\r\n")},
        {"src0-2.txt", Utf16Le(u"\u0A0Ab\n")},
        {"src0-3.txt", Utf16Le(u"c")}}},
      {"utf16le_header_repeats_the_mark",
       {.lines = u"1", .header = u"1"},
       kLeMark + Utf16Le(u"T\r\na\r\nb"),
       {{"src0-1.txt", kLeMark + Utf16Le(u"T\r\na\r\n")},
        {"src0-2.txt", kLeMark + Utf16Le(u"T\r\nb")}}},
      {"utf8bom_header_drops_the_mark",
       {.lines = u"1", .header = u"1"},
       kBom + "T\r\na\r\nb",
       {{"src0-1.txt", "T\r\na\r\n"}, {"src0-2.txt", "T\r\nb"}}},
      {"utf8bom_without_header_mark_in_first_piece",
       {.lines = u"1"},
       kBom + "a\r\nb",
       {{"src0-1.txt", kBom + "a\r\n"}, {"src0-2.txt", "b"}}},
      // 上 is U+4E0A: its byte 0A ends no line.
      {"utf16be_cuts_at_line_feed_units_only",
       {.lines = u"1"},
       "\xFE\xFF" + Utf16Be(u"\u4E0A\u4E0A\n\u0A00\nz"),
       {{"src0-1.txt", "\xFE\xFF" + Utf16Be(u"\u4E0A\u4E0A\n")},
        {"src0-2.txt", Utf16Be(u"\u0A00\n")},
        {"src0-3.txt", Utf16Be(u"z")}}},
      {"ansi_shorter_than_header_gives_no_piece", {.header = u"3"}, "T\r\nU\r\n", {}},
      {"ansi_header_only_gives_no_piece", {.header = u"2"}, "T\r\nU", {}},
      {"utf8_shorter_than_header_is_copied_whole",
       {.header = u"3"},
       "T" + kE + "\r\nU\r\n",
       {{"src0-1.txt", "T" + kE + "\r\nU\r\n"}}},
      {"utf8bom_header_only_copied_whole_with_mark",
       {.header = u"1"},
       kBom + "T\r\n",
       {{"src0-1.txt", kBom + "T\r\n"}}},
      {"utf8_fewer_lines_than_a_piece_copied_whole",
       {.lines = u"5", .header = u"1"},
       kBom + "T\r\na\r\nb",
       {{"src0-1.txt", kBom + "T\r\na\r\nb"}}},
      {"utf8_exactly_one_piece_is_a_cut",
       {.lines = u"2", .header = u"1"},
       kBom + "T\r\na\r\nb\r\n",
       {{"src0-1.txt", "T\r\na\r\nb\r\n"}}},
      {"empty_file_is_one_empty_piece", {}, "", {{"src0-1.txt", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Splitting t;
    EXPECT_EQ(t.Split(c.settings, {c.in}), c.out);
  }
}

// The line path copies the lines' bytes; each piece must be what reading
// through a LineReader and writing through a LineWriter, both with the
// source's line end, gives.
TEST(SplitLinePath, EqualsTheLineStream) {
  TempDir scratch;
  for (const std::string& in : testing::AnsiLineCorners()) {
    SCOPED_TRACE(in.substr(0, 20));
    Splitting t;
    const std::string path = t.run.dir.WriteFile("in.txt", in);
    ASSERT_TRUE(testing::IsAnsi(path));
    const LineEnd end = testing::AnsiLineEndOf(in);
    const std::vector<std::u16string> lines =
        testing::LinesThroughLineReader(scratch, in, {.file = end, .written = end});
    Pieces expected;
    for (std::size_t i = 1, k = 1; i < lines.size(); i += 2, ++k) {
      std::vector<std::u16string> piece = {lines[0], lines[i]};
      if (i + 1 < lines.size()) piece.push_back(lines[i + 1]);
      expected["in-" + std::to_string(k) + ".txt"] =
          testing::BytesThroughLineWriter(scratch, piece, end);
    }
    t.Apply({.lines = u"2", .header = u"1"});
    ASSERT_EQ(t.run.Run({path}), RunOutcome::kCompleted);
    EXPECT_EQ(TempDir::ReadTree(t.out), expected);
  }
}

TEST_F(SplitTest, RuleOneNamesFromTheFirstLine) {
  // Line path: the opening data line, cleaned and cut to N, with the source's
  // extension; nothing left falls back to rule 0.
  EXPECT_EQ(Split({.lines = u"1", .header = u"1", .rule = 1, .n = u"2"},
                  {"T\r\na:b*c\r\n *?\r\n\t x y \r\n"}),
            (Pieces{{"ab.txt", "T\r\na:b*c\r\n"},
                    {"src0-2.txt", "T\r\n *?\r\n"},
                    {" x.txt", "T\r\n\t x y \r\n"}}));
}

TEST_F(SplitTest, RuleOneOnTheBytePathRunsOnAndEndsInTxt) {
  // The text after the header, line breaks removed, so a short first line
  // runs on into the next; the name ends in ".txt" whatever the source's.
  Apply({.lines = u"2", .header = u"1", .rule = 1, .n = u"4"});
  const std::string src = run.dir.WriteFile("src.csv", "T\r\n\xE4\xB8\xAD\r\nxyz\r\nq\r\n");
  ASSERT_EQ(run.Run({src}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadTree(out), (Pieces{{"\xE4\xB8\xAD"
                                             "xyz.txt",
                                             "T\r\n\xE4\xB8\xAD\r\nxyz\r\n"},
                                            {"q.txt", "T\r\nq\r\n"}}));
}

TEST_F(SplitTest, RuleOneNameOfBigEndianFileIsDecodedAsSuch) {
  Apply({.lines = u"1", .rule = 1, .n = u"9"});
  const std::string in = "\xFE\xFF" + Utf16Be(u"\u4E2D\u6587\n\u4E0A");
  const std::string src = run.dir.WriteFile("be.txt", in);
  ASSERT_EQ(run.Run({src}), RunOutcome::kCompleted);
  // Without a header the first piece starts the file: its mark is no text.
  EXPECT_EQ(TempDir::ReadTree(out),
            (Pieces{{"\xE4\xB8\xAD\xE6\x96\x87.txt", "\xFE\xFF" + Utf16Be(u"\u4E2D\u6587\n")},
                    {"\xE4\xB8\x8A.txt", Utf16Be(u"\u4E0A")}}));
}

TEST_F(SplitTest, RunningNumbersCountAcrossFiles) {
  const std::vector<std::string> two_files = {"1\r\n2\r\n3\r\n", "4" + kE + "\r\n5\r\n6"};
  EXPECT_EQ(Split({.lines = u"1", .rule = 3, .mask_index = 2}, two_files),
            (Pieces{{"0001.txt", "1\r\n"},
                    {"0002.txt", "2\r\n"},
                    {"0003.txt", "3\r\n"},
                    {"0004.txt", "4" + kE + "\r\n"},
                    {"0005.txt", "5\r\n"},
                    {"0006.txt", "6"}}));
}

TEST_F(SplitTest, RunningNumberWithMoreDigitsThanTheMaskIsUnpadded) {
  EXPECT_EQ(
      Split({.lines = u"1", .rule = 3, .mask_index = 0}, {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n"})
          .count("11.txt"),
      1u);
  std::filesystem::remove_all(out);
  run.host.messages.clear();
  EXPECT_EQ(Split({.lines = u"2", .rule = 2}, {"a\nb\nc\n"}),
            (Pieces{{"1.txt", "a\nb\n"}, {"2.txt", "c\n"}}));
}

TEST_F(SplitTest, SubfoldersAreCreatedComponentByComponent) {
  Apply({.lines = u"5", .subfolder = true});
  run.settings.SetText("txtSplitOutDir", Utf8ToText(out + "deep/er"));
  const std::string a = run.dir.WriteFile("a.txt", "1\r\n");
  const std::string b = run.dir.WriteFile("b.txt", "2\r\n");
  ASSERT_EQ(run.Run({a, b}), RunOutcome::kCompleted);
  // The final separator is written back into the box.
  EXPECT_EQ(run.settings.Text("txtSplitOutDir"), Utf8ToText(out + "deep/er/"));
  EXPECT_EQ(TempDir::ReadTree(out),
            (Pieces{{"deep/er/a/a-1.txt", "1\r\n"}, {"deep/er/b/b-1.txt", "2\r\n"}}));
}

TEST_F(SplitTest, NamesOfSourcesWithoutExtension) {
  // A dot in a folder name is no extension.
  ASSERT_TRUE(std::filesystem::create_directory(run.dir.path() + "x.y"));
  Apply({.lines = u"1"});
  const std::string src = run.dir.WriteFile("x.y/data", "1\r\n2\r\n");
  ASSERT_EQ(run.Run({src}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadTree(out), (Pieces{{"data-1", "1\r\n"}, {"data-2", "2\r\n"}}));
}

TEST_F(SplitTest, ExistingPieceIsReplacedAndVanishedSourceSkipped) {
  std::filesystem::create_directory(out);
  run.dir.WriteFile("out/src0-1.txt", "old old old old");
  EXPECT_EQ(Split({.lines = u"5", .subfolder = false}, {"a\r\n"}),
            (Pieces{{"src0-1.txt", "a\r\n"}}));
  Apply({.lines = u"5", .subfolder = true});
  ASSERT_EQ(run.Run({run.dir.path() + "gone.txt"}), RunOutcome::kMissingFiles);
  EXPECT_FALSE(std::filesystem::exists(out + "gone"));
}

// The quotient of mode 1 is kept in single precision: 2^25 + 1 lines (the
// last without a line end) over 2 is 16777216.5, which single precision
// holds as 16777216, so a third piece takes the last line.
TEST_F(SplitTest, LinesPerPieceFromSinglePrecision) {
  const std::string in = kBom + std::string(1 << 25, '\n') + "x";
  const Pieces pieces = Split({.pieces = u"2"}, {in});
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces.at("src0-1.txt").size(), 3u + (1u << 24));
  EXPECT_EQ(pieces.at("src0-2.txt").size(), 1u << 24);
  EXPECT_EQ(pieces.at("src0-3.txt"), "x");
}

// Each check refuses with its message, focus or picker, in this order, and
// touches no file.
TEST(SplitChecks, RefuseBeforeAnyFileIsTouched) {
  const std::u16string lines_message = u"请输入以多少行作为一个拆分单元？";
  const std::u16string pieces_message = u"请输入每个文件拆分为多少份？";
  struct Case {
    const char* name;
    Settings settings;
    std::u16string folder;
    std::vector<ShownMessage> messages;
    std::string focus;
    std::vector<std::string> pickers;
  } cases[] = {
      {"no_line_count",
       {.lines = u" "},
       u"o",
       {{lines_message, MessageIcon::kInformation}},
       "txtLines",
       {}},
      {"zero_line_count",
       {.lines = u"0"},
       u"",
       {{lines_message, MessageIcon::kInformation}},
       "txtLines",
       {}},
      {"line_count_beyond_32_bits",
       {.lines = u"4294967296"},
       u"o",
       {{std::u16string(kInvalidNumberMessage), MessageIcon::kInformation}},
       "txtLines",
       {}},
      {"no_piece_count",
       {.lines = u"", .pieces = u"  "},
       u"o",
       {{pieces_message, MessageIcon::kInformation}},
       "txtSplitFilesCount",
       {}},
      {"zero_piece_count",
       {.pieces = u"00"},
       u"o",
       {{pieces_message, MessageIcon::kInformation}},
       "txtSplitFilesCount",
       {}},
      {"no_folder",
       {},
       u"  ",
       {{u"请选择分拆后新文件输出目录？", MessageIcon::kQuestion}},
       "",
       {"CmdSplitOutDir"}},
      {"no_name_length",
       {.rule = 1},
       u"o",
       {{u"请输入提取新文件首行的前多少个字符作为文件名？", MessageIcon::kInformation}},
       "",
       {}},
      // The folder's text is longer than 1 character.
      {"name_too_long",
       {.rule = 1, .n = u"249"},
       u"o",
       {{u"分割后新文件名的长度超出Windows系统文件名长度限制！", MessageIcon::kInformation},
        {u"请重新输入！", MessageIcon::kInformation}},
       "txtNewName",
       {}},
      {"header_not_a_number",
       {.header = u"1x"},
       u"o",
       {{std::u16string(kInvalidNumberMessage), MessageIcon::kInformation}},
       "txtHeadLines",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Splitting t;
    t.Apply(c.settings);
    t.run.settings.SetText("txtSplitOutDir",
                           c.folder == u"o" ? Utf8ToText(t.run.dir.path()) + u"o" : c.folder);
    const std::string src = t.run.dir.WriteFile("src.txt", "a\r\nb\r\n");
    EXPECT_EQ(t.run.Run({src}), RunOutcome::kRefused);
    EXPECT_EQ(t.run.host.messages, c.messages);
    EXPECT_EQ(t.run.host.focus, c.focus);
    EXPECT_EQ(t.run.host.pickers, c.pickers);
    EXPECT_EQ(t.run.host.busy_changes, 0);
    EXPECT_FALSE(std::filesystem::exists(t.run.dir.path() + "o"));
  }
}

TEST_F(SplitTest, ChecksWriteBackWhatTheyNormalise) {
  // 249 plus the 2 characters of "o/" exceeds 250.
  Apply({.pieces = u" 2 ", .rule = 1, .n = u"249"});
  run.settings.SetText("txtSplitOutDir", u"o");
  const std::string src = run.dir.WriteFile("src.txt", "a\r\n");
  EXPECT_EQ(run.Run({src}), RunOutcome::kRefused);
  EXPECT_EQ(run.settings.Text("txtSplitFilesCount"), u"2");
  EXPECT_EQ(run.settings.Text("txtSplitOutDir"), u"o/");
  EXPECT_EQ(run.settings.Text("txtNewName"), u"");
}

// A failure stops the run with a message naming the source: the pieces made
// before are complete, no piece is half-written, no work file is left.
TEST_F(SplitTest, FailureLeavesOnlyCompletePieces) {
  Apply({.lines = u"1", .header = u"1"});
  const std::string a = run.dir.WriteFile("a.txt", "T\r\n1\r\n2\r\n");
  const std::string b = run.dir.WriteFile("b.txt", "T\r\n3\r\n4\r\n");
  {
    FailingSequentialReads fs("b.txt");
    EXPECT_EQ(run.Run({a, b}, &fs), RunOutcome::kFailed);
    EXPECT_EQ(TempDir::ReadTree(out),
              (Pieces{{"a-1.txt", "T\r\n1\r\n"}, {"a-2.txt", "T\r\n2\r\n"}}));
  }
  std::filesystem::remove_all(out);
  for (int write = 1; write <= 4; ++write) {
    SCOPED_TRACE(write);
    run.host.messages.clear();
    FaultyFileSystem fs;
    fs.FailWritesFrom(write);
    EXPECT_EQ(run.Run({a}, &fs), RunOutcome::kFailed);
    for (const auto& [name, bytes] : TempDir::ReadTree(out)) {
      EXPECT_EQ(bytes, name == "a-1.txt" ? "T\r\n1\r\n" : "T\r\n2\r\n") << name;
    }
    ASSERT_EQ(run.host.messages.size(), 1u);
    EXPECT_NE(run.host.messages[0].text.find(Utf8ToText(a)), std::u16string::npos);
    EXPECT_TRUE(run.WorkFolderEmpty());
    EXPECT_FALSE(run.host.busy);
  }
}

// A new piece is written once, where it goes, and named only when whole: a
// file saved at its name meanwhile stays as it was saved, the run fails
// naming it, and the pieces before it are complete.
TEST_F(SplitTest, APieceSavedAtItsNameMeanwhileStaysAsSaved) {
  struct SavedMeanwhile final : FaultyFileSystem {
    Status NewUnnamedFile(const std::string& path,
                          std::unique_ptr<WritableFile>* result) override {
      Status s = FaultyFileSystem::NewUnnamedFile(path, result);
      if (path == save_at) std::ofstream(path) << "theirs";
      return s;
    }
    std::string save_at;
  } fs;
  Apply({.lines = u"1"});
  const std::string a = run.dir.WriteFile("a.txt", "1\r\n2\r\n3\r\n");
  fs.save_at = out + "a-2.txt";
  EXPECT_EQ(run.Run({a}, &fs), RunOutcome::kFailed);
  EXPECT_EQ(TempDir::ReadTree(out), (Pieces{{"a-1.txt", "1\r\n"}, {"a-2.txt", "theirs"}}));
  EXPECT_EQ(fs.copies(), 0);
  EXPECT_TRUE(run.WorkFolderEmpty());
  ASSERT_EQ(run.host.messages.size(), 1u);
  EXPECT_NE(run.host.messages[0].text.find(Utf8ToText(fs.save_at)), std::u16string::npos);
}

// A full disk leaves no piece that was not written completely: a piece this
// run made goes, a file that was there before the run stays as it was, and
// the message names the piece. The pieces before it are complete.
TEST(SplitOnAFullDisk, LeavesNoIncompletePiece) {
  struct Case {
    const char* name;
    std::string source;     // cut into pieces of one line after a header line
    bool work_folder_full;  // else the output folder is on the small disk
    std::uint64_t free;
    Pieces before;  // in the output folder before the run
    Pieces after;
    std::string failed;  // the piece the message names
    bool kept;           // its new content is kept in a work file
  };
  const Case cases[] = {
      {"line path, output folder full",
       "T\r\n1\r\n2\r\n3\r\n",
       false,
       8,
       {},
       {{"a-1.txt", "T\r\n1\r\n"}},
       "a-2.txt",
       false},
      {"byte path, output folder full",
       "T\r\n1" + kE + "\r\n2" + kE + "\r\n",
       false,
       10,
       {},
       {{"a-1.txt", "T\r\n1" + kE + "\r\n"}},
       "a-2.txt",
       false},
      {"a file that was there before stays",
       "T\r\n1\r\n2\r\n3\r\n",
       false,
       8,
       {{"a-2.txt", "old"}},
       {{"a-1.txt", "T\r\n1\r\n"}, {"a-2.txt", "old"}},
       "a-2.txt",
       true},
      {"work folder full",
       "T\r\n1\r\n22222222\r\n",
       true,
       10,
       {},
       {{"a-1.txt", "T\r\n1\r\n"}},
       "a-2.txt",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Splitting t;
    t.Apply({.lines = u"1", .header = u"1"});
    const std::string a = t.run.dir.WriteFile("a.txt", c.source);
    std::filesystem::create_directory(t.out);
    for (const auto& [name, bytes] : c.before) t.run.dir.WriteFile("out/" + name, bytes);
    SmallDisk disk(c.free);
    disk.Mount(c.work_folder_full ? t.run.dir.path() + "work/" : t.out);

    EXPECT_EQ(t.run.Run({a}, disk.files()), RunOutcome::kFailed);
    EXPECT_EQ(TempDir::ReadTree(t.out), c.after);
    ASSERT_EQ(t.run.host.messages.size(), 1u);
    const std::u16string& text = t.run.host.messages[0].text;
    EXPECT_TRUE(text.starts_with(u"处理文件失败：" + Utf8ToText(a) + u"\r\n未能写出拆分文件“" +
                                 Utf8ToText(t.out + c.failed) + u"”：写入失败：磁盘空间不足"))
        << TextToUtf8(text);
    EXPECT_EQ(text.find(u"新内容已保存在：") != std::u16string::npos, c.kept) << TextToUtf8(text);
    EXPECT_EQ(t.run.WorkFiles().size(), c.kept ? 1u : 0u);
    EXPECT_FALSE(t.run.host.busy);
  }
}

// The output folder, a folder on the way to it, or a source's subfolder
// that is something else is refused before anything is written, naming it.
TEST(SplitOutputs, AFolderThatIsNoFolderIsRefused) {
  struct Case {
    const char* name;
    std::string folder;  // txtSplitOutDir, under the run's folder
    std::string in_the_way;
    bool subfolder = false;
  };
  const Case cases[] = {
      {"a fifo", "special/fifo", "special/fifo"},
      {"a link to a fifo", "special/link/", "special/link"},
      {"a socket", "special/socket", "special/socket"},
      {"a regular file", "file.txt", "file.txt"},
      {"a fifo on the way", "special/fifo/out/", "special/fifo"},
      {"a fifo named after the source", "special/", "special/fifo", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Splitting t;
    const std::vector<SpecialFile> special =
        testing::MakeSpecialFiles(t.run.dir.path() + "special/");
    t.Apply({.lines = u"1", .subfolder = c.subfolder});
    t.run.settings.SetText("txtSplitOutDir", Utf8ToText(t.run.dir.path() + c.folder));
    const std::string file = t.run.dir.WriteFile("file.txt", "x");
    const std::string src = t.run.dir.WriteFile("fifo.txt", "a\r\nb\r\n");
    FifoWatchdog watchdog(special[0].path);
    EXPECT_EQ(t.run.Run({src}), RunOutcome::kRefused);
    EXPECT_TRUE(watchdog.InTime()) << "the run opened the FIFO";
    EXPECT_EQ(
        t.run.host.messages,
        (std::vector<ShownMessage>{{u"输出文件夹“" + Utf8ToText(t.run.dir.path() + c.in_the_way) +
                                        u"”不是文件夹，请另选一个文件夹。",
                                    MessageIcon::kInformation}}));
    EXPECT_EQ(t.run.host.focus, "txtSplitOutDir");
    EXPECT_EQ(t.run.host.busy_changes, 0);
    for (const SpecialFile& each : special) EXPECT_TRUE(testing::IsStillSpecial(each)) << each.kind;
    EXPECT_EQ(TempDir::ReadFile(file), "x");
  }
  // The device, the same way.
  Splitting t;
  t.Apply({.lines = u"1"});
  t.run.settings.SetText("txtSplitOutDir", u"/dev/null");
  EXPECT_EQ(t.run.Run({t.run.dir.WriteFile("a.txt", "a\r\n")}), RunOutcome::kRefused);
  EXPECT_EQ(t.run.MessageTexts(),
            (std::vector<std::u16string>{u"输出文件夹“/dev/null”不是文件夹，请另选一个文件夹。"}));
}

// A piece whose name is taken by something that is no regular file stops the
// run, unwritten, with the message naming it.
TEST(SplitOutputs, APieceNamedLikeSomethingElseStopsTheRunUnwritten) {
  for (const char* kind : {"fifo", "link", "folder", "socket", "device"}) {
    SCOPED_TRACE(kind);
    Splitting t;
    std::vector<SpecialFile> special = testing::MakeSpecialFiles(t.out);
    std::filesystem::create_symlink("/dev/null", t.out + "device");
    special.push_back({"device", t.out + "device"});
    // Rule 1 names the piece after its first line; the source has no
    // extension, so neither has the piece.
    t.Apply({.lines = u"1", .rule = 1, .n = u"10"});
    const std::string src = t.run.dir.WriteFile("src", std::string(kind) + "\r\n");
    FifoWatchdog watchdog(special[0].path);
    EXPECT_EQ(t.run.Run({src}), RunOutcome::kFailed);
    EXPECT_TRUE(watchdog.InTime()) << "the run opened the FIFO";
    EXPECT_EQ(
        t.run.MessageTexts(),
        (std::vector<std::u16string>{u"处理文件失败：" + Utf8ToText(src) +
                                     u"\r\n未能写出拆分文件“" + Utf8ToText(t.out + kind) +
                                     u"”：不是普通文件\r\n处理已停止，其后的文件未作改动。"}));
    for (const SpecialFile& each : special) EXPECT_TRUE(testing::IsStillSpecial(each)) << each.kind;
    EXPECT_TRUE(t.run.WorkFolderEmpty());
  }
}

// A later piece in the way stops the run before its first piece is written:
// by the piece number of its own source, by a running number that only the
// sources before it settle, or by the text of its first line.
TEST(SplitOutputs, ALaterPieceInTheWayStopsTheRunBeforeAnyIsWritten) {
  struct Case {
    const char* name;
    Settings settings;
    const char* in_the_way;  // under out/
    bool fifo;               // else a folder
    int source;              // of the piece in the way
  };
  const Case cases[] = {
      {"the third piece of the first source", {.lines = u"1"}, "src0-3.txt", true, 0},
      {"a running number of the second source", {.lines = u"1", .rule = 2}, "5.txt", true, 1},
      {"a folder named like a padded number",
       {.lines = u"2", .rule = 3, .mask_index = 0},
       "02.txt",
       false,
       0},
      {"a name from the text of a later piece", {.lines = u"1", .rule = 1, .n = u"9"}, "c.txt",
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Splitting t;
    t.Apply(c.settings);
    std::filesystem::create_directory(t.out);
    const std::string in_the_way = t.out + c.in_the_way;
    if (c.fifo) {
      testing::MakeFifo(in_the_way);
    } else {
      std::filesystem::create_directory(in_the_way);
    }
    const std::vector<std::string> sources =
        t.run.WriteFiles({"a\r\nb\r\nc\r\n", "d\r\ne\r\n"}, "src");
    FifoWatchdog watchdog(in_the_way);
    EXPECT_EQ(t.run.Run(sources), RunOutcome::kFailed);
    EXPECT_TRUE(watchdog.InTime()) << "the run opened the FIFO";
    EXPECT_EQ(t.run.MessageTexts(),
              (std::vector<std::u16string>{
                  u"处理文件失败：" + Utf8ToText(sources[static_cast<std::size_t>(c.source)]) +
                  u"\r\n未能写出拆分文件“" + Utf8ToText(in_the_way) +
                  u"”：不是普通文件\r\n处理已停止，其后的文件未作改动。"}));
    // Nothing but what stood in the way.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(t.out)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{c.in_the_way});
    EXPECT_TRUE(t.run.WorkFolderEmpty());
  }
}

// A later piece this user may not write, the same way. Run as another user
// where the tests run as root, who may write anything.
TEST(SplitOutputs, ALaterPieceThatCannotBeWrittenStopsTheRunBeforeAnyIsWritten) {
  const int status = testing::RunUnprivileged([] {
    Splitting t;
    testing::ScopedEnvironment state("XDG_STATE_HOME", (t.run.dir.path() + "state").c_str());
    t.Apply({.lines = u"1"});
    std::filesystem::create_directory(t.out);
    const std::string locked = t.run.dir.WriteFile("out/src0-2.txt", "old");
    ::chmod(locked.c_str(), 0444);
    const std::vector<std::string> sources = t.run.WriteFiles({"a\r\nb\r\n"}, "src");
    const std::vector<std::u16string> expected = {
        u"处理文件失败：" + Utf8ToText(sources[0]) + u"\r\n未能写出拆分文件“" +
        Utf8ToText(locked) + u"”：打开失败：没有权限\r\n处理已停止，其后的文件未作改动。"};
    if (t.run.Run(sources) != RunOutcome::kFailed) return 1;
    if (t.run.MessageTexts() != expected) return 2;
    if (std::filesystem::exists(t.out + "src0-1.txt")) return 3;
    if (TempDir::ReadFile(locked) != "old" || !t.run.WorkFolderEmpty()) return 4;
    return 0;
  });
  if (status == testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ(status, 0);
}

TEST_F(SplitTest, PieceNeverReplacesItsSource) {
  // Rule 2 in the source's own folder would name the first piece 1.txt.
  Apply({.lines = u"1", .rule = 2});
  run.settings.SetText("txtSplitOutDir", Utf8ToText(run.dir.path()));
  const std::string src = run.dir.WriteFile("1.txt", "a\r\nb\r\n");
  EXPECT_EQ(run.Run({src}), RunOutcome::kFailed);
  EXPECT_EQ(TempDir::ReadFile(src), "a\r\nb\r\n");
}

TEST(SplitCommandLine, WritesPiecesOrRefuses) {
  TempDir folder;
  folder.WriteFile("a.txt", "T\r\n1\r\n2\r\n3\r\n");
  const std::optional<testing::CliResult> done = testing::RunCliIn(
      folder.path(), {"split", "OptSplitMode=0", "txtLines=2", "txtHeadLines=1",
                      "txtSplitOutDir=out", "OptNewName=3", "CmbNewNameMaskLength=0", "a.txt"});
  if (!done) GTEST_SKIP() << "KELVARO_CLI is not set";
  EXPECT_EQ(done->status, 0);
  EXPECT_EQ(TempDir::ReadTree(folder.path() + "out"),
            (Pieces{{"01.txt", "T\r\n1\r\n2\r\n"}, {"02.txt", "T\r\n3\r\n"}}));
  const testing::CliResult refused = *testing::RunCliIn(
      folder.path(), {"split", "OptSplitMode=0", "txtLines=0", "txtSplitOutDir=out", "a.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "请输入以多少行作为一个拆分单元？\n");
}

}  // namespace
}  // namespace kelvaro
