// Bytes of a file that are no text survive every operation that rewrites:
// binary files whose first bytes break the UTF-8 structure before their first
// zero byte (the detector calls them Ansi, but no operation decodes or
// rewrites them as code page 936 text), and the odd last byte of a UTF-16
// file, which belongs to no code unit and stays last.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/text_encoding.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::FakeSettings;
using testing::Le;
using testing::OperationRun;
using testing::TempDir;

struct Fixture {
  const char* name;
  std::string bytes;
};

// Each one is Ansi to the detector: a lone continuation byte or a broken
// sequence comes before the first zero byte.
std::vector<Fixture> BinaryFixtures() {
  return {
      // gzip -n of the numbers 1 to 40, one a line.
      {"gzip",
       "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\x0D\xCC\xC1\x01\xC0\x30\x08\x03\xB1\xFF\x4D\x83"
       "\x6D\x42\xC2\xFE\x8B\xB5\x1A\x40\xC2\x84\xE6\x30\x5C\x1E\x8B\x0A\x09\x19\x05\x35\x3A\x68"
       "\xD0\x45\x0F\x2D\x2E\x2C\x6C\x1C\xDC\xF8\xE0\xC1\x17\x3F\xBC\xA4\x88\xC8\x5F\x86\x34\x39"
       "\x64\xC8\x25\x8F\x2C\x5D\x7C\xEF\xB4\xD0\xE4\x6F\x00\x00\x00"s},
      // A whole 1 by 1 PNG image: its header holds CR LF and a lone LF.
      {"png",
       "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
       "\x00\x01\x08\x06\x00\x00\x00\x1F\x15\xC4\x89\x00\x00\x00\x0D\x49\x44\x41\x54\x78\x9C\x63"
       "\xF8\xCF\xC0\xF0\x1F\x00\x05\x00\x01\xFF\x89\x99\x3D\x1D\x00\x00\x00\x00\x49\x45\x4E\x44"
       "\xAE\x42\x60\x82"s},
      // The binary comment line breaks the structure at once; the stream
      // brings the first zero byte.
      {"pdf",
       "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n1 0 obj\n<< /Length 6 >>\nstream\n"
       "\x78\x9C\x00\x03\x00\x00\nendstream\nendobj\n"s},
      // The zero byte is the last one of the sample.
      {"zero_at_the_sample_edge", "\x8B" + std::string(kDetectSampleSize - 3, 'a') + "\n\0"s},
  };
}

// A text file of the same kind that each operation does rewrite, so that a
// table row whose binaries stay as they are cannot pass by doing nothing.
const std::string kText = "b\r\na\r\n\xD6\xD0";

struct Rewrite {
  const char* name;
  int index;
  OperationFunction run;
  // Sets the panel; files it needs go into the folder.
  void (*configure)(FakeSettings& settings, const TempDir& dir);
};

void DeleteLinesPanel(FakeSettings& settings, const char* option) {
  settings.SetOptionGroup({"OptDelLine", "OptDelLineByStr", "OptDelEmptyLine", "OptDelNullLine",
                           "OptDelLineByLength", "OptDelLast", "OptDelLineInFile"});
  settings.SetChecked(option, true);
  settings.SetText("txtDelLinesStart", u"1000");
  settings.SetText("txtDelLinesEnd", u"1000");
  settings.SetText("txtDelKey", u"a");
  settings.SetText("TxtDelLineKeyCount", u"1");
  settings.SetSelectedIndex("CmbDelCondition", 1);
  settings.SetSelectedIndex("CmbDelTxtCompare", 0);
  settings.SetChecked("ChkSpecialChar(1)", true);
  settings.SetText("txtDelLinebyLength", u"1");
  settings.SetSelectedIndex("CmbDelLineByLength", 0);
  settings.SetText("txtDelLastLine", u"1");
}

void DeleteColumnsPanel(FakeSettings& settings, int mode) {
  settings.SetChecked("OptDelColumnMode(" + std::to_string(mode) + ")", true);
  settings.SetText("txtColumn1", u"1");
  settings.SetText("txtColumn2", u"2");
  settings.SetText("txtDelColumnFlag", u"a");
}

