// The line ends of the files that split and merge make: split's pieces take
// their source's, the merged file the first text file's, and both give CR LF
// where the user asked for it everywhere. Each case is run over a file of
// every kind, in memory and again with a small budget and blocks of a few
// bytes (so that a CR and its LF fall into different reads), and the bytes are
// compared with texts written out by hand.

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/stream_block.h"
#include "operations/line_end_table.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "support/small_budget.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::EncodedFile;
using testing::KindName;
using testing::kTextKinds;
using testing::OperationRun;
using testing::SmallBudget;
using testing::TempDir;

const std::string kBom = "\xEF\xBB\xBF";

// The run's memory budget and blocks: as usual, or a budget of one byte
// (every set of lines goes to disk) and blocks of four bytes.
class Spilled {
 public:
  explicit Spilled(bool small) {
    if (!small) return;
    budget_.emplace(1);
    SetStreamBlockBytesForTesting(4);
  }
  ~Spilled() { SetStreamBlockBytesForTesting(0); }
  Spilled(const Spilled&) = delete;
  Spilled& operator=(const Spilled&) = delete;

 private:
  std::optional<SmallBudget> budget_;
};

bool IsUtf16(TextEncodingKind kind) {
  return kind == TextEncodingKind::Utf16Le || kind == TextEncodingKind::Utf16Be;
}

// --- split ---

struct SplitCase {
  const char* name;
  std::u16string before;
  // txtLines, or txtSplitFilesCount when `pieces` is set; txtHeadLines.
  std::u16string lines = u"2";
  std::u16string pieces = u"";
  std::u16string header = u"0";
  // The pieces' texts in order, as an Ansi file is split line by line.
  std::vector<std::u16string> after_lines;
  // As the other kinds are cut into byte ranges, when that differs.
  std::optional<std::vector<std::u16string>> after_bytes = std::nullopt;
  bool crlf_everywhere = false;
};

// A byte range holds the source's mark only where the source's bytes put it:
// in the first piece, or in every piece of a UTF-16 file whose header (which
// starts with the mark) is repeated. A UTF-8 header is repeated without it.
std::string PieceBytes(TextEncodingKind kind, std::u16string_view text, bool first, bool header) {
  std::string bytes = EncodedFile(kind, text);
  const bool marked = kind == TextEncodingKind::Utf8Bom || IsUtf16(kind);
  const bool keeps_mark = IsUtf16(kind) ? first || header : first && !header;
  if (marked && !keeps_mark) bytes.erase(0, kind == TextEncodingKind::Utf8Bom ? 3 : 2);
  return bytes;
}

std::map<std::string, std::string> ExpectedPieces(const SplitCase& c, TextEncodingKind kind) {
  const std::vector<std::u16string>& texts =
      kind != TextEncodingKind::Ansi && c.after_bytes ? *c.after_bytes : c.after_lines;
  std::map<std::string, std::string> pieces;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    pieces["src-" + std::to_string(i + 1) + ".txt"] =
        kind == TextEncodingKind::Ansi ? EncodedFile(kind, texts[i])
                                       : PieceBytes(kind, texts[i], i == 0, c.header != u"0");
  }
  return pieces;
}

