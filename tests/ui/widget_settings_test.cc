// The window's settings port stops the program at a name that no control of
// the window has, as the command line's does. GoogleTest rather than QtTest
// here: only it watches a process die.

#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace kelvaro::ui::testing

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
