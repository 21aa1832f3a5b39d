// The window's settings port stops the program at a name that no control of
// the window has, as the command line's does. GoogleTest rather than QtTest
// here: only it watches a process die.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <functional>
#include <string>
#include <vector>

#include "core/line_parts.h"
#include "operations/operations.h"
#include "ui/widget_settings.h"
#include "ui_fixture.h"

namespace kelvaro::ui::testing {
namespace {

// A misspelling of a control the window has (txtLines, CmdDo, ChkCount(4),
// OptDelLine, CmbDelCondition) reaches no widget: every way in aborts with
// the name rather than reading it as empty or dropping the write.
TEST(WidgetSettingsDeathTest, AnUnknownNameAbortsWithTheName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* use;
    std::function<void(WidgetSettings&)> call;
    std::string message;  // a regular expression for the name and its line end
  };
  const std::vector<Case> cases = {
      {"Text", [](WidgetSettings& s) { (void)s.Text("txtLine"); }, "txtLine\n"},
      {"SetText", [](WidgetSettings& s) { s.SetText("txtLine", u"3"); }, "txtLine\n"},
      {"AppendText", [](WidgetSettings& s) { s.AppendText("txtLine", u"3"); }, "txtLine\n"},
      {"Checked", [](WidgetSettings& s) { (void)s.Checked("ChkCount(5)"); }, "ChkCount\\(5\\)\n"},
      {"SetChecked", [](WidgetSettings& s) { s.SetChecked("OptDelLines", true); }, "OptDelLines\n"},
      {"SelectedIndex", [](WidgetSettings& s) { (void)s.SelectedIndex("CmbDelCondtion"); },
       "CmbDelCondtion\n"},
      {"Enabled", [](WidgetSettings& s) { (void)s.Enabled("cmdDo"); }, "cmdDo\n"},
      {"SetEnabled", [](WidgetSettings& s) { s.SetEnabled("cmdDo", false); }, "cmdDo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.use);
    WindowFixture f;
    EXPECT_DEATH(c.call(f.window->Settings()), "kelvaro: unknown control " + c.message);
  }
}

// Find hands its results to the box in chunks; the box must read as it did
// when the whole text was set at the end, line breaks inside lines and a
// line longer than the part size included.
TEST(WidgetSettingsTest, AResultAppendedInChunksReadsAsTheWholeText) {
  WindowFixture f;
  f.WriteFile(QStringLiteral("a.txt"), QByteArray("\xC3\xA9 error\r\r\nno\r\nerror\rx\ny\r\n") +
                                           QByteArray(200, 'x') +
                                           QByteArray(" error\r\n\xE9\x94\x99 error"));
  const std::u16string path = f.Path(QStringLiteral("a.txt")).toStdU16String();
  f.AddRow(f.Path(QStringLiteral("a.txt")));
  f.Get<QRadioButton>(QStringLiteral("OptCommand(3)"))->click();
  WidgetSettings& settings = f.window->Settings();
  settings.SetText("txtSearchKey", u"error");

  const std::u16string whole =
      u"查找结果：\r\n文件：" + path + u" 第1行找到：\u00E9 error\r\r\n文件：" + path +
      u" 第3行找到：error\rx\ny\r\n" + u"文件：" + path + u" 第4行找到：" +
      std::u16string(200, u'x') + u" error\r\n文件：" + path + u" 第5行找到：\u9519 error\r\n";
  settings.SetText("txtSearchResult", whole);
  const std::u16string set_whole = settings.Text("txtSearchResult");
  settings.SetText("txtSearchResult", u"");

  SetFindResultChunkForTesting(1);
  SetLinePartSizeForTesting(64);
  f.Get<QPushButton>(QStringLiteral("CmdDo"))->click();
  SetFindResultChunkForTesting(0);
  SetLinePartSizeForTesting(0);
  ASSERT_FALSE(f.dialogs.messages.empty());
  EXPECT_EQ(f.dialogs.messages.back().text, QStringLiteral("查找完成！\r\n共找到匹配行：4"));
  EXPECT_TRUE(settings.Text("txtSearchResult") == set_whole);
  // Nothing of the chunks is kept for undo.
  EXPECT_FALSE(
      f.Get<QPlainTextEdit>(QStringLiteral("txtSearchResult"))->document()->isUndoAvailable());
}

}  // namespace
}  // namespace kelvaro::ui::testing

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