void InsertPanel(FakeSettings& settings, const TempDir& dir, int option) {
  settings.SetText("txtAppendFile", Utf8ToText(dir.WriteFile("content.txt", "X\r\n")));
  settings.SetChecked("OptInsert(" + std::to_string(option) + ")", true);
  settings.SetText("txtAppendLine", u"2");
}

const Rewrite kRewrites[] = {
    {"decorate", 6, RunDecorate,
     [](FakeSettings& s, const TempDir&) {
       s.SetChecked("OptLineHeader(1)", true);
       s.SetSelectedIndex("CmbLineHeader", 0);
     }},
    // A range past the last line: a file without a text kind is cut as
    // bytes, and there is nothing to cut.
    {"delete_lines_range", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) { DeleteLinesPanel(s, "OptDelLine"); }},
    {"delete_lines_by_keyword", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) { DeleteLinesPanel(s, "OptDelLineByStr"); }},
    {"delete_empty_lines", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) { DeleteLinesPanel(s, "OptDelEmptyLine"); }},
    {"delete_blank_lines", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) { DeleteLinesPanel(s, "OptDelNullLine"); }},
    {"delete_lines_by_length", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) { DeleteLinesPanel(s, "OptDelLineByLength"); }},
    {"delete_last_lines", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) { DeleteLinesPanel(s, "OptDelLast"); }},
    // The PDF's first line would go, were it text.
    {"delete_listed_lines", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir& dir) {
       DeleteLinesPanel(s, "OptDelLineInFile");
       s.SetText("txtDelLineInFile", Utf8ToText(dir.WriteFile("list.txt", "b\r\n%PDF-1.4")));
     }},
    {"delete_column_range", 9, RunDeleteColumns,
     [](FakeSettings& s, const TempDir&) { DeleteColumnsPanel(s, 0); }},
    {"delete_after_marker", 9, RunDeleteColumns,
     [](FakeSettings& s, const TempDir&) { DeleteColumnsPanel(s, 1); }},
    {"trim_both_ends", 9, RunDeleteColumns,
     [](FakeSettings& s, const TempDir&) { DeleteColumnsPanel(s, 2); }},
    {"trim_leading", 9, RunDeleteColumns,
     [](FakeSettings& s, const TempDir&) { DeleteColumnsPanel(s, 3); }},
    {"trim_trailing", 9, RunDeleteColumns,
     [](FakeSettings& s, const TempDir&) { DeleteColumnsPanel(s, 4); }},
    {"insert_at_start", 7, RunInsert,
     [](FakeSettings& s, const TempDir& dir) { InsertPanel(s, dir, 0); }},
    {"insert_after_line", 7, RunInsert,
     [](FakeSettings& s, const TempDir& dir) { InsertPanel(s, dir, 1); }},
    {"insert_at_end", 7, RunInsert,
     [](FakeSettings& s, const TempDir& dir) { InsertPanel(s, dir, 2); }},
    {"sort", 5, RunSort,
     [](FakeSettings& s, const TempDir&) { s.SetChecked("OptOrder(0)", true); }},
    {"dedupe", 4, RunDedupe, [](FakeSettings&, const TempDir&) {}},
    {"reverse", 12, RunReverse, [](FakeSettings&, const TempDir&) {}},
    {"replace", 8, RunReplace,
     [](FakeSettings& s, const TempDir&) {
       s.SetText("CmbReplaceN", u"所有");
       s.SetText("txtReplaceOld", u"QQQ");
       s.SetText("txtReplaceNew", u"x");
     }},
};

TEST(BinaryFixtures, AreAnsiToTheDetector) {
  TempDir dir;
  for (const Fixture& f : BinaryFixtures()) {
    EXPECT_EQ(DetectTextEncoding(dir.WriteFile(f.name, f.bytes)), TextEncodingKind::Ansi) << f.name;
  }
}

void PrintTo(const Rewrite& r, std::ostream* os) { *os << r.name; }

class BinaryFilesTest : public ::testing::TestWithParam<Rewrite> {};

