#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_end.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "core/text_file.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "support/faulty_file_system.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::BytesCase;
using testing::FailingSequentialReads;
using testing::FaultyFileSystem;
using testing::Le;
using testing::OperationRun;
using testing::TempDir;

class ReverseTest : public ::testing::Test {
 protected:
  OperationRun run{12, {RunReverse}};
};

// Bytes in, bytes out, by kind: the line path ends every line; the whole-text
// path ends the last one only when the file did; other kinds stay as they are.
// Each file keeps its own line end (line_ends_reorder_test.cc has them all).
TEST_F(ReverseTest, RewritesEachKindByItsPath) {
  const BytesCase cases[] = {
      {"ansi_unterminated", "a\r\nb\r\nc", "c\r\nb\r\na\r\n"},
      {"ansi_terminated", "a\r\nb\r\nc\r\n", "c\r\nb\r\na\r\n"},
      {"ansi_lf_ends_a_line", "a\r\nb\nc\n", "c\r\nb\r\na\r\n"},
      {"ansi_lf_file_keeps_lf", "a\nb\n", "b\na\n"},
      {"ansi_lone_cr_is_text", "a\rb\r\nc", "c\r\na\rb\r\n"},
      {"ansi_only_a_line_break", "\r\n", "\r\n"},
      {"ansi_one_line_gains_its_break", "abc", "abc\r\n"},
      {"ansi_gbk_text", "\xC4\xE3\r\n\xBA\xC3", "\xBA\xC3\r\n\xC4\xE3\r\n"},
      {"utf8bom_keeps_mark_no_final_break",
       "\xEF\xBB\xBF"
       "a\r\nb\r\n\xC3\xA9",
       "\xEF\xBB\xBF\xC3\xA9\r\nb\r\na"},
      {"utf8_final_break_ends_the_last_line", "\xC3\xA9\r\nb\r\n", "b\r\n\xC3\xA9\r\n"},
      {"utf8_lf_is_text_in_a_crlf_file", "\xC3\xA9\r\nb\nc", "b\nc\r\n\xC3\xA9"},
      {"utf8_lf_file", "\xC3\xA9\nb\nc", "c\nb\n\xC3\xA9"},
      {"utf16le_four_lines_middle_included", Le(u"a\r\nb\r\nc\r\nd"), Le(u"d\r\nc\r\nb\r\na")},
      {"utf16le_eight_lines", Le(u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8"),
       Le(u"8\r\n7\r\n6\r\n5\r\n4\r\n3\r\n2\r\n1")},
      {"utf16le_surrogate_pair_stays_whole", Le(u"x\U0001F600\r\n\U0001F601y"),
       Le(u"\U0001F601y\r\nx\U0001F600")},
      {"utf16be_is_skipped", "\xFE\xFF\0a\0\r\0\n\0b"s, "\xFE\xFF\0a\0\r\0\n\0b"s,
       u"此操作不处理 UTF-16BE 编码的文件"},
      {"empty_file_stays_empty", "", ""},
      {"binary_is_skipped", "a\0\r\nb"s, "a\0\r\nb"s, u"不是文本文件"},
  };
  run.ExpectEachFileBecomes(cases);
  EXPECT_FALSE(run.host.busy);
  EXPECT_EQ(run.host.busy_changes, 2);
}

// The whole-text model, plainly: the text cut at its line end (an LF file's
// first LF has no CR before it), the final one ending the last line rather
// than starting an empty one, the lines reversed and joined with it again.
std::u16string ReversedText(const std::u16string& text) {
  const std::size_t first_lf = text.find(u'\n');
  const bool lf_file =
      first_lf != std::u16string::npos && (first_lf == 0 || text[first_lf - 1] != u'\r');
  const std::u16string separator = lf_file ? u"\n" : u"\r\n";
  std::vector<std::u16string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(separator, from)) != std::u16string::npos;) {
    lines.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  const bool ended = !text.empty() && from == text.size();
  if (!ended && !text.empty()) lines.push_back(text.substr(from));
  std::u16string reversed;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line != lines.rbegin()) reversed += separator;
    reversed += *line;
  }
  return ended ? reversed + separator : reversed;
}

