#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/aligned_buffer.h"
#include "core/codec.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "operations/settings_values.h"
#include "support/special_files.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::FakeHost;
using testing::Fault;
using testing::FaultyFileSystem;
using testing::Le;
using testing::OperationTest;
using testing::ShownMessage;
using testing::TempDir;

// The index in the name of the option to check: kAfterLine makes Position set "OptInsert(1)".
constexpr int kStart = 0, kAfterLine = 1, kEnd = 2;

struct Case {
  const char* name;
  int option;
  // Kept as text, the way it is typed into the box, while the fields below are raw file bytes.
  std::u16string line;
  std::string before, content, after;
};

class InsertTest : public OperationTest {
 protected:
  InsertTest() : OperationTest(7, {RunInsert}) {
    // An option is checked from the start, so the test for no position has to clear it first.
    settings.SetChecked("OptInsert(2)", true);
    settings.SetText("txtAppendLine", u"0");
  }

  void Content(const std::string& bytes) {
    settings.SetText("txtAppendFile", Utf8ToText(dir.WriteFile("content.txt", bytes)));
  }
  void Position(int option, std::u16string_view line = u"0") {
    settings.SetChecked("OptInsert(" + std::to_string(option) + ")", true);
    settings.SetText("txtAppendLine", line);
  }

  // Each case inserts its content into a file of its own.
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh host, so that messages of earlier cases cannot mix into the comparison below.
      host = FakeHost();
      Content(c.content);
      Position(c.option, c.line);
      const std::string path = dir.WriteFile("file.txt", c.before);
      ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
      EXPECT_EQ(TempDir::ReadFile(path), c.after);
      EXPECT_EQ(host.messages, Completed());
    }
  }
};

// ---------------------------------------------------------------------------
// The line-stream path: every line that came from the file ends with its line
// end.

TEST_F(InsertTest, AnsiFilesAtEveryPosition) {
  RunCases({
      {"after line 2 of five", kAfterLine, u"2", "1\r\n2\r\n3\r\n4\r\n5", "X\r\n",
       "1\r\n2\r\nX\r\n3\r\n4\r\n5\r\n"},
      {"at the start, running into the first line", kStart, u"0", "a\r\nb\r\n", "X", "Xa\r\nb\r\n"},
      {"line 0 is the start", kAfterLine, u"0", "a\r\nb", "X", "Xa\r\nb\r\n"},
      {"padded with empty lines up to line 7", kAfterLine, u"7", "a\r\nb\r\nc", "X",
       "a\r\nb\r\nc\r\n\r\n\r\n\r\n\r\nX"},
      {"after the last line", kAfterLine, u"3", "a\r\nb\r\nc", "X", "a\r\nb\r\nc\r\nX"},
      {"at the end, nothing else changes", kEnd, u"0", "a\r\nb", "X\r\n", "a\r\nbX\r\n"},
      {"at the end of a file ending with LF", kEnd, u"0", "a\nb\n", "X", "a\nb\nX"},
      {"an empty content file", kStart, u"0", "a\r\nb", "", "a\r\nb\r\n"},
      {"utf-8 content into code page 936", kStart, u"0", "a\r\n", "\xE4\xB8\xAD\r\n",
       "\xD6\xD0\r\na\r\n"},
      {"an empty file", kAfterLine, u"2", "", "X", "\r\n\r\nX"},
  });
}

TEST_F(InsertTest, Utf16FilesKeepTheirByteOrder) {
  RunCases({
      {"utf-16le after line 1", kAfterLine, u"1", Le(u"a\r\nb"), "X\r\n", Le(u"a\r\nX\r\nb\r\n")},
      {"utf-16le at the end", kEnd, u"0", Le(u"a"), "\xD6\xD0", Le(u"a中")},
      {"utf-16be after line 1", kAfterLine, u"1", Be(u"a\r\nb"), "X\r\n", Be(u"a\r\nX\r\nb\r\n")},
      {"utf-16be at the end", kEnd, u"0", Be(u"a"), Le(u"中"), Be(u"a中")},
  });
}

// ---------------------------------------------------------------------------
// The whole-text path: the text is cut at its line ends and keeps its ending.

