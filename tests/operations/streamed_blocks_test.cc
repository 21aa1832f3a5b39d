// Split, merge and count read their files in blocks and take lines in parts;
// the block size must never show in what they write. Each run here is made at
// blocks of a few bytes, where every edge falls inside a sequence, between CR
// and LF, inside a mark or before an odd last byte, and compared with the run
// at the usual block (which holds each fixture whole) and with a plain model
// of the result built from the line reader and the codec.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_end.h"
#include "core/line_stream.h"
#include "core/stream_block.h"
#include "core/text_encoding.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::OperationRun;
using testing::TempDir;

using Tree = std::map<std::string, std::string>;

// Blocks of `bytes` while it lives.
class StreamBlock {
 public:
  explicit StreamBlock(std::size_t bytes) { SetStreamBlockBytesForTesting(bytes); }
  ~StreamBlock() { SetStreamBlockBytesForTesting(0); }
  StreamBlock(const StreamBlock&) = delete;
  StreamBlock& operator=(const StreamBlock&) = delete;
};

// 0: the usual block.
constexpr std::size_t kBlocks[] = {0, 4, 6, 10};

const std::string kBom = "\xEF\xBB\xBF";
const std::string kE = "\xC3\xA9";  // é: makes ASCII text UTF-8

std::string Le(std::u16string_view text) { return testing::Le(text); }
std::string Be(std::u16string_view text) { return testing::Be(text); }

struct Fixture {
  const char* name;
  TextEncodingKind kind;
  std::string bytes;
  // Its first line end.
  LineEnd end = LineEnd::kCrLf;
};

// Files of every kind with the corners of the line model.
std::vector<Fixture> Fixtures() {
  const std::string long_line(40, 'w');
  return {
      {"ansi_lines", TextEncodingKind::Ansi, "T\r\n\xD6\xD0\r\nb\nc\r\n\r\nd"},
      {"ansi_cr_at_every_edge", TextEncodingKind::Ansi, "\r\r\n\ra\r\r\n\r\n\r\r"},
      {"ansi_broken_pairs", TextEncodingKind::Ansi, "\x81\nz\r\n\xD6\r\n\xD0\x80\r\n\xFF\xFF\n",
       LineEnd::kLf},
      {"ansi_long_first_lines", TextEncodingKind::Ansi,
       " * ab" + long_line + "  \r\n" + long_line + "   \r\nx?y\r\n  \r\n"},
      {"ansi_no_final_newline", TextEncodingKind::Ansi, "h1\r\nh2\r\n1\r\n2\r\n3"},
      {"empty", TextEncodingKind::None, ""},
      {"utf8_lines", TextEncodingKind::Utf8, "T" + kE + "\r\n1\r\n2\n3\r\n\r\n4\r5"},
      {"utf8_final_crlf", TextEncodingKind::Utf8, kE + "\r\n" + long_line + kE + "\r\n"},
      {"utf8bom_header_and_lines", TextEncodingKind::Utf8Bom,
       kBom + "T\r\n\xE4\xB8\xAD\r\n\xF0\x9F\x98\x80x\r\ny"},
      {"utf16le_surrogates", TextEncodingKind::Utf16Le,
       Le(u"T\r\n\U0001F600\r\n\u4E0A\n\r\r\nz\U0001F600\U0001F600\r\n")},
      {"utf16le_odd_last_byte", TextEncodingKind::Utf16Le, Le(u"a\u4E2D\r\nb\r\nc\r") + "\x0D"},
      {"utf16be_lines", TextEncodingKind::Utf16Be, Be(u"T\r\n\u4E2D\u6587\n\u4E0A\r\nq")},
  };
}

// --- split ---

struct SplitSettings {
  const char* name;
  std::u16string lines = u"2";  // mode 0 unless pieces is set
  std::u16string pieces = u"";
  std::u16string header = u"0";
  int rule = 0;
  std::u16string n = u"";
  bool subfolder = false;
};