TEST(SplitLineEnds, PiecesTakeTheSourcesLineEnd) {
  const SplitCase cases[] = {
      {.name = "crlf_final_line_end",
       .before = u"甲\r\n乙\r\n丙\r\n",
       .after_lines = {u"甲\r\n乙\r\n", u"丙\r\n"}},
      // The line path ends every line it writes, as it always did.
      {.name = "crlf_no_final_line_end",
       .before = u"甲\r\n乙\r\n丙",
       .after_lines = {u"甲\r\n乙\r\n", u"丙\r\n"},
       .after_bytes = {{u"甲\r\n乙\r\n", u"丙"}}},
      {.name = "lf_final_line_end",
       .before = u"甲\n乙\n丙\n",
       .after_lines = {u"甲\n乙\n", u"丙\n"}},
      {.name = "lf_no_final_line_end",
       .before = u"甲\n乙\n丙",
       .after_lines = {u"甲\n乙\n", u"丙\n"},
       .after_bytes = {{u"甲\n乙\n", u"丙"}}},
      // The CR of an LF file is text: both paths give its bytes back.
      {.name = "lf_file_with_a_cr_lf_line",
       .before = u"甲\n乙\r\n丙\n",
       .after_lines = {u"甲\n乙\r\n", u"丙\n"}},
      // A CR LF file's lone LF ends a line too; only lines are rewritten.
      {.name = "crlf_file_with_a_lone_lf",
       .before = u"甲\r\n乙\n丙\r\n",
       .after_lines = {u"甲\r\n乙\r\n", u"丙\r\n"},
       .after_bytes = {{u"甲\r\n乙\n", u"丙\r\n"}}},
      {.name = "lf_header_repeated_with_lf",
       .before = u"表头\n甲\n乙",
       .lines = u"1",
       .header = u"1",
       .after_lines = {u"表头\n甲\n", u"表头\n乙\n"},
       .after_bytes = {{u"表头\n甲\n", u"表头\n乙"}}},
      // Four lines in two pieces: the empty text after the last LF is no
      // fifth line to share out.
      {.name = "lf_piece_count_final_line_end",
       .before = u"甲\n乙\n丙\n丁\n",
       .pieces = u"2",
       .after_lines = {u"甲\n乙\n", u"丙\n丁\n"}},
      {.name = "crlf_piece_count_final_line_end",
       .before = u"甲\r\n乙\r\n丙\r\n丁\r\n",
       .pieces = u"2",
       .after_lines = {u"甲\r\n乙\r\n", u"丙\r\n丁\r\n"}},
      {.name = "lf_piece_count_header",
       .before = u"表头\n甲\n乙\n丙",
       .pieces = u"2",
       .header = u"1",
       .after_lines = {u"表头\n甲\n乙\n", u"表头\n丙\n"},
       .after_bytes = {{u"表头\n甲\n乙\n", u"表头\n丙"}}},
      // A CR before an LF goes with the line end: no CR CR LF.
      {.name = "crlf_everywhere_lf_file",
       .before = u"甲\n乙\r\n丙\n",
       .after_lines = {u"甲\r\n乙\r\n", u"丙\r\n"},
       .crlf_everywhere = true},
      {.name = "crlf_everywhere_lf_header_no_final_line_end",
       .before = u"表头\n甲\n乙",
       .lines = u"1",
       .header = u"1",
       .after_lines = {u"表头\r\n甲\r\n", u"表头\r\n乙\r\n"},
       .after_bytes = {{u"表头\r\n甲\r\n", u"表头\r\n乙"}},
       .crlf_everywhere = true},
      // A CR LF file is cut and copied as it always was.
      {.name = "crlf_everywhere_crlf_file_with_a_lone_lf",
       .before = u"甲\r\n乙\n丙",
       .after_lines = {u"甲\r\n乙\r\n", u"丙\r\n"},
       .after_bytes = {{u"甲\r\n乙\n", u"丙"}},
       .crlf_everywhere = true},
  };
  for (const bool spilled : {false, true}) {
    for (const TextEncodingKind kind : kTextKinds) {
      for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + KindName(kind) + (spilled ? " spilled" : ""));
        Spilled blocks(spilled);
        OperationRun run{0, {RunSplit}};
        run.host.crlf_everywhere = c.crlf_everywhere;
        run.settings.SetChecked(c.pieces.empty() ? "OptSplitMode(0)" : "OptSplitMode(1)", true);
        run.settings.SetText("txtLines", c.lines);
        run.settings.SetText("txtSplitFilesCount", c.pieces);
        run.settings.SetText("txtHeadLines", c.header);
        const std::string out = run.dir.path() + "out/";
        run.settings.SetText("txtSplitOutDir", Utf8ToText(out));
        run.settings.SetChecked("OptNewName(0)", true);
        const std::string before = EncodedFile(kind, c.before);
        const std::string source = run.dir.WriteFile("src.txt", before);
        ASSERT_EQ(run.Run({source}), RunOutcome::kCompleted);
        EXPECT_EQ(TempDir::ReadTree(out), ExpectedPieces(c, kind));
        EXPECT_EQ(TempDir::ReadFile(source), before);
      }
    }
  }
}

// A file too short to be cut is copied whole; asked for CR LF everywhere,
// an LF file's copy gets it too, mark and all kept.
TEST(SplitLineEnds, AWholeCopyOfAnLfFileGetsCrLfEverywhere) {
  for (const TextEncodingKind kind : kTextKinds) {
    if (kind == TextEncodingKind::Ansi) continue;  // cut by lines: no whole copy
    SCOPED_TRACE(KindName(kind));
    OperationRun run{0, {RunSplit}};
    run.host.crlf_everywhere = true;
    run.settings.SetChecked("OptSplitMode(0)", true);
    run.settings.SetText("txtLines", u"5");
    run.settings.SetText("txtHeadLines", u"0");
    const std::string out = run.dir.path() + "out/";
    run.settings.SetText("txtSplitOutDir", Utf8ToText(out));
    run.settings.SetChecked("OptNewName(0)", true);
    const std::string source = run.dir.WriteFile("src.txt", EncodedFile(kind, u"甲\n乙\r\n丙"));
    ASSERT_EQ(run.Run({source}), RunOutcome::kCompleted);
    EXPECT_EQ(
        TempDir::ReadTree(out),
        (std::map<std::string, std::string>{{"src-1.txt", EncodedFile(kind, u"甲\r\n乙\r\n丙")}}));
  }
}