TEST_F(InsertTest, Utf8FilesAtEveryPosition) {
  const std::string e = "\xC3\xA9";  // é, so that the file is UTF-8
  RunCases({
      {"start", kStart, u"0", e + "\r\nb", "X", "X" + e + "\r\nb"},
      {"end", kEnd, u"0", e + "\r\nb", "X", e + "\r\nbX"},
      {"after line 1", kAfterLine, u"1", e + "\r\nb\r\nc", "X", e + "\r\nXb\r\nc"},
      // Three lines, then empty lines 4 to 7, then the content on line 8,
      // with or without a final CR LF (the empty fourth piece is line 4).
      {"after line 7 of three", kAfterLine, u"7", e + "\r\nb\r\nc", "X",
       e + "\r\nb\r\nc\r\n\r\n\r\n\r\n\r\nX"},
      {"after line 7 of three ending with CR LF", kAfterLine, u"7", e + "\r\nb\r\nc\r\n", "X",
       e + "\r\nb\r\nc\r\n\r\n\r\n\r\n\r\nX"},
      {"after the last line without final CR LF", kAfterLine, u"3", e + "\r\nb\r\nc", "X\r\n",
       e + "\r\nb\r\nc\r\nX\r\n"},
      {"after the last line ending with CR LF", kAfterLine, u"3", e + "\r\nb\r\nc\r\n", "X",
       e + "\r\nb\r\nc\r\nX"},
      {"a lone LF in a CR LF file is text", kAfterLine, u"1", e + "\r\na\nb", "X", e + "\r\nXa\nb"},
      {"with mark", kAfterLine, u"1", "\xEF\xBB\xBF" + e + "\r\nb", "X",
       "\xEF\xBB\xBF" + e + "\r\nXb"},
      {"utf-16 content", kStart, u"0", e, Le(u"中"), "\xE4\xB8\xAD" + e},
  });
}

// ---------------------------------------------------------------------------
// A content file larger than a block goes in block by block: whatever a block
// boundary cuts (a CR LF, a character, a surrogate pair) comes out whole.

TEST_F(InsertTest, ContentsLongerThanABlockComeOutWholeAcrossItsBoundaries) {
  const std::string a(kIoBufferSize - 1, 'a');
  // A UTF-16 block begins behind the mark, so the pair straddles the
  // boundary when one unit of it lies before the block's last byte.
  const std::u16string wide((kIoBufferSize - 2) / 2, u'a');
  const std::string e = "\xC3\xA9";
  RunCases({
      {"a CR LF cut, into an LF file", kEnd, u"0", "x\n", a + "\r\nb\r\n", "x\n" + a + "\nb\n"},
      {"a CR at the boundary that ends no line, into a CR LF file", kStart, u"0", "x\r\n",
       a + "\rb\n", a + "\rb\r\nx\r\n"},
      {"a CR LF cut, into a CR LF file as it is", kAfterLine, u"1", "x\r\ny", a + "\r\nb",
       "x\r\n" + a + "\r\nby\r\n"},
      // Its first character makes the content UTF-8; the last is cut.
      {"a UTF-8 character cut, into code page 936", kEnd, u"0", "x",
       "\xE4\xB8\xAD" + std::string(kIoBufferSize - 4, 'a') + "\xE4\xB8\xAD",
       "x\xD6\xD0" + std::string(kIoBufferSize - 4, 'a') + "\xD6\xD0"},
      {"a surrogate pair cut and an odd last byte, into UTF-8", kStart, u"0", e,
       Le(wide + u"\U0001F600\n") + "\x01",
       std::string(wide.size(), 'a') + "\xF0\x9F\x98\x80\r\n" + e},
  });
}

// ---------------------------------------------------------------------------
// Refusals, skipped files and failures.

TEST_F(InsertTest, RefusalsTouchNoFile) {
  const std::string a = dir.WriteFile("a.txt", "a\r\n");
  struct Refusal {
    const char* name;
    std::u16string line;
    bool content;
    std::vector<ShownMessage> messages;
    std::string focus;
  };
  // 2147483648 is one more than a signed 32-bit number holds. An empty number is refused without a
  // message; a missing content file gets a message but no focus change.
  const Refusal cases[] = {
      {"empty line number: no word", u"", true, {}, ""},
      {"beyond 32 bits",
       u"2147483648",
       true,
       {{std::u16string(kInvalidNumberMessage), MessageIcon::kInformation}},
       "txtAppendLine"},
      {"negative",
       u"-2",
       true,
       {{std::u16string(kInvalidNumberMessage), MessageIcon::kInformation}},
       "txtAppendLine"},
      {"no content file",
       u"1",
       false,
       {{u"请先设置要插入的内容文件！", MessageIcon::kInformation}},
       ""},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    host = FakeHost();
    Position(kAfterLine, c.line);
    settings.SetText("txtAppendFile",
                     c.content ? Utf8ToText(dir.WriteFile("c.txt", "X")) : u"/no/such/file");
    EXPECT_EQ(Run({a}), RunOutcome::kRefused);
    EXPECT_EQ(host.messages, c.messages);
    EXPECT_EQ(host.focus, c.focus);
    EXPECT_EQ(TempDir::ReadFile(a), "a\r\n");
  }
}