// One run over every fixture and the text file: the run completes with the
// completion message naming each binary as not text (the range cut takes
// them as bytes, and names none), each binary keeps every byte, the text is
// rewritten, and no work file is left.
TEST_P(BinaryFilesTest, EveryByteStays) {
  const Rewrite& r = GetParam();
  OperationRun run{r.index, {r.run}};
  r.configure(run.settings, run.dir);
  std::vector<std::string> paths;
  for (const Fixture& f : BinaryFixtures()) {
    paths.push_back(run.dir.WriteFile(std::string(f.name) + ".bin", f.bytes));
  }
  const std::string text = run.dir.WriteFile("text.txt", kText);
  std::vector<std::string> files = paths;
  files.push_back(text);

  ASSERT_EQ(run.Run(files), RunOutcome::kCompleted);
  std::vector<OperationRun::Left> left;
  if (std::string_view(r.name) != "delete_lines_range") {
    for (const std::string& path : paths) left.push_back({path, u"不是文本文件"});
  }
  EXPECT_EQ(run.host.messages, OperationRun::CompletedLeaving(left));
  const std::vector<Fixture> fixtures = BinaryFixtures();
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    EXPECT_TRUE(TempDir::ReadFile(paths[i]) == fixtures[i].bytes) << fixtures[i].name;
  }
  EXPECT_NE(TempDir::ReadFile(text), kText);
  EXPECT_TRUE(run.WorkFolderEmpty());
}

INSTANTIATE_TEST_SUITE_P(Operations, BinaryFilesTest, ::testing::ValuesIn(kRewrites),
                         [](const auto& info) { return std::string(info.param.name); });

class EmptyFilesTest : public ::testing::TestWithParam<Rewrite> {};

// An empty file has no encoding, and no line for a rule to change: it stays
// empty, gains no mark, and there was nothing to do, so it is not named.
// Insert's rules alone put its content in. The text file beside it shows the
// row was run.
TEST_P(EmptyFilesTest, StaysEmptyAndIsNotNamed) {
  const Rewrite& r = GetParam();
  OperationRun run{r.index, {r.run}};
  r.configure(run.settings, run.dir);
  const std::string empty = run.dir.WriteFile("empty.txt", "");
  const std::string text = run.dir.WriteFile("text.txt", kText);

  ASSERT_EQ(run.Run({empty, text}), RunOutcome::kCompleted);
  EXPECT_EQ(run.host.messages, OperationRun::Completed());
  std::string after;
  if (r.index == 7) {
    // After line 2, as after the second of the lines it does not have.
    after = std::string_view(r.name) == "insert_after_line" ? "\r\n\r\nX\r\n" : "X\r\n";
  }
  EXPECT_EQ(TempDir::ReadFile(empty), after);
  EXPECT_NE(TempDir::ReadFile(text), kText);
  EXPECT_TRUE(run.WorkFolderEmpty());
}