const SplitSettings kSplitSettings[] = {
    {"one_line_each", u"1"},
    {"three_lines_header_one", u"3", u"", u"1"},
    {"header_two_rule_two", u"2", u"", u"2", 2},
    {"two_pieces", u"", u"2"},
    {"three_pieces_header_one_padded", u"", u"3", u"1", 3},
    {"header_longer_than_the_file", u"1", u"", u"9"},
    {"rule_one_short_names", u"1", u"", u"0", 1, u"3"},
    {"rule_one_long_names_header_one", u"2", u"", u"1", 1, u"45"},
    {"rule_one_two_pieces", u"", u"2", u"0", 1, u"7", true},
};

Tree Split(const SplitSettings& s, const Fixture& f) {
  OperationRun run{0, {RunSplit}};
  run.settings.SetChecked(s.pieces.empty() ? "OptSplitMode(0)" : "OptSplitMode(1)", true);
  run.settings.SetText("txtLines", s.lines);
  run.settings.SetText("txtSplitFilesCount", s.pieces);
  run.settings.SetText("txtHeadLines", s.header);
  const std::string out = run.dir.path() + "out/";
  run.settings.SetText("txtSplitOutDir", Utf8ToText(out));
  run.settings.SetChecked("ChkSplitOutSubFolder", s.subfolder);
  run.settings.SetChecked("OptNewName(" + std::to_string(s.rule) + ")", true);
  run.settings.SetText("txtNewName", s.n);
  run.settings.SetSelectedIndex("CmbNewNameMaskLength", 1);
  // Two copies: the running number goes on from the first to the second.
  const std::vector<std::string> paths = run.WriteFiles({f.bytes, f.bytes}, "src");
  EXPECT_EQ(DetectTextEncoding(paths[0], FileSystem::Default()), f.kind);
  EXPECT_EQ(run.Run(paths), RunOutcome::kCompleted);
  EXPECT_EQ(run.MessageTexts(), (std::vector<std::u16string>{u"处理完成！"}));
  EXPECT_TRUE(run.WorkFolderEmpty());
  return TempDir::ReadTree(out);
}

TEST(StreamedInBlocks, SplitGivesTheSamePiecesAtEveryBlockSize) {
  for (const Fixture& f : Fixtures()) {
    for (const SplitSettings& s : kSplitSettings) {
      SCOPED_TRACE(std::string(f.name) + " / " + s.name);
      const Tree whole = Split(s, f);
      for (std::size_t block : kBlocks) {
        if (block == 0) continue;
        SCOPED_TRACE(block);
        StreamBlock small(block);
        EXPECT_EQ(Split(s, f), whole);
      }
    }
  }
}

// The line path against its model: the header and each piece's lines as the
// line reader reads them, written as lines; rule 1 names a piece from its
// first line, however long, and trims only what ends that line.
TEST(StreamedInBlocks, SplitByLinesIsTheLineStreamsPiecesAtTinyBlocks) {
  const std::string spaces(30, ' ');
  const struct {
    const char* name;
    std::string in;
    Tree out;
  } cases[] = {
      {"spaces_before_more_text_stay",
       "ab" + spaces + "c" + spaces + "\r\nd\r\n",
       {{"ab" + spaces.substr(0, 2) + ".txt", "ab" + spaces + "c" + spaces + "\r\n"},
        {"d.txt", "d\r\n"}}},
      {"spaces_that_end_the_line_go", "ab" + spaces + "\r\n", {{"ab.txt", "ab" + spaces + "\r\n"}}},
      {"stars_and_removed_characters_anywhere",
       "*" + spaces + "*?a*" + std::string(50, '*') + "b:c\n",
       {{"abc.txt", "*" + spaces + "*?a*" + std::string(50, '*') + "b:c\n"}}},
      {"nothing_left_falls_back", spaces + "**\r\n", {{"src0-1.txt", spaces + "**\r\n"}}},
      {"cut_inside_a_pair_of_bytes",
       "\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\r\n",
       {{"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD.txt",
         "\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\r\n"}}},
  };
  for (const auto& c : cases) {
    for (std::size_t block : kBlocks) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(block));
      StreamBlock small(block);
      OperationRun run{0, {RunSplit}};
      run.settings.SetChecked("OptSplitMode(0)", true);
      run.settings.SetText("txtLines", u"1");
      run.settings.SetText("txtHeadLines", u"0");
      const std::string out = run.dir.path() + "out/";
      run.settings.SetText("txtSplitOutDir", Utf8ToText(out));
      run.settings.SetChecked("OptNewName(1)", true);
      run.settings.SetText("txtNewName", u"4");
      const std::vector<std::string> paths = run.WriteFiles({c.in}, "src");
      ASSERT_TRUE(testing::IsAnsi(paths[0]));
      ASSERT_EQ(run.Run(paths), RunOutcome::kCompleted);
      EXPECT_EQ(TempDir::ReadTree(out), c.out);
    }
  }
}