// Read whole before the first file, a FIFO would be read until its writer
// stops and a device forever; neither is a content file that is missing.
TEST_F(InsertTest, AContentFileThatIsNoRegularFileIsRefusedUnread) {
  const std::string a = dir.WriteFile("a.txt", "a\r\n");
  Position(kStart);
  for (const testing::SpecialFile& special : testing::MakeSpecialFiles(dir.path() + "special/")) {
    SCOPED_TRACE(special.kind);
    host = FakeHost();
    settings.SetText("txtAppendFile", Utf8ToText(special.path));
    testing::FifoWatchdog watchdog(dir.path() + "special/fifo");
    EXPECT_EQ(Run({a}), RunOutcome::kRefused);
    EXPECT_TRUE(watchdog.InTime()) << "the run opened the FIFO";
    EXPECT_EQ(host.messages,
              (std::vector<ShownMessage>{{u"要插入的内容文件“" + Utf8ToText(special.path) +
                                              u"”不是普通文件！",
                                          MessageIcon::kInformation}}));
    EXPECT_EQ(TempDir::ReadFile(a), "a\r\n");
  }
}

TEST_F(InsertTest, NoPositionSelectedSkipsEveryFile) {
  Content("X");
  settings.SetChecked("OptInsert(2)", false);
  const std::string a = dir.WriteFile("a.txt", "a");
  EXPECT_EQ(Run({a}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(a), "a");
}

TEST_F(InsertTest, AListedFileMayBeItsOwnContentAndBinaryFilesAreLeftAlone) {
  const std::string a = dir.WriteFile("a.txt", "a\r\n");
  const std::string binary = dir.WriteFile("b.bin", "\0\1\2"s);
  settings.SetText("txtAppendFile", Utf8ToText(a));
  Position(kStart);
  EXPECT_EQ(Run({a, binary, dir.path() + "missing.txt", a}), RunOutcome::kMissingFiles);
  EXPECT_EQ(host.messages, CompletedLeaving({{binary, u"不是文本文件"},
                                             {dir.path() + "missing.txt", u"文件不存在"}}));
  // Read once before any file changed: inserted twice, each time the same.
  EXPECT_EQ(TempDir::ReadFile(a), "a\r\na\r\na\r\n");
  EXPECT_EQ(TempDir::ReadFile(binary), "\0\1\2"s);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "missing.txt"));
  EXPECT_EQ(host.busy_changes, 0);
  EXPECT_TRUE(WorkFolderEmpty());
}

TEST_F(InsertTest, FailuresStopTheRunAndLeaveTheFileAsItWas) {
  Content("X");
  const std::string e = "\xC3\xA9";
  struct Failure {
    const char* name;
    int option;
    std::string before;
    Fault fault;
  };
  const Failure cases[] = {
      {"ansi write", kAfterLine, "a\r\n", Fault::kWrite},
      {"ansi at the end, write", kEnd, "a\r\n", Fault::kWrite},
      {"ansi at the end, copy", kEnd, "a\r\n", Fault::kCopy},
      {"utf-8 write", kStart, e, Fault::kWrite},
      {"utf-8 copy", kStart, e, Fault::kCopy},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    Position(c.option, u"1");
    // The first write is the content's private copy.
    ExpectFaultLosesNothing(c.fault, c.before, "b\r\n", /*failing_write=*/2);
  }
}

// The content is copied aside before any file changes; when that fails, the
// run names the content file and touches nothing.
TEST_F(InsertTest, AContentThatCannotBeCopiedAsideChangesNoFile) {
  Content("X");
  const std::string a = dir.WriteFile("a.txt", "a\r\n");
  FaultyFileSystem fs;
  fs.FailWritesFrom(1);
  EXPECT_EQ(Run({a}, &fs), RunOutcome::kFailed);
  EXPECT_EQ(TempDir::ReadFile(a), "a\r\n");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find(Utf8ToText(dir.path() + "content.txt")),
            std::u16string::npos)
      << TextToUtf8(host.messages[0].text);
  EXPECT_TRUE(WorkFolderEmpty());
}

}  // namespace
}  // namespace kelvaro