// The whole-text path reverses in place, UTF-8 on its bytes, from the end of
// the file; whatever the text, its result must be the model's.
TEST_F(ReverseTest, WholeTextPathEqualsReversingTheText) {
  const std::u16string texts[] = {
      u"a\n\r\nb",
      u"\r\r\n",
      u"\n\r\n",
      u"\r\n\r\n",
      u"a\r\n\r\nb",
      u"\n\r",
      u"ab\rc\r\n\nde\r",
      u"\r\n\U0001F600\r\n",
      u"x\r\ny\r\nz\r\n",
      u"\U0001F600\n\r\U0001F601",
      u"a\r\n\r\n\r\nb\r\nc",
      u"a\nb\r\n\r\n\n",
      u"\n\n",
  };
  // UTF-8 files with sequences the decoder keeps as escapes: overlong, a
  // surrogate, a 5-byte lead (all still taken for UTF-8), and, behind a mark,
  // bytes that are no UTF-8 at all.
  const std::string utf8[] = {
      "\xC3\xA9\r\n\xE4\xB8\xAD\r\n\xF0\x9F\x98\x80\r\n", "\xC3\xA9\r\n\xC0\x80\r\n\xED\xA0\x80",
      "\xF8\x88\x80\x80\x80\r\n\n\r\r\n\xC3\xA9",         "\xEF\xBB\xBF\xFF\r\n\xE4\r\n\xB8\xAD",
      "\xEF\xBB\xBF\xEF\xBB\xBF\xC3\xA9\r\n\x80",         "\xC3\xA9\n\xC0\x80\r\n\xED\xA0\x80\n",
  };
  std::vector<std::string> paths, expected;
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    paths.push_back(run.dir.WriteFile("t" + std::to_string(i), Le(texts[i])));
    expected.push_back(Le(ReversedText(texts[i])));
  }
  for (std::size_t i = 0; i < std::size(utf8); ++i) {
    paths.push_back(run.dir.WriteFile("u" + std::to_string(i), utf8[i]));
    ASSERT_NE(DetectTextEncoding(paths.back(), FileSystem::Default()), TextEncodingKind::Ansi);
    const bool mark = utf8[i].starts_with("\xEF\xBB\xBF");
    const std::u16string text = DecodeBytes(Charset::Utf8, utf8[i].substr(mark ? 3 : 0));
    expected.push_back((mark ? "\xEF\xBB\xBF" : "") +
                       EncodeToBytes(Charset::Utf8, ReversedText(text)));
  }
  ASSERT_EQ(run.Run(paths), RunOutcome::kCompleted);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(TempDir::ReadFile(paths[i]), expected[i]) << paths[i];
  }
}

// The lines of the code page 936 file `bytes` as a LineReader reads them by
// the file's own line end, last first, through a LineWriter that ends them
// with it.
std::string ReversedThroughTheLineStream(const TempDir& dir, std::string_view bytes) {
  const std::string in = dir.WriteFile("line-reader-input", bytes);
  LineEnd end = LineEnd::kCrLf;
  EXPECT_TRUE(DetectLineEnd(FileSystem::Default(), in, Charset::Gb2312, &end).ok());
  std::unique_ptr<LineReader> reader;
  EXPECT_TRUE(
      LineReader::Open(FileSystem::Default(), in, LineForm::kAnsi, LineEnds{end, end}, &reader)
          .ok());
  std::vector<std::u16string> lines;
  for (std::u16string line; reader->ReadLine(&line);) lines.push_back(line);
  const std::string out = dir.path() + "line-writer-output";
  std::unique_ptr<LineWriter> writer;
  EXPECT_TRUE(
      LineWriter::Open(FileSystem::Default(), out, LineForm::kAnsi, false, &writer, end).ok());
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) writer->WriteLine(*line);
  writer->Close();
  return TempDir::ReadFile(out);
}

// The line path copies the lines' bytes from the end; it must give what
// reading through a LineReader and writing through a LineWriter gives.
TEST_F(ReverseTest, LinePathEqualsTheLineStream) {
  TempDir scratch;
  std::vector<std::string> inputs = testing::AnsiLineCorners();
  inputs.push_back("a\r\nb\nc\r\r\n");
  inputs.push_back("a\nb\r\nc\r\r\n\r");
  for (const std::string& in : inputs) {
    const std::string path = run.dir.WriteFile("in.txt", in);
    ASSERT_TRUE(testing::IsAnsi(path));
    const std::string expected = ReversedThroughTheLineStream(scratch, in);
    ASSERT_EQ(run.Run({path}), RunOutcome::kCompleted);
    EXPECT_EQ(TempDir::ReadFile(path), expected) << in.substr(0, 20);
  }
}