// --- merge ---

// The merged bytes as the whole-text model gives them, with the line end of
// the first text file: all Ansi, every line through the line stream (a CR
// before an LF is text only in an LF file merged into an LF file) and B
// blank lines after each file; otherwise the UTF-8 mark, each file's text
// without its mark converted as a whole, and B + 1 line breaks after each.
std::string MergeModel(const TempDir& scratch, const std::vector<Fixture>& files, int blank_lines) {
  bool all_ansi = true;
  for (const Fixture& f : files) all_ansi = all_ansi && f.kind == TextEncodingKind::Ansi;
  LineEnd merged = LineEnd::kCrLf;
  for (const Fixture& f : files) {
    if (f.kind == TextEncodingKind::None) continue;
    merged = f.end;
    break;
  }
  if (all_ansi) {
    std::vector<std::u16string> lines;
    for (const Fixture& f : files) {
      const LineEnds ends = {.file = f.end,
                             .written = f.end == LineEnd::kLf ? merged : LineEnd::kCrLf};
      for (std::u16string& line : testing::LinesThroughLineReader(scratch, f.bytes, ends)) {
        lines.push_back(std::move(line));
      }
      for (int i = 0; i < blank_lines; ++i) lines.push_back(u"");
    }
    return testing::BytesThroughLineWriter(scratch, lines, merged);
  }
  std::string out = kBom;
  for (const Fixture& f : files) {
    const Charset charset = CharsetForForm(LineFormForKind(f.kind));
    std::string_view bytes = f.bytes;
    if (bytes.starts_with(CharsetMark(charset))) bytes.remove_prefix(CharsetMark(charset).size());
    out += EncodeToBytes(Charset::Utf8, DecodeBytes(charset, bytes));
    for (int i = 0; i <= blank_lines; ++i) out += merged == LineEnd::kLf ? "\n" : "\r\n";
  }
  return out;
}

std::string Merge(const std::vector<Fixture>& files, int blank_lines) {
  OperationRun run{1, {RunMerge}};
  const std::string output = run.dir.path() + "merged.txt";
  run.settings.SetText("txtUniteFile", Utf8ToText(output));
  run.settings.SetText("TxtUniteBlankLines", Utf8ToText(std::to_string(blank_lines)));
  std::vector<std::string> contents;
  for (const Fixture& f : files) contents.push_back(f.bytes);
  EXPECT_EQ(run.Run(run.WriteFiles(contents)), RunOutcome::kCompleted);
  EXPECT_TRUE(run.WorkFolderEmpty());
  return TempDir::ReadFile(output);
}