// --- merge ---

struct MergeCase {
  const char* name;
  std::vector<std::u16string> files;
  std::u16string blank_lines;
  // The merged text when every file is Ansi: line by line, B blank lines.
  std::u16string after_lines;
  // The merged text otherwise, UTF-8 with its mark: each text as it is, and
  // B + 1 line breaks.
  std::u16string after_text;
  bool crlf_everywhere = false;
};

std::string Merge(OperationRun& run, const std::vector<std::string>& contents,
                  std::u16string_view blank_lines, bool crlf_everywhere) {
  run.host = testing::FakeHost();
  run.host.crlf_everywhere = crlf_everywhere;
  const std::string output = run.dir.path() + "merged.txt";
  run.settings.SetText("txtUniteFile", Utf8ToText(output));
  run.settings.SetText("TxtUniteBlankLines", std::u16string(blank_lines));
  const std::vector<std::string> paths = run.WriteFiles(contents);
  EXPECT_EQ(run.Run(paths), RunOutcome::kCompleted);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(TempDir::ReadFile(paths[i]), contents[i]);
  }
  return TempDir::ReadFile(output);
}

TEST(MergeLineEnds, TheMergedFileTakesTheFirstFilesLineEnd) {
  const MergeCase cases[] = {
      {.name = "crlf_final_line_ends",
       .files = {u"甲\r\n", u"乙\r\n"},
       .blank_lines = u"1",
       .after_lines = u"甲\r\n\r\n乙\r\n\r\n",
       .after_text = u"甲\r\n\r\n\r\n乙\r\n\r\n\r\n"},
      {.name = "crlf_no_final_line_end",
       .files = {u"甲\r\n乙", u"丙"},
       .blank_lines = u"0",
       .after_lines = u"甲\r\n乙\r\n丙\r\n",
       .after_text = u"甲\r\n乙\r\n丙\r\n"},
      {.name = "lf_final_line_ends",
       .files = {u"甲\n", u"乙\n"},
       .blank_lines = u"1",
       .after_lines = u"甲\n\n乙\n\n",
       .after_text = u"甲\n\n\n乙\n\n\n"},
      {.name = "lf_no_final_line_end",
       .files = {u"甲\n乙", u"丙"},
       .blank_lines = u"0",
       .after_lines = u"甲\n乙\n丙\n",
       .after_text = u"甲\n乙\n丙\n"},
      // The CR of an LF file is text, merged into an LF file.
      {.name = "lf_file_with_a_cr_lf_line",
       .files = {u"甲\n乙\r\n", u"丙\n"},
       .blank_lines = u"0",
       .after_lines = u"甲\n乙\r\n丙\n",
       .after_text = u"甲\n乙\r\n\n丙\n\n"},
      {.name = "crlf_file_with_a_lone_lf",
       .files = {u"甲\r\n乙\n", u"丙\n"},
       .blank_lines = u"0",
       .after_lines = u"甲\r\n乙\r\n丙\r\n",
       .after_text = u"甲\r\n乙\n\r\n丙\n\r\n"},
      // A later file's lines come in with the merged file's line end, its
      // text as it is.
      {.name = "lf_then_crlf",
       .files = {u"甲\n", u"乙\r\n丙\r\n"},
       .blank_lines = u"1",
       .after_lines = u"甲\n\n乙\n丙\n\n",
       .after_text = u"甲\n\n\n乙\r\n丙\r\n\n\n"},
      {.name = "crlf_then_lf",
       .files = {u"甲\r\n", u"乙\n丙\r\n"},
       .blank_lines = u"1",
       .after_lines = u"甲\r\n\r\n乙\r\n丙\r\n\r\n",
       .after_text = u"甲\r\n\r\n\r\n乙\n丙\r\n\r\n\r\n"},
      // A first file without a line end is a CR LF file.
      {.name = "first_without_a_line_end_then_lf",
       .files = {u"甲", u"乙\n"},
       .blank_lines = u"0",
       .after_lines = u"甲\r\n乙\r\n",
       .after_text = u"甲\r\n乙\n\r\n"},
      {.name = "crlf_everywhere_lf_files",
       .files = {u"甲\n乙\r\n", u"丙\n丁"},
       .blank_lines = u"1",
       .after_lines = u"甲\r\n乙\r\n\r\n丙\r\n丁\r\n\r\n",
       .after_text = u"甲\r\n乙\r\n\r\n\r\n丙\r\n丁\r\n\r\n",
       .crlf_everywhere = true},
      // A CR LF file's text keeps its lone LF, as it always did.
      {.name = "crlf_everywhere_crlf_file_with_a_lone_lf",
       .files = {u"甲\r\n乙\n", u"丙"},
       .blank_lines = u"0",
       .after_lines = u"甲\r\n乙\r\n丙\r\n",
       .after_text = u"甲\r\n乙\n\r\n丙\r\n",
       .crlf_everywhere = true},
  };
  for (const bool spilled : {false, true}) {
    for (const TextEncodingKind kind : kTextKinds) {
      for (const MergeCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + KindName(kind) + (spilled ? " spilled" : ""));
        Spilled blocks(spilled);
        OperationRun run{1, {RunMerge}};
        std::vector<std::string> contents;
        for (const std::u16string& text : c.files) contents.push_back(EncodedFile(kind, text));
        const std::string expected = kind == TextEncodingKind::Ansi
                                         ? EncodedFile(kind, c.after_lines)
                                         : EncodedFile(TextEncodingKind::Utf8Bom, c.after_text);
        EXPECT_EQ(Merge(run, contents, c.blank_lines, c.crlf_everywhere), expected);
      }
    }
  }
}