INSTANTIATE_TEST_SUITE_P(Operations, EmptyFilesTest, ::testing::ValuesIn(kRewrites),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a file without a text kind is handled as bytes, a binary is too: the
// range deletion cuts its first line out byte for byte, and splitting copies
// byte ranges; neither writes a CR LF of its own.
TEST(BinaryFiles, ByteExactPathsTakeThemAsTheyAre) {
  const std::string png = BinaryFixtures()[1].bytes;
  const std::size_t first_lf = png.find('\n');

  OperationRun deletion{2, {RunDeleteLines}};
  DeleteLinesPanel(deletion.settings, "OptDelLine");
  deletion.settings.SetText("txtDelLinesStart", u"1");
  deletion.settings.SetText("txtDelLinesEnd", u"1");
  deletion.ExpectFileBecomes(png, png.substr(first_lf + 1));

  OperationRun split{0, {RunSplit}};
  const std::string out = split.dir.path() + "out/";
  split.settings.SetChecked("OptSplitMode(0)", true);
  split.settings.SetText("txtLines", u"1");
  split.settings.SetText("txtHeadLines", u"0");
  split.settings.SetText("txtSplitOutDir", Utf8ToText(out));
  split.settings.SetChecked("OptNewName(0)", true);
  ASSERT_EQ(split.Run({split.dir.WriteFile("image.png", png)}), RunOutcome::kCompleted);
  std::string joined;
  std::size_t pieces = 0;
  for (const auto& [name, bytes] : TempDir::ReadTree(out)) {
    joined += bytes;
    ++pieces;
  }
  EXPECT_EQ(pieces, static_cast<std::size_t>(std::count(png.begin(), png.end(), '\n')) + 1);
  EXPECT_TRUE(joined == png);
}

// ---------------------------------------------------------------------------
// The odd last byte of a UTF-16 file.

// Lines to move, lengthen, shorten, trim, repeat and drop.
constexpr std::u16string_view kUtf16Text = u"b \r\n 中a\r\n\r\n  \r\nb \r\nc";

// Every operation that rewrites UTF-16 files, on each of their paths.
const Rewrite kUtf16Rewrites[] = {
    {"decorate_numbered", 6, RunDecorate,
     [](FakeSettings& s, const TempDir&) {
       s.SetChecked("OptLineHeader(1)", true);
       s.SetSelectedIndex("CmbLineHeader", 0);
     }},
    // The tail goes after the last line.
    {"decorate_head_and_tail", 6, RunDecorate,
     [](FakeSettings& s, const TempDir&) {
       s.SetChecked("OptLineHeader(0)", true);
       s.SetText("txtLineHead", u"<");
       s.SetText("txtLineTail", u">");
     }},
    {"delete_lines_range", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) {
       DeleteLinesPanel(s, "OptDelLine");
       s.SetText("txtDelLinesStart", u"2");
       s.SetText("txtDelLinesEnd", u"3");
     }},
    // A cut that runs to the end of the file.
    {"delete_lines_range_to_the_end", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) {
       DeleteLinesPanel(s, "OptDelLine");
       s.SetText("txtDelLinesStart", u"3");
     }},
    {"delete_lines_by_keyword", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) { DeleteLinesPanel(s, "OptDelLineByStr"); }},
    {"delete_empty_lines", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) { DeleteLinesPanel(s, "OptDelEmptyLine"); }},
    {"delete_blank_lines", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) { DeleteLinesPanel(s, "OptDelNullLine"); }},
    // The last line, c, is one character long.
    {"delete_lines_by_length", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) { DeleteLinesPanel(s, "OptDelLineByLength"); }},
    {"delete_last_lines", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir&) { DeleteLinesPanel(s, "OptDelLast"); }},
    {"delete_listed_lines", 2, RunDeleteLines,
     [](FakeSettings& s, const TempDir& dir) {
       DeleteLinesPanel(s, "OptDelLineInFile");
       s.SetText("txtDelLineInFile", Utf8ToText(dir.WriteFile("list.txt", "b \r\nc")));
     }},
    {"delete_column_range", 9, RunDeleteColumns,
     [](FakeSettings& s, const TempDir&) { DeleteColumnsPanel(s, 0); }},
    {"delete_after_marker", 9, RunDeleteColumns,
     [](FakeSettings& s, const TempDir&) { DeleteColumnsPanel(s, 1); }},
    {"trim_both_ends", 9, RunDeleteColumns,
     [](FakeSettings& s, const TempDir&) { DeleteColumnsPanel(s, 2); }},
    {"trim_leading", 9, RunDeleteColumns,
     [](FakeSettings& s, const TempDir&) { DeleteColumnsPanel(s, 3); }},
    {"trim_trailing", 9, RunDeleteColumns,
     [](FakeSettings& s, const TempDir&) { DeleteColumnsPanel(s, 4); }},
    {"insert_at_start", 7, RunInsert,
     [](FakeSettings& s, const TempDir& dir) { InsertPanel(s, dir, 0); }},
    {"insert_after_line", 7, RunInsert,
     [](FakeSettings& s, const TempDir& dir) { InsertPanel(s, dir, 1); }},
    {"insert_at_end", 7, RunInsert,
     [](FakeSettings& s, const TempDir& dir) { InsertPanel(s, dir, 2); }},
    // Content that is itself UTF-16 of odd length: its odd byte is no text
    // either, and inserted mid-file it would shift every unit after it.
    {"insert_odd_utf16_content_after_line", 7, RunInsert,
     [](FakeSettings& s, const TempDir& dir) {
       InsertPanel(s, dir, 1);
       s.SetText("txtAppendFile", Utf8ToText(dir.WriteFile("content.txt", Le(u"Y\r\n") + "Z")));
     }},
    {"sort", 5, RunSort,
     [](FakeSettings& s, const TempDir&) { s.SetChecked("OptOrder(0)", true); }},
    {"dedupe", 4, RunDedupe, [](FakeSettings&, const TempDir&) {}},
    {"reverse", 12, RunReverse, [](FakeSettings&, const TempDir&) {}},
    {"replace_longer", 8, RunReplace,
     [](FakeSettings& s, const TempDir&) {
       s.SetText("CmbReplaceN", u"所有");
       s.SetText("txtReplaceOld", u"b");
       s.SetText("txtReplaceNew", u"yyy");
     }},
};