TEST(StreamedInBlocks, MergeIsTheWholeTextModelAtEveryBlockSize) {
  const std::vector<Fixture> all = Fixtures();
  std::vector<Fixture> ansi;
  for (const Fixture& f : all) {
    if (f.kind == TextEncodingKind::Ansi) ansi.push_back(f);
  }
  // Each file alone, all of one kind together, and every kind in one run.
  std::vector<std::vector<Fixture>> lists = {ansi, all};
  for (const Fixture& f : all) lists.push_back({f});
  TempDir scratch;
  for (const std::vector<Fixture>& files : lists) {
    for (int blank_lines : {0, 2}) {
      SCOPED_TRACE(std::string(files[0].name) + " and " + std::to_string(files.size() - 1) +
                   " more, blank lines " + std::to_string(blank_lines));
      const std::string expected = MergeModel(scratch, files, blank_lines);
      for (std::size_t block : kBlocks) {
        SCOPED_TRACE(block);
        StreamBlock small(block);
        EXPECT_EQ(Merge(files, blank_lines), expected);
      }
    }
  }
}

// --- count ---

// The text report of one file.
std::string CountRow(const Fixture& f) {
  OperationRun run{10, {RunCount, OpenCountReport}};
  const std::string report = run.dir.path() + "report.txt";
  run.settings.SetText("txtCount", Utf8ToText(report));
  for (int i = 0; i < 5; ++i) run.settings.SetChecked("ChkCount(" + std::to_string(i) + ")", true);
  EXPECT_EQ(run.Run(run.WriteFiles({f.bytes})), RunOutcome::kCompleted);
  // Without the run's folder, which each run has anew.
  std::string text = TempDir::ReadFile(report);
  const std::size_t folder = text.find(run.dir.path());
  if (folder != std::string::npos) text.erase(folder, run.dir.path().size());
  return text;
}

// The counts as the model gives them: UTF-8 over the decoded text, CR LF
// pairs as lines (every LF in an LF file); every other kind over the line
// reader's decoded lines, cut at the file's own line ends.
struct Counted {
  std::uint64_t lines = 0;
  std::uint64_t characters = 0;
};

Counted CountModel(const TempDir& scratch, const Fixture& f) {
  Counted counted;
  if (f.kind == TextEncodingKind::Utf8 || f.kind == TextEncodingKind::Utf8Bom) {
    std::string_view bytes = f.bytes;
    if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
    const std::u16string text = DecodeBytes(Charset::Utf8, bytes);
    counted.characters = text.size();
    const std::size_t first = text.find(u'\n');
    const bool lf_file = first != std::u16string::npos && (first == 0 || text[first - 1] != u'\r');
    const std::u16string line_end = lf_file ? u"\n" : u"\r\n";
    for (std::size_t at = 0; (at = text.find(line_end, at)) != std::u16string::npos; ++at) {
      ++counted.lines;
    }
    return counted;
  }
  const std::string path = scratch.WriteFile("count-model-input", f.bytes);
  const LineForm form = LineFormForKind(f.kind);
  LineEnd end = LineEnd::kCrLf;
  EXPECT_TRUE(DetectLineEnd(FileSystem::Default(), path, CharsetForForm(form), &end).ok());
  std::unique_ptr<LineReader> reader;
  EXPECT_TRUE(LineReader::Open(FileSystem::Default(), path, form,
                               LineEnds{.file = end, .written = end}, &reader)
                  .ok());
  std::u16string line;
  while (reader->ReadLine(&line)) {
    ++counted.lines;
    counted.characters += line.size();
  }
  return counted;
}

TEST(StreamedInBlocks, CountGivesTheModelsCountsAtEveryBlockSize) {
  TempDir scratch;
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    const std::string whole = CountRow(f);
    const Counted model = CountModel(scratch, f);
    const std::string expected_cells = "\t" + std::to_string(model.lines) + "\xD0\xD0\t" +
                                       std::to_string(model.characters) + "\xD7\xD6\t" +
                                       std::to_string(2 * model.characters);
    EXPECT_NE(whole.find(expected_cells), std::string::npos) << whole;
    for (std::size_t block : kBlocks) {
      SCOPED_TRACE(block);
      StreamBlock small(block);
      EXPECT_EQ(CountRow(f), whole);
    }
  }
}

}  // namespace
}  // namespace kelvaro
