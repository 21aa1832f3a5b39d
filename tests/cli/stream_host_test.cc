#include "cli/stream_host.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/map_settings.h"

namespace kelvaro::cli {
namespace {

TEST(StreamHostTest, MessagesArePrintedWithLineBreaks) {
  struct Case {
    std::u16string text;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {u"处理完成！", "处理完成！\n"},
      {u"查找完成！\r\n共找到匹配行：3", "查找完成！\n共找到匹配行：3\n"},
      {u"a\r\n\r\nb\r\n", "a\n\nb\n\n"},
      // CR LF and LF break a line; a lone CR, which would take the terminal
      // back over the line, is escaped, as is every other control character.
      {u"a\rb\nc\r", "a\\rb\nc\\r\n"},
      {u"a\x1b[2Jb\x07\t", "a\\x1b[2Jb\\x07\\t\n"},
      {u"", "\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    StreamHost host(out, err, /*err_is_terminal=*/true);
    host.ShowMessage(c.text, MessageIcon::kInformation);
    EXPECT_EQ(out.str(), c.printed);
    EXPECT_EQ(err.str(), "");
  }
}

TEST(StreamHostTest, ConfirmPrintsThePromptAndAnswersYes) {
  std::ostringstream out, err;
  StreamHost host(out, err, false);
  EXPECT_TRUE(host.Confirm(u"确定要清空处理列表吗？"));
  EXPECT_EQ(out.str(), "确定要清空处理列表吗？\n");
}

TEST(StreamHostTest, CaptionsReachOnlyATerminal) {
  {
    std::ostringstream out, err;
    StreamHost host(out, err, /*err_is_terminal=*/false);
    host.SetCaption("lblDistinct", u"处理文件“/a.txt”");
    host.ClearCaption();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), "");
  }
  {
    std::ostringstream out, err;
    StreamHost host(out, err, /*err_is_terminal=*/true);
    host.SetCaption("lblDistinct", u"检查第 1 个文件 10000 行");
    EXPECT_NE(err.str().find("检查第 1 个文件 10000 行"), std::string::npos);
    EXPECT_EQ(out.str(), "");
    // The caption line is erased before a message, so the two do not mix on
    // one terminal line.
    const std::size_t before = err.str().size();
    host.ShowMessage(u"处理完成！", MessageIcon::kInformation);
    EXPECT_EQ(err.str().substr(before), "\r\x1b[K");
    EXPECT_EQ(out.str(), "处理完成！\n");
  }
}

TEST(StreamHostTest, ProgressOverwritesOneTerminalLine) {
  std::string long_path = "/";
  std::string tail;
  for (int i = 0; i < 30; ++i) long_path += "日";
  for (int i = 0; i < 19; ++i) tail += "日";
  long_path += "a";
  struct Case {
    RunProgressState progress;
    std::string shown;
  };
  const Case cases[] = {
      {{0, 3, 0, "/a.txt"}, "[1/3] /a.txt"},
      {{1, 3, 0.456, "/b.txt"}, "[2/3] 45% /b.txt"},
      // The end of a long path, cut before a whole character.
      {{2, 3, 0, long_path}, "[3/3] ..." + tail + "a"},
      // The checks before the first file count the list, digits grouped.
      {{0, 999, 0, "/a.txt", true}, "正在检查文件 0 / 999"},
      {{12345, 50000, 0, "/a.txt", true}, "正在检查文件 12,345 / 50,000"},
      {{1000, 1234567, 0, "/a.txt", true}, "正在检查文件 1,000 / 1,234,567"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    StreamHost host(out, err, /*err_is_terminal=*/true);
    host.ShowProgress(c.progress);
    EXPECT_EQ(err.str(), "\r\x1b[K" + c.shown);
    host.ClearCaption();
    EXPECT_TRUE(err.str().ends_with("\r\x1b[K"));
    EXPECT_EQ(out.str(), "");

    std::ostringstream piped_out, piped_err;
    StreamHost piped(piped_out, piped_err, /*err_is_terminal=*/false);
    piped.ShowProgress(c.progress);
    EXPECT_EQ(piped_err.str(), "");
  }
}

TEST(StreamHostTest, ARewrittenBoxIsPrintedBeforeTheNextMessageOnly) {
  MapSettings settings;
  ASSERT_TRUE(settings.Assign("txtSearchResult", "typed by the user").ok());
  std::ostringstream out, err;
  StreamHost host(out, err, false);
  host.EchoBoxBeforeMessages(&settings, "txtSearchResult");

  // A refusal before the search leaves the box alone: no box is printed.
  host.ShowMessage(u"请输入要查询的内容！", MessageIcon::kInformation);
  EXPECT_EQ(out.str(), "请输入要查询的内容！\n");

  out.str("");
  settings.SetText("txtSearchResult", u"查找结果：\r\n");
  settings.SetText("txtSearchResult", u"查找结果：\r\n文件：/a.txt 第2行找到：x\r\n");
  host.ShowMessage(u"查找完成！\r\n共找到匹配行：1", MessageIcon::kInformation);
  host.ShowMessage(u"again", MessageIcon::kInformation);
  EXPECT_EQ(out.str(),
            "查找结果：\n文件：/a.txt 第2行找到：x\n"
            "查找完成！\n共找到匹配行：1\n"
            "again\n");
}

// Appended text is printed as it comes, after the box's first line, and the
// box does not hold it; a message after it starts on a line of its own.
TEST(StreamHostTest, TextAppendedToTheBoxIsPrintedAsItComes) {
  MapSettings settings;
  std::ostringstream out, err;
  {
    StreamHost host(out, err, false);
    host.EchoBoxBeforeMessages(&settings, "txtSearchResult");
    settings.SetText("txtSearchResult", u"查找结果：\r\n");
    EXPECT_EQ(out.str(), "");
    settings.AppendText("txtSearchResult", u"a\r\nb\r\r\n");
    EXPECT_EQ(out.str(), "查找结果：\na\nb\r\n");
    settings.AppendText("txtSearchResult", u"");
    settings.AppendText("txtSearchResult", u"\u4E2D\r");
    EXPECT_EQ(settings.Text("txtSearchResult"), u"查找结果：\r\n");
    host.ShowMessage(u"done", MessageIcon::kInformation);
    EXPECT_EQ(out.str(), "查找结果：\na\nb\r\n\xE4\xB8\xAD\r\ndone\n");
  }
  // Without a host to print it, the box holds what is appended.
  settings.AppendText("txtSearchResult", u"x\r\n");
  EXPECT_EQ(settings.Text("txtSearchResult"), u"查找结果：\r\nx\r\n");
}

TEST(StreamHostTest, ABoxWithoutAFinalLineBreakIsNotGluedToTheMessage) {
  MapSettings settings;
  std::ostringstream out, err;
  StreamHost host(out, err, false);
  host.EchoBoxBeforeMessages(&settings, "txtSearchResult");
  settings.SetText("txtSearchResult", u"last line");
  host.ShowMessage(u"done", MessageIcon::kInformation);
  EXPECT_EQ(out.str(), "last line\ndone\n");
}

TEST(StreamHostTest, OutputTextTurnsOnlyCrLfIntoLf) {
  struct Case {
    std::u16string text;
    std::string printed;
  } cases[] = {
      {u"", ""},
      {u"a\r\nb", "a\nb"},
      {u"a\rb\n", "a\rb\n"},
      {u"\r", "\r"},
      {u"\r\r\n\r\n", "\r\n\n"},
      {u"文件：a\r\n",
       "\xE6\x96\x87\xE4\xBB\xB6\xEF\xBC\x9A"
       "a\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToOutputText(c.text), c.printed);
}

}  // namespace
}  // namespace kelvaro::cli