// Files of different kinds, merged into UTF-8: the first text file decides,
// one with no text of its own (an empty file) does not.
TEST(MergeLineEnds, FilesOfDifferentKinds) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::string merged;
  } cases[] = {
      {"ansi_lf_then_utf16le_crlf",
       {testing::Gbk(u"甲\n"), testing::Le(u"乙\r\n")},
       kBom + "\xE7\x94\xB2\n\n\xE4\xB9\x99\r\n\n"},
      {"utf16be_crlf_then_ansi_lf",
       {testing::Be(u"甲\r\n"), testing::Gbk(u"乙\n")},
       kBom + "\xE7\x94\xB2\r\n\r\n\xE4\xB9\x99\n\r\n"},
      {"an_empty_file_first_gives_no_line_end",
       {"", testing::Le(u"甲\n")},
       kBom + "\n\xE7\x94\xB2\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OperationRun run{1, {RunMerge}};
    EXPECT_EQ(Merge(run, c.files, u"0", false), c.merged);
  }
}

// A file above 200 MiB is appended as its bytes, whatever its line ends and
// whatever the user asked for; the line breaks after it are the merged
// file's. The big file is mostly a hole, so it is made and read quickly.
TEST(MergeLineEnds, ARawFileKeepsItsBytesAndIsFollowedByTheMergedLineEnd) {
  constexpr std::uint64_t kBig = 209715201;
  const std::string head =
      "\xFF\xFE"
      "a\0\n\0"s;
  const struct {
    const char* name;
    bool crlf_everywhere;
    std::string before;  // the merged bytes before the big file's
    std::string after;   // those after it
  } cases[] = {
      {"first_file_lf", false, kBom + "\xE7\x94\xB2\n\n", "\n"},
      {"crlf_everywhere", true, kBom + "\xE7\x94\xB2\r\n\r\n", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OperationRun run{1, {RunMerge}};
    const std::string small = run.dir.WriteFile("in0.txt", "\xE7\x94\xB2\n");
    const std::string big = run.dir.WriteFile("in1.txt", head);
    ASSERT_EQ(::truncate(big.c_str(), kBig), 0);
    run.host.crlf_everywhere = c.crlf_everywhere;
    const std::string output = run.dir.path() + "merged.txt";
    run.settings.SetText("txtUniteFile", Utf8ToText(output));
    run.settings.SetText("TxtUniteBlankLines", u"0");
    ASSERT_EQ(run.Run({small, big}), RunOutcome::kCompleted);

    FileSystem* fs = FileSystem::Default();
    std::uint64_t size = 0;
    ASSERT_TRUE(fs->GetFileSize(output, &size).ok());
    EXPECT_EQ(size, c.before.size() + kBig + c.after.size());
    std::string bytes;
    ASSERT_TRUE(fs->ReadAt(output, 0, c.before.size() + head.size(), &bytes).ok());
    EXPECT_EQ(bytes, c.before + head);
    ASSERT_TRUE(fs->ReadAt(output, size - c.after.size() - 4, 4 + c.after.size(), &bytes).ok());
    EXPECT_EQ(bytes, std::string(4, '\0') + c.after);
  }
}

}  // namespace
}  // namespace kelvaro