// The file is read from its end a block at a time, so the LF of a CR LF can
// open a block whose CR the block before holds. In an LF file the CR is text
// of its line; asked for CR LF everywhere, it goes with the line end.
TEST_F(ReverseTest, ACrLfCutByABlockEdgeIsOneLineEndOrACrOfTheLine) {
  struct Case {
    const char* name;
    TextEncodingKind kind;
    bool crlf_everywhere;
  } cases[] = {
      {"utf16le_lf_file", TextEncodingKind::Utf16Le, false},
      {"utf16le_crlf_everywhere", TextEncodingKind::Utf16Le, true},
      {"utf8_lf_file", TextEncodingKind::Utf8, false},
      {"utf8_crlf_everywhere", TextEncodingKind::Utf8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool wide = c.kind == TextEncodingKind::Utf16Le;
    // The LF after the middle line is the first byte of the last block.
    const std::u16string last(wide ? kIoBufferSize / 2 - 1 : kIoBufferSize - 1, u'b');
    const std::u16string middle(1000, u'a');
    const std::u16string before = u"\u7532\n" + middle + u"\r\n" + last;
    const std::string bytes = wide ? Le(before) : TextToUtf8(before);
    const std::u16string after = c.crlf_everywhere ? last + u"\r\n" + middle + u"\r\n\u7532"
                                                   : last + u"\n" + middle + u"\r\n\u7532";
    run.host = {};
    run.host.crlf_everywhere = c.crlf_everywhere;
    const std::string path = run.dir.WriteFile("edge.txt", bytes);
    ASSERT_EQ(DetectTextEncoding(path, FileSystem::Default()), c.kind);
    ASSERT_EQ(run.Run({path}), RunOutcome::kCompleted);
    const std::string expected = wide ? Le(after) : TextToUtf8(after);
    EXPECT_TRUE(TempDir::ReadFile(path) == expected);
  }
}

TEST_F(ReverseTest, ReversingTwiceOnTheLinePathGivesTerminatedOriginal) {
  const std::string path = run.dir.WriteFile("a.txt", "1\r\n2\r\n3\r\n4");
  ASSERT_EQ(run.Run({path}), RunOutcome::kCompleted);
  ASSERT_EQ(run.Run({path}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(path), "1\r\n2\r\n3\r\n4\r\n");
}

// A failure stops the run: the files before are done, the failing one and
// those after are as they were, and the message names the file.
TEST_F(ReverseTest, FailureStopsTheRunAndLosesNothing) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<FaultyFileSystem>()> make;
    bool a_listed;  // every copy fails, so a.txt, done first, is left out there
    bool work_file_kept;
  } cases[] = {
      {"read", [] { return std::make_unique<FailingSequentialReads>("b.txt"); }, true, false},
      {"write",
       [] {
         // a.txt's work file takes the first write, b.txt's the second.
         auto fs = std::make_unique<FaultyFileSystem>();
         fs->FailWritesFrom(2);
         return fs;
       },
       true, false},
      {"copy",
       [] {
         auto fs = std::make_unique<FaultyFileSystem>();
         fs->FailCopy(true);
         return fs;
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperationRun run{12, {RunReverse}};
    const std::string a = run.dir.WriteFile("a.txt", "1\r\n2");
    const std::string b = run.dir.WriteFile("b.txt",
                                            "\xEF\xBB\xBF"
                                            "3\r\n4");
    const std::string d = run.dir.WriteFile("d.txt", "5\r\n6");
    std::unique_ptr<FaultyFileSystem> fs = c.make();
    std::vector<std::string> files = {b, d};
    if (c.a_listed) files.insert(files.begin(), a);
    EXPECT_EQ(run.Run(files, fs.get()), RunOutcome::kFailed);
    EXPECT_EQ(TempDir::ReadFile(a), c.a_listed ? "2\r\n1\r\n" : "1\r\n2");
    EXPECT_EQ(TempDir::ReadFile(b),
              "\xEF\xBB\xBF"
              "3\r\n4");
    EXPECT_EQ(TempDir::ReadFile(d), "5\r\n6");
    ASSERT_EQ(run.host.messages.size(), 1u);
    EXPECT_NE(run.host.messages[0].text.find(Utf8ToText(b)), std::u16string::npos);
    EXPECT_FALSE(run.host.busy);
    const std::vector<std::string> left = run.WorkFiles();
    if (c.work_file_kept) {
      // The complete new content waits in the kept work file, named in the message.
      ASSERT_EQ(left.size(), 1u);
      EXPECT_NE(run.host.messages[0].text.find(Utf8ToText(left[0])), std::u16string::npos);
    } else {
      EXPECT_TRUE(left.empty());
    }
  }
}

TEST(ReverseCommandLine, RewritesInPlace) {
  TempDir folder;
  const std::string path = folder.WriteFile("a.txt", "1\r\n2");
  const std::optional<testing::CliResult> result =
      testing::RunCliIn(folder.path(), {"reverse", "a.txt"});
  if (!result) GTEST_SKIP() << "KELVARO_CLI is not set";
  EXPECT_EQ(result->status, 0);
  EXPECT_EQ(result->out, "处理完成！\n");
  EXPECT_EQ(TempDir::ReadFile(path), "2\r\n1\r\n");
}

}  // namespace
}  // namespace kelvaro
