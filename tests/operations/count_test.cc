/*
 * Runs the count operation, followed by the step that opens its report, and compares the report
 * byte for byte with the expected text or HTML in code page 936. The fixture keeps the report path
 * and the ticked items in the settings, and CountsOf cuts one file's figures out of a text report
 * so that tables of contents can be checked briefly. Its host also watches the item boxes while
 * the run handles events. The later tests cover what surrounds the counting: missing files,
 * refusals, failed writes and copies, and the command line.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/codec.h"
#include "core/file_system.h"
#include "operations/operation_run.h"
#include "operations/operation_settings.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "support/cli_run.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::CliResult;
using testing::FakeHost;
using testing::FaultyFileSystem;
using testing::Gbk;
using testing::Le;
using testing::RunCli;
using testing::ShownMessage;
using testing::TempDir;

// Stops after the heading of the file column, since the headings that follow depend on which items
// are ticked; each test adds its own.
const std::u16string kHtmlHead =
    u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />"
    u"</head><body><h2>统计结果：</h2><table border=\"1\"><tr><th>文件</th>";

// Notes whether the statistics boxes are enabled while the run lets the
// window handle its events.
class WatchingHost : public FakeHost {
 public:
  // Has to be called before a run, because ProcessEvents uses the pointer unchecked. The settings
  // are not owned and must live as long as runs are made.
  void Watch(const OperationSettings& settings) { settings_ = &settings; }
  void ProcessEvents() override {
    FakeHost::ProcessEvents();
    for (int i = 0; i < 5; ++i) {
      // One enabled box at any moment sets the flag, and nothing here clears it again, so a later
      // event with all boxes disabled cannot hide it.
      if (settings_->Enabled("ChkCount(" + std::to_string(i) + ")")) enabled_during_run = true;
    }
  }
  bool enabled_during_run = false;

 private:
  const OperationSettings* settings_ = nullptr;
};

// A fresh folder, settings and host for each test, with the report named report.txt until ReportTo
// changes it. The member report and the box txtCount have to name the same file, or the tests
// would read a report the run did not write.
class CountTest : public testing::BasicOperationTest<WatchingHost> {
 protected:
  CountTest() : BasicOperationTest(10, {RunCount, OpenCountReport}) {
    host.Watch(settings);
    report = dir.path() + "report.txt";
    settings.SetText("txtCount", Utf8ToText(report));
  }

  // Ticks the items whose digit appears and unticks the rest, so each call replaces the earlier
  // choice. "01" and "10" both tick items 0 and 1 and clear 2 to 4; an empty string clears all
  // five.
  void Items(std::string_view digits) {
    for (int i = 0; i < 5; ++i) {
      settings.SetChecked("ChkCount(" + std::to_string(i) + ")",
                          digits.find(static_cast<char>('0' + i)) != std::string_view::npos);
    }
  }
  void ReportTo(const std::string& name) {
    report = dir.path() + name;
    settings.SetText("txtCount", Utf8ToText(report));
  }

  // The counts of one file for all five items, from its text report.
  std::u16string CountsOf(const std::string& content, FileSystem* fs = FileSystem::Default()) {
    Items("01234");
    const std::string path = dir.WriteFile("counted.txt", content);
    EXPECT_EQ(Run({path}, fs), RunOutcome::kCompleted);
    const std::u16string text = DecodeBytes(Charset::Gb2312, TempDir::ReadFile(report));
    const std::u16string row = Utf8ToText(path);
    // Looks for the path in the decoded report and returns what lies between it and the next CR
    // LF: a row of the path and "\t2行\t5字" gives "\t2行\t5字". The path has to survive code page 936
    // to be found; a missing row gives a marker that equals no expected count.
    const std::size_t at = text.find(row);
    if (at == std::u16string::npos) return u"<no row>";
    const std::size_t end = text.find(u"\r\n", at);
    return text.substr(at + row.size(), end - at - row.size());
  }

  std::string report;
};

// ---------------------------------------------------------------------------
// From the command line: the program itself, as a script starts it (CTest
// passes its path in KELVARO_CLI).

// ---------------------------------------------------------------------------
// The layouts, byte for byte.

TEST_F(CountTest, TextReportLayout) {
  // The two lines hold ab and c d, 2 + 3 = 5 characters: on this path the line ends are not
  // counted. The totals follow after an empty line, even for a single file.
  Items("01");
  const std::string a = dir.WriteFile("a.txt", "ab\r\nc d\r\n");
  ASSERT_EQ(Run({a}), RunOutcome::kCompleted);
  const std::u16string path = Utf8ToText(a);
  EXPECT_EQ(TempDir::ReadFile(report),
            Gbk(u"统计结果：\r\n" + path + u"\t2行\t5字\r\n\r\n合计：\t2行\t5字\r\n"));
  // The labels in code page 936.
  EXPECT_TRUE(
      TempDir::ReadFile(report).starts_with("\xCD\xB3\xBC\xC6\xBD\xE1\xB9\xFB\xA3\xBA\r\n"));
}

TEST_F(CountTest, HtmlReportLayoutWithAnEscapedPath) {
  Items("10");
  ReportTo("report.html");
  // A path with every character HTML escapes, and one that code page 936
  // cannot hold.
  const std::string a = dir.WriteFile("a&b<c>\"d\"\xF0\x9F\x98\x80.txt", "ab\r\nc d\r\n");
  const std::string b = dir.WriteFile("b.txt", "x\r\n");
  ASSERT_EQ(Run({a, b}), RunOutcome::kCompleted);
  // U+1F600 is 128512 in decimal. The escaped name is plain ASCII by now, so just the folder needs
  // converting to code page 936.
  const std::string escaped =
      Gbk(Utf8ToText(dir.path())) + "a&amp;b&lt;c&gt;&quot;d&quot;&#128512;.txt";
  // The columns keep index order although the items were given as "10". The total row adds both
  // files: 2 + 1 lines and 5 + 1 characters.
  EXPECT_EQ(TempDir::ReadFile(report),
            Gbk(kHtmlHead + u"<th>行数</th><th>字数</th></tr><tr><td>") + escaped +
                Gbk(u"</td><td>2</td><td>5</td></tr>\r\n<tr><td>") + Gbk(Utf8ToText(b)) +
                Gbk(u"</td><td>1</td><td>1</td></tr>\r\n"
                    u"<tr><td>合计</td><td>3</td><td>6</td></tr></table></body></html>\r\n"));
}

TEST_F(CountTest, TheTextReportWritesWhatCodePage936LacksAsQuestionMarks) {
  Items("0");
  const std::string a = dir.WriteFile("\xF0\x9F\x98\x80.txt", "a\r\n");
  ASSERT_EQ(Run({a}), RunOutcome::kCompleted);
  // The character takes two UTF-16 units, yet one question mark stands for it.
  EXPECT_EQ(TempDir::ReadFile(report),
            Gbk(u"统计结果：\r\n" + Utf8ToText(dir.path()) + u"?.txt\t1行\r\n\r\n合计：\t1行\r\n"));
}

TEST_F(CountTest, ItemsAppearInIndexOrderAndTotalsAddUp) {
  Items("420");
  const std::string a = dir.WriteFile("a.txt", "a b\r\n");
  const std::string b = dir.WriteFile("b.txt", "\t\r\ncc\r\n");
  ASSERT_EQ(Run({a, b}), RunOutcome::kCompleted);
  // a.txt has three characters, two of them not blank; b.txt has a tab and cc, again three and
  // two. 字符 counts two for each character, hence 6 and 4 per file and 12 and 8 in all.
  EXPECT_EQ(
      TempDir::ReadFile(report),
      Gbk(u"统计结果：\r\n" + Utf8ToText(a) + u"\t1行\t6字符\t4非空白字符\r\n" + Utf8ToText(b) +
          u"\t2行\t6字符\t4非空白字符\r\n\r\n合计：\t3行\t12字符\t8非空白字符\r\n"));
}

// ---------------------------------------------------------------------------
// Counting on the two paths.

TEST_F(CountTest, CountsPerKind) {
  // Lines, characters, character bytes, non-blank characters, their bytes.
  struct Case {
    const char* name;
    std::string content;
    std::u16string counts;
  };
  // On the line path the line ends are no characters and a last line without an end still counts:
  // 中文, CR LF, ab is 2 lines and 4 characters. UTF-8 is counted whole: ab, CR LF, c d is 2 + 2 + 3
  // = 7 characters but 1 line, since there is one CR LF pair. Of the 7, the space alone is blank,
  // leaving 6; CR and LF count as not blank. A zero byte is an ordinary character that is not
  // blank.
  const Case cases[] = {
      {"ansi lines", "ab\r\nc d\r\n", u"\t2行\t5字\t10字符\t4非空白字\t8非空白字符"},
      {"ansi, LF ends a line too", "ab\nc d", u"\t2行\t5字\t10字符\t4非空白字\t8非空白字符"},
      {"blanks only", "   \t\r\n", u"\t1行\t4字\t8字符\t0非空白字\t0非空白字符"},
      {"chinese counts one each", Gbk(u"中文 \r\n"), u"\t1行\t3字\t6字符\t2非空白字\t4非空白字符"},
      // The whole text: CR and LF count, lines are CR LF pairs, the mark
      // is no character.
      {"utf-8",
       "\xEF\xBB\xBF"
       "ab\r\nc d\r\n",
       u"\t2行\t9字\t18字符\t8非空白字\t16非空白字符"},
      {"utf-8 without final break",
       "\xEF\xBB\xBF"
       "ab\r\nc d",
       u"\t1行\t7字\t14字符\t6非空白字\t12非空白字符"},
      {"utf-8 lone LF after CR LF is no line", "\xC3\xA9\r\n\n",
       u"\t1行\t4字\t8字符\t4非空白字\t8非空白字符"},
      {"utf-16le", Le(u"中文\r\nab"), u"\t2行\t4字\t8字符\t4非空白字\t8非空白字符"},
      {"utf-16be", Be(u"中文\r\na b"), u"\t2行\t5字\t10字符\t4非空白字\t8非空白字符"},
      {"empty", "", u"\t0行\t0字\t0字符\t0非空白字\t0非空白字符"},
      {"binary as code page 936", "a\0b\r\n"s, u"\t1行\t3字\t6字符\t3非空白字\t6非空白字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CountsOf(c.content), c.counts);
  }
}

TEST_F(CountTest, AUtf8TextLongerThanOneReadCountsEveryPairOnce) {
  // CR LF pairs fall on every boundary of the reads somewhere in the file.
  std::string content = "\xEF\xBB\xBF";
  std::size_t lines = 0;
  // Seven lines of 0 to 6 letters take 35 bytes with their ends. As 35 is odd, read sizes that are
  // a power of two meet the pattern at a different place from one boundary to the next.
  while (content.size() < 700 * 1024) {
    content += std::string(lines % 7, 'x') + "\r\n";
    ++lines;
  }
  const std::u16string counts = CountsOf(content);
  // All the text is ASCII, so each byte is one character, CR and LF included; the 3 taken off is
  // the mark. A pair split between two reads and lost or counted twice would change the line
  // figure.
  EXPECT_TRUE(counts.starts_with(u"\t" + Utf8ToText(std::to_string(lines)) + u"行\t" +
                                 Utf8ToText(std::to_string(content.size() - 3)) + u"字"))
      << TextToUtf8(counts);
}

// A file system whose reads stop after one byte, as a read may: inside a
// mark, a sequence or a CR LF pair.
class ByteAtATimeReads : public FileSystemWrapper {
 public:
  ByteAtATimeReads() : FileSystemWrapper(FileSystem::Default()) {}
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    Status s = FileSystemWrapper::NewSequentialFile(path, result);
    // Wrapped only once the file has opened; a failed open passes its status on with nothing to
    // wrap.
    if (s.ok()) *result = std::make_unique<OneByte>(std::move(*result));
    return s;
  }

 private:
  class OneByte : public SequentialFile {
   public:
    explicit OneByte(std::unique_ptr<SequentialFile> file) : file_(std::move(file)) {}
    Status Read(std::size_t n, char* scratch, std::size_t* got) override {
      // Asks for one byte at most, and still for none when n is 0. The status and the number of
      // bytes got come from the real file unchanged, so its end and its errors look the same to
      // the reader.
      return file_->Read(std::min<std::size_t>(n, 1), scratch, got);
    }

   private:
    std::unique_ptr<SequentialFile> file_;
  };
};

TEST_F(CountTest, ReadsThatStopAnywhereGiveTheSameCounts) {
  // Whole and broken sequences in each kind: UTF-8 with a lead byte cut off by CR LF, code page
  // 936 ending in a lone lead byte, little-endian UTF-16 ending in half a surrogate pair and one
  // odd byte, and big-endian UTF-16 with a full pair.
  const std::string cases[] = {
      "\xEF\xBB\xBF\xE4\xB8\xAD\xF0\x9F\x98\x80 a\r\n\xE4\r\n",
      Gbk(u"中文 a\r\n") + "\xD6",
      Le(u"中\U0001F600\r\na") + "\x3D\xD8" + "\x0A",
      Be(u"中 \r\n\U0001F600"),
  };
  ByteAtATimeReads byte_at_a_time;
  for (const std::string& content : cases) {
    SCOPED_TRACE(content);
    // Compared with ordinary reads rather than fixed figures; CountsPerKind holds the figures
    // themselves.
    EXPECT_EQ(CountsOf(content, &byte_at_a_time), CountsOf(content));
  }
}

TEST_F(CountTest, AMissingFileGetsNoRow) {
  Items("0");
  const std::string a = dir.WriteFile("a.txt", "a\r\n");
  // The missing file comes first, so the run has to go on past it to reach a.txt, whose single
  // line is then the whole total.
  ASSERT_EQ(Run({dir.path() + "missing.txt", a}), RunOutcome::kMissingFiles);
  // The operation's own completion message, with the name after it.
  EXPECT_EQ(
      host.messages,
      (std::vector<ShownMessage>{{u"统计完成！\r\n以下文件未处理：\r\n" +
                                      Utf8ToText(dir.path() + "missing.txt") + u"：文件不存在",
                                  MessageIcon::kInformation}}));
  EXPECT_EQ(TempDir::ReadFile(report),
            Gbk(u"统计结果：\r\n" + Utf8ToText(a) + u"\t1行\r\n\r\n合计：\t1行\r\n"));
}

// ---------------------------------------------------------------------------
// The run around the counting.

TEST_F(CountTest, TheReportOpensAfterTheCompletionMessageAsItsKindSays) {
  struct Case {
    std::string name;
    bool html;
  };
  // The ending decides the kind, in either case of letters; a name with no ending gives a text
  // report.
  const Case cases[] = {{"r.HTM", true}, {"r.html", true}, {"r.txt", false}, {"report", false}};
  const std::string a = dir.WriteFile("a.txt", "a\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.messages.clear();
    host.reports.clear();
    Items("0");
    ReportTo(c.name);
    ASSERT_EQ(Run({a}), RunOutcome::kCompleted);
    EXPECT_EQ(host.messages,
              (std::vector<ShownMessage>{{u"统计完成！", MessageIcon::kInformation}}));
    // The flag handed over on opening and the start of the file are both checked, since a report
    // written as one kind and opened as the other would be shown wrongly.
    EXPECT_EQ(host.reports, (std::vector<std::pair<std::string, bool>>{{report, c.html}}));
    EXPECT_EQ(TempDir::ReadFile(report).starts_with("<html>"), c.html);
  }
}

TEST_F(CountTest, TheBoxesAreDisabledDuringTheRunAndEnabledAfter) {
  Items("0");
  const std::string a = dir.WriteFile("a.txt", "a\r\n");
  // The same file twice: it is not merged into one, and events are handled once for each entry.
  ASSERT_EQ(Run({a, a}), RunOutcome::kCompleted);
  // Gives the next check its meaning: had no events been handled, the flag would be false without
  // any box having been looked at.
  EXPECT_EQ(host.events_processed, 2);
  EXPECT_FALSE(host.enabled_during_run);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(settings.Enabled("ChkCount(" + std::to_string(i) + ")"));
  EXPECT_FALSE(host.busy);
}

TEST_F(CountTest, RefusalsWriteNothing) {
  const std::string a = dir.WriteFile("a.txt", "a\r\n");
  struct Case {
    const char* name;
    std::u16string report_box;
    std::string items;
    std::vector<ShownMessage> messages;
    std::vector<std::string> pickers;
  };
  // A name of blanks counts as no name, and it alone brings up the picker. The last case spells
  // the listed file with "./", so the comparison has to see that two different paths lead to one
  // file.
  const Case cases[] = {
      {"blank report name",
       u"  ",
       "0",
       {{u"请输入统计结果保存文件名称？", MessageIcon::kQuestion}},
       {"CmdCountOutFile"}},
      {"no item",
       Utf8ToText(dir.path() + "r.txt"),
       "",
       {{u"请选择要统计的项目！", MessageIcon::kInformation}},
       {}},
      {"the report would be a listed file",
       Utf8ToText(a),
       "0",
       {{u"统计结果保存文件不能是待统计的文件，请另选文件名！", MessageIcon::kInformation}},
       {}},
      {"the same file by another name",
       Utf8ToText(dir.path() + "./a.txt"),
       "0",
       {{u"统计结果保存文件不能是待统计的文件，请另选文件名！", MessageIcon::kInformation}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.messages.clear();
    host.pickers.clear();
    settings.SetText("txtCount", c.report_box);
    Items(c.items);
    EXPECT_EQ(Run({a}), RunOutcome::kRefused);
    EXPECT_EQ(host.messages, c.messages);
    EXPECT_EQ(host.pickers, c.pickers);
    EXPECT_TRUE(host.reports.empty());
    EXPECT_EQ(TempDir::ReadFile(a), "a\r\n");
    // The report named in the case without items; that refusal must not leave even an empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "r.txt"));
  }
}

// ---------------------------------------------------------------------------
// Failures lose nothing.

TEST_F(CountTest, AFailedReportLeavesAnOldReportAsItWas) {
  Items("0");
  const std::string a = dir.WriteFile("a.txt", "a\r\n");
  dir.WriteFile("report.txt", "old report");
  // The report is first written as a work file and then copied into place, and either step may
  // fail; the old report has to survive both.
  for (const bool copy_fails : {false, true}) {
    SCOPED_TRACE(copy_fails ? "copy" : "write");
    host.messages.clear();
    // New in each round, so that the two faults are never set together.
    FaultyFileSystem fs;
    if (copy_fails) {
      fs.FailCopy(true);
    } else {
      fs.FailWritesFrom(1);
    }
    EXPECT_EQ(Run({a}, &fs), RunOutcome::kFailed);
    EXPECT_EQ(TempDir::ReadFile(report), "old report");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].text.starts_with(u"处理文件失败：" + Utf8ToText(report)));
    EXPECT_TRUE(host.reports.empty());
    // A failed run has to give the window back as a completed one does, with the boxes enabled and
    // the busy state ended.
    EXPECT_TRUE(settings.Enabled("ChkCount(0)"));
    EXPECT_FALSE(host.busy);
  }
}

TEST_F(CountTest, AReportInAMissingFolderFailsBeforeCounting) {
  Items("0");
  ReportTo("no-such-folder/report.txt");
  const std::string a = dir.WriteFile("a.txt", "a\r\n");
  EXPECT_EQ(Run({a}), RunOutcome::kFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(host.messages[0].text.starts_with(u"处理文件失败：" + Utf8ToText(report)));
  // Events are handled once per file, so none at all means that the run gave up before the first
  // file.
  EXPECT_EQ(host.events_processed, 0);
}

TEST_F(CountTest, AReportThatIsNoRegularFileIsRefused) {
  Items("0");
  ExpectSpecialOutputsRefused("txtCount", {dir.WriteFile("a.txt", "a\r\n")});
  EXPECT_TRUE(host.reports.empty());
  EXPECT_TRUE(settings.Enabled("ChkCount(0)"));
}

TEST_F(CountTest, FromTheCommandLine) {
  const std::string a = dir.WriteFile("a.txt", "ab\r\nc d\r\n");
  // ChkCount=10 names items 0 and 1 by their digits, not an item ten, and their order does not
  // matter. The path follows "--", apart from the settings.
  const std::optional<CliResult> done =
      RunCli({"count", "txtCount=" + report, "ChkCount=10", "--", a});
  if (!done) GTEST_SKIP() << "KELVARO_CLI is not set";
  EXPECT_EQ(done->status, 0);
  EXPECT_EQ(done->out, "统计完成！\n");
  EXPECT_EQ(TempDir::ReadFile(report),
            Gbk(u"统计结果：\r\n" + Utf8ToText(a) + u"\t2行\t5字\r\n\r\n合计：\t2行\t5字\r\n"));

  // Names the listed file itself as the report. The result is used unchecked below because the
  // first call has shown that the program is set.
  const std::optional<CliResult> refused = RunCli({"count", "txtCount=" + a, "ChkCount=0", a});
  EXPECT_EQ(refused->status, 1);
  EXPECT_EQ(TempDir::ReadFile(a), "ab\r\nc d\r\n");
}

}  // namespace
}  // namespace kelvaro