class Utf16OddByteTest : public ::testing::TestWithParam<Rewrite> {};

// Each byte order, without and with an odd last byte (an LF byte or a
// letter), in one run: the file with the odd byte becomes exactly what the
// file without it becomes, followed by that byte. What comes before it is the
// mark and whole units; that the run changed nothing is fine too, when it
// changed the file without the odd byte just as little.
TEST_P(Utf16OddByteTest, TheOddByteStaysLastAndTheUnitsWhole) {
  const Rewrite& r = GetParam();
  OperationRun run{r.index, {r.run}};
  r.configure(run.settings, run.dir);
  struct File {
    std::string name;
    std::string even;  // the file without the odd byte
    std::string odd_byte;
    std::string path;
  };
  std::vector<File> files;
  for (const auto& [order, even] : {std::pair{"le", Le(kUtf16Text)}, {"be", Be(kUtf16Text)}}) {
    for (const auto& [label, odd_byte] : {std::pair{"even", ""s}, {"lf", "\n"s}, {"x", "X"s}}) {
      const std::string name = order + "_"s + label;
      files.push_back({name, even, odd_byte, run.dir.WriteFile(name + ".txt", even + odd_byte)});
    }
  }
  std::vector<std::string> paths;
  for (const File& f : files) paths.push_back(f.path);

  ASSERT_EQ(run.Run(paths), RunOutcome::kCompleted);
  // Dedupe and reverse do not take UTF-16BE, and say so.
  std::vector<OperationRun::Left> left;
  if (r.index == 4 || r.index == 12) {
    for (const File& f : files) {
      if (f.name.starts_with("be")) left.push_back({f.path, u"此操作不处理 UTF-16BE 编码的文件"});
    }
  }
  EXPECT_EQ(run.host.messages, OperationRun::CompletedLeaving(left));
  EXPECT_TRUE(run.WorkFolderEmpty());
  std::string even_after;
  for (const File& f : files) {
    const std::string after = TempDir::ReadFile(f.path);
    if (f.odd_byte.empty()) {
      even_after = after;
      EXPECT_EQ(after.substr(0, 2), f.even.substr(0, 2)) << f.name;
      EXPECT_EQ(after.size() % 2, 0u) << f.name;
      continue;
    }
    EXPECT_TRUE(after == even_after + f.odd_byte) << f.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, Utf16OddByteTest, ::testing::ValuesIn(kUtf16Rewrites),
                         [](const auto& info) { return std::string(info.param.name); });

// The file that showed the fault: reversed, its odd last byte came first and
// every character after it was read a byte off.
TEST(Utf16OddByte, ReversedLinesKeepTheOddByteLast) {
  OperationRun run{12, {RunReverse}};
  run.ExpectFileBecomes(
      "\xFF\xFE"
      "a\0\r\0\n\0b\0\r\0\n\0X"s,
      "\xFF\xFE"
      "b\0\r\0\n\0a\0\r\0\n\0X"s);
}

}  // namespace
}  // namespace kelvaro
