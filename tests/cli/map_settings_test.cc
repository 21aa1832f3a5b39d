/*
 * Checks MapSettings, which holds the state of the window's controls under their names, and the
 * control table it shares its names with. The tests first fix the state a new object starts in,
 * then change it by two routes: typed setters such as SetText and SetChecked, and Assign, which
 * takes a control name and a value written as text. The routes treat mistakes differently: a
 * setter or getter given an unknown name ends the program, while Assign returns a failed Status
 * with an explanation. A test that needs settings builds its own, so the start values checked
 * first are what the later tests build on.
 */
#include "cli/map_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/control_table.h"
#include "operations/operation_table.h"

namespace kelvaro::cli {
namespace {

// The window at its very first start, as the operations see it.
TEST(MapSettingsTest, StartsWithTheFirstStartTexts) {
  struct Case {
    const char* control;
    std::u16string text;
  };
  // Numbers are held as UTF-16 text, so an empty box and one holding 0 are different starts:
  // txtLines is empty, txtHeadLines is "0". Labels are read through Text as well, which is why two
  // captions stand among the boxes.
  const std::vector<Case> cases = {
      {"txtLines", u""},
      {"txtSplitFilesCount", u""},
      {"txtHeadLines", u"0"},
      {"txtNewName", u""},
      {"TxtUniteBlankLines", u"0"},
      {"txtDelLinesStart", u"1"},
      {"txtDelLinesEnd", u"1"},
      {"txtDelLastLine", u"10"},
      {"TxtDelLineKeyCount", u"1"},
      {"txtDelLinebyLength", u""},
      {"txtSearchCount", u"1"},
      {"txtSearchResult", u""},
      {"txtAppendLine", u"0"},
      {"CmbReplaceN", u""},
      {"txtColumn1", u"1"},
      {"txtColumn2", u"3"},
      {"txtCount", u""},
      {"lblDistinct", u"滤除同一文件中的重复行..."},
      {"lblNewNameMaskLength", u"位格式化数字序号，如：001.txt"},
  };
  MapSettings settings;
  for (const Case& c : cases) {
    EXPECT_EQ(settings.Text(c.control), c.text) << c.control;
  }
}

TEST(MapSettingsTest, StartsWithTheFirstStartSelections) {
  // A member of an array is named with its index, as in OptSplitMode(1). The members of the
  // OptDelLine group have names of their own instead, and one of them is called OptDelLine too: to
  // Checked that name means the member, to Assign it means the group.
  const std::vector<const char*> checked = {
      "OptCommand(0)", "OptSplitMode(1)",  "OptNewName(1)", "OptDelLine",
      "OptOrder(0)",   "OptLineHeader(1)", "OptInsert(2)",  "OptDelColumnMode(0)",
  };
  const std::vector<const char*> unchecked = {
      "OptSplitMode(0)",   "OptNewName(3)",     "OptDelEmptyLine", "OptDelLineByStr",
      "OptOrder(1)",       "OptLineHeader(0)",  "OptInsert(0)",    "ChkSplitOutSubFolder",
      "ChkTxtCompare",     "chkReplaceCompare", "ChkHeaderName",   "ChkSpecialChar(0)",
      "ChkSpecialChar(1)", "ChkCount(0)",       "ChkCount(4)",
  };
  struct ListCase {
    const char* control;
    int index;
  };
  // Indexes count from 0. CmbNewNameMaskLength and CmbDelCondition start at 1, so lists that were
  // merely zeroed would fail here.
  const std::vector<ListCase> lists = {
      {"CmbNewNameMaskLength", 1}, {"CmbDelTxtCompare", 0}, {"CmbDelCondition", 1},
      {"CmbDelLineByLength", 0},   {"CmbLineHeader", 0},
  };
  MapSettings settings;
  for (const char* control : checked) EXPECT_TRUE(settings.Checked(control)) << control;
  for (const char* control : unchecked) EXPECT_FALSE(settings.Checked(control)) << control;
  for (const ListCase& c : lists)
    EXPECT_EQ(settings.SelectedIndex(c.control), c.index) << c.control;
}

// Walks the table rather than a list of names, so a group added there is covered without a change
// here.
TEST(MapSettingsTest, EveryOptionGroupStartsWithExactlyOneMemberSelected) {
  MapSettings settings;
  for (const ControlSpec& info : ControlTable()) {
    if (info.kind != ControlKind::kOptionGroup) continue;
    int selected = 0;
    // Each true adds 1: a sum of 0 means a group with nothing selected, 2 or more means members
    // that do not exclude each other.
    for (const OptionMember& member : info.members) selected += settings.Checked(member.control);
    EXPECT_EQ(selected, 1) << info.name;
  }
}

TEST(MapSettingsTest, SelectingAnOptionDeselectsTheRestOfItsGroupOnly) {
  MapSettings settings;
  // OptDelLineInFile has no index to show its group. That it excludes OptDelLine has to come from
  // the table, not from the spelling of the name.
  settings.SetChecked("OptDelLineInFile", true);
  EXPECT_TRUE(settings.Checked("OptDelLineInFile"));
  EXPECT_FALSE(settings.Checked("OptDelLine"));
  // Other groups keep their selection.
  EXPECT_TRUE(settings.Checked("OptSplitMode(1)"));

  settings.SetChecked("OptSplitMode(0)", true);
  EXPECT_TRUE(settings.Checked("OptSplitMode(0)"));
  EXPECT_FALSE(settings.Checked("OptSplitMode(1)"));
  // The first selection must outlive the second, since the two belong to different groups.
  EXPECT_TRUE(settings.Checked("OptDelLineInFile"));

  // SelectOperation picks a member of the OptCommand group by its index, so the initial
  // OptCommand(0) gives way like any other option.
  settings.SelectOperation(12);
  EXPECT_TRUE(settings.Checked("OptCommand(12)"));
  EXPECT_FALSE(settings.Checked("OptCommand(0)"));
}

// Unlike options, boxes that share an array name exclude nothing: clearing box 1 must leave box 3
// checked.
TEST(MapSettingsTest, CheckBoxesOfAnArrayAreIndependent) {
  MapSettings settings;
  settings.SetChecked("ChkCount(1)", true);
  settings.SetChecked("ChkCount(3)", true);
  settings.SetChecked("ChkCount(1)", false);
  EXPECT_FALSE(settings.Checked("ChkCount(1)"));
  EXPECT_TRUE(settings.Checked("ChkCount(3)"));
}

// These names exist but belong to another kind of control, so nothing aborts, unlike a name the
// table lacks. The two Cmb names show that lists differ: CmbDelCondition has an index and no text,
// CmbReplaceN has text and no index. The answer for no index is -1, because 0 is a valid first
// entry.
TEST(MapSettingsTest, NamesOfTheWrongKindReadAsEmptyAndIgnoreWrites) {
  MapSettings settings;
  settings.SetText("ChkTxtCompare", u"1");
  settings.SetText("OptDelLine", u"x");
  settings.SetChecked("txtLines", true);
  EXPECT_EQ(settings.Text("ChkTxtCompare"), u"");
  EXPECT_EQ(settings.Text("OptDelLine"), u"");
  EXPECT_EQ(settings.Text("CmbDelCondition"), u"");
  EXPECT_FALSE(settings.Checked("txtLines"));
  EXPECT_EQ(settings.SelectedIndex("txtLines"), -1);
  EXPECT_EQ(settings.SelectedIndex("CmbReplaceN"), -1);
}

// A misspelt name, or one just past an array or the operation table, is a
// mistake in the code that asked for it: every way of reaching a control
// stops the program with the name rather than reading it as empty or dropping
// the write.
TEST(MapSettingsDeathTest, AnUnknownNameAbortsWithTheName) {
  // In this style the child process starts the test program afresh and runs this test up to the
  // dying statement, instead of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* use;
    // The call is kept as a function so that it runs inside EXPECT_DEATH, in the child; made while
    // the table is built, it would end the test itself.
    std::function<void(MapSettings&)> call;
    std::string message;  // a regular expression for the name and its line end
  };
  // The names are near misses: ChkCount(5) is one past the last box, CmdD0 ends in a zero, and
  // cmdDo differs from CmdDo only in case. The line end in each message keeps a longer name from
  // matching, and parentheses are escaped because the message is a regular expression.
  const std::vector<Case> cases = {
      {"Text", [](MapSettings& s) { (void)s.Text("txtLine"); }, "txtLine\n"},
      {"TextView", [](MapSettings& s) { (void)s.TextView("txtSearchResults"); },
       "txtSearchResults\n"},
      {"SetText", [](MapSettings& s) { s.SetText("txtNewNames", u"x"); }, "txtNewNames\n"},
      {"Checked", [](MapSettings& s) { (void)s.Checked("ChkCount(5)"); }, "ChkCount\\(5\\)\n"},
      {"SetChecked", [](MapSettings& s) { s.SetChecked("OptDelLines", true); }, "OptDelLines\n"},
      {"SelectedIndex", [](MapSettings& s) { (void)s.SelectedIndex("CmbDelCondtion"); },
       "CmbDelCondtion\n"},
      {"Enabled", [](MapSettings& s) { (void)s.Enabled("CmdD0"); }, "CmdD0\n"},
      {"SetEnabled", [](MapSettings& s) { s.SetEnabled("cmdDo", false); }, "cmdDo\n"},
      {"TextWrites", [](MapSettings& s) { (void)s.TextWrites("txtSearchResul"); },
       "txtSearchResul\n"},
      {"SelectOperation", [](MapSettings& s) { s.SelectOperation(kOperationCount); },
       "OptCommand\\(" + std::to_string(kOperationCount) + "\\)\n"},
      {"SelectOperation", [](MapSettings& s) { s.SelectOperation(-1); }, "OptCommand\\(-1\\)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.use);
    MapSettings settings;
    EXPECT_DEATH(c.call(settings), "kelvaro: unknown control " + c.message);
  }
}

TEST(MapSettingsTest, EnabledUntilDisabled) {
  MapSettings settings;
  EXPECT_TRUE(settings.Enabled("CmdDo"));
  EXPECT_TRUE(settings.Enabled("ChkCount(2)"));
  settings.SetEnabled("CmdDo", false);
  // Elements of an array are enabled one by one: box 2 goes off while box 1 stays on.
  settings.SetEnabled("ChkCount(2)", false);
  EXPECT_FALSE(settings.Enabled("CmdDo"));
  EXPECT_FALSE(settings.Enabled("ChkCount(2)"));
  EXPECT_TRUE(settings.Enabled("ChkCount(1)"));
  settings.SetEnabled("CmdDo", true);
  EXPECT_TRUE(settings.Enabled("CmdDo"));
}

TEST(MapSettingsTest, LabelsTakeCaptionsAndTextWritesAreCounted) {
  MapSettings settings;
  EXPECT_EQ(settings.TextWrites("txtSearchResult"), 0u);
  settings.SetText("txtSearchResult", u"查找结果：\r\n");
  // A write replaces the text and does not append to it, so only the count of 2 tells that there
  // was an earlier one.
  settings.SetText("txtSearchResult", u"查找结果：\r\nx\r\n");
  // The caption starts non-empty, so reading it back empty proves the write arrived. It also
  // leaves the count of txtSearchResult at 2: writes are counted per control.
  settings.SetText("lblDistinct", u"");
  EXPECT_EQ(settings.TextWrites("txtSearchResult"), 2u);
  EXPECT_EQ(settings.Text("txtSearchResult"), u"查找结果：\r\nx\r\n");
  EXPECT_EQ(settings.Text("lblDistinct"), u"");
}

// Pairs that are accepted, and the state each leaves behind.
TEST(MapSettingsTest, AssignSetsValuesWrittenAsTheStoreWritesThem) {
  struct Case {
    const char* control;
    std::string value;
    std::vector<const char*> checked;
    std::vector<const char*> unchecked;
  };
  // A group takes a member's code: OptDelLine=2 selects OptDelEmptyLine. An array of check boxes
  // takes one digit per checked box in any order, so ChkCount=420 checks boxes 4, 2 and 0, and an
  // empty value checks none. Group rows such as OptSplitMode=0 choose a member other than the
  // initial one, so an Assign that did nothing would fail them.
  const std::vector<Case> cases = {
      {"ChkSplitOutSubFolder", "1", {"ChkSplitOutSubFolder"}, {}},
      {"OptSplitMode", "0", {"OptSplitMode(0)"}, {"OptSplitMode(1)"}},
      {"OptNewName", "3", {"OptNewName(3)"}, {"OptNewName(1)"}},
      {"OptOrder", "1", {"OptOrder(1)"}, {"OptOrder(0)"}},
      {"OptInsert", "0", {"OptInsert(0)"}, {"OptInsert(2)"}},
      {"OptLineHeader", "0", {"OptLineHeader(0)"}, {"OptLineHeader(1)"}},
      {"OptDelColumnMode", "4", {"OptDelColumnMode(4)"}, {"OptDelColumnMode(0)"}},
      {"OptDelLine", "0", {"OptDelLineByStr"}, {"OptDelLine"}},
      {"OptDelLine", "2", {"OptDelEmptyLine"}, {"OptDelLine"}},
      {"OptDelLine", "3", {"OptDelNullLine"}, {"OptDelLine"}},
      {"OptDelLine", "4", {"OptDelLineByLength"}, {"OptDelLine"}},
      {"OptDelLine", "5", {"OptDelLast"}, {"OptDelLine"}},
      {"OptDelLine", "6", {"OptDelLineInFile"}, {"OptDelLine"}},
      {"OptDelLine", "1", {"OptDelLine"}, {"OptDelLineByStr"}},
      {"ChkSpecialChar", "01", {"ChkSpecialChar(0)", "ChkSpecialChar(1)"}, {}},
      {"ChkSpecialChar", "1", {"ChkSpecialChar(1)"}, {"ChkSpecialChar(0)"}},
      {"ChkCount",
       "420",
       {"ChkCount(0)", "ChkCount(2)", "ChkCount(4)"},
       {"ChkCount(1)", "ChkCount(3)"}},
      {"ChkCount",
       "",
       {},
       {"ChkCount(0)", "ChkCount(1)", "ChkCount(2)", "ChkCount(3)", "ChkCount(4)"}},
  };
  for (const Case& c : cases) {
    // Fresh for each row: the rows for one group would otherwise start from the selection the row
    // before left.
    MapSettings settings;
    ASSERT_TRUE(settings.Assign(c.control, c.value).ok()) << c.control << "=" << c.value;
    for (const char* control : c.checked) {
      EXPECT_TRUE(settings.Checked(control)) << c.control << "=" << c.value << ": " << control;
    }
    for (const char* control : c.unchecked) {
      EXPECT_FALSE(settings.Checked(control)) << c.control << "=" << c.value << ": " << control;
    }
  }
}

TEST(MapSettingsTest, AssignKeepsTextsAsGivenAndSetsListIndexes) {
  MapSettings settings;
  // A text box takes any text, even letters where a number is expected; Assign does not judge it.
  // Values come in as UTF-8 and are read back as UTF-16.
  ASSERT_TRUE(settings.Assign("txtLines", "abc").ok());
  // An empty value is a value: it replaces the initial "0".
  ASSERT_TRUE(settings.Assign("txtHeadLines", "").ok());
  ASSERT_TRUE(settings.Assign("CmbReplaceN", "所有").ok());
  ASSERT_TRUE(settings.Assign("txtReplaceOld", "a=b").ok());
  ASSERT_TRUE(settings.Assign("CmbDelCondition", "2").ok());
  ASSERT_TRUE(settings.Assign("CmbNewNameMaskLength", "7").ok());
  // A leading zero is accepted in a list index, so 07 is entry 7.
  ASSERT_TRUE(settings.Assign("CmbNewNameMaskLength", "07").ok());
  EXPECT_EQ(settings.Text("txtLines"), u"abc");
  EXPECT_EQ(settings.Text("txtHeadLines"), u"");
  EXPECT_EQ(settings.Text("CmbReplaceN"), u"所有");
  EXPECT_EQ(settings.Text("txtReplaceOld"), u"a=b");
  EXPECT_EQ(settings.SelectedIndex("CmbDelCondition"), 2);
  EXPECT_EQ(settings.SelectedIndex("CmbNewNameMaskLength"), 7);
}

// Pairs that are usage errors: the explanation names the problem and the
// settings are left as they were.
TEST(MapSettingsTest, AssignRefusesWhatTheControlCannotTake) {
  struct Case {
    const char* control;
    const char* value;
    const char* explanation;  // a part of the message
  };
  // An empty value, fine for an array of check boxes, is refused for a single box, a list and a
  // group. The twenty nines exceed 64 bits and must be refused, not wrapped into range. A member's
  // own name is refused too, with the pair to write instead: OptDelEmptyLine is answered with
  // OptDelLine=2.
  const std::vector<Case> cases = {
      {"ChkSplitOutSubFolder", "2", "check box takes 0 or 1"},
      {"ChkSplitOutSubFolder", "", "check box takes 0 or 1"},
      {"ChkTxtCompare", "01", "check box takes 0 or 1"},
      {"CmbDelCondition", "3", "from 0 to 2"},
      {"CmbDelCondition", "-1", "from 0 to 2"},
      {"CmbDelCondition", "a", "from 0 to 2"},
      {"CmbDelCondition", "", "from 0 to 2"},
      {"CmbDelCondition", " 1", "from 0 to 2"},
      {"CmbNewNameMaskLength", "8", "from 0 to 7"},
      {"CmbLineHeader", "99999999999999999999", "from 0 to 1"},
      {"OptSplitMode", "2", "codes are 0, 1"},
      {"OptSplitMode", "", "codes are 0, 1"},
      {"OptNewName", "x", "codes are 0, 1, 2, 3"},
      {"OptDelLine", "7", "codes are 0, 1, 2, 3, 4, 5, 6"},
      {"OptDelColumnMode", "5", "codes are"},
      {"ChkCount", "5", "each from 0 to 4"},
      {"ChkCount", "05", "each from 0 to 4"},
      {"ChkCount", "0a", "each from 0 to 4"},
      {"ChkSpecialChar", "2", "each from 0 to 1"},
      {"txtNoSuchBox", "1", "unknown control 'txtNoSuchBox'"},
      {"", "1", "unknown control ''"},
      {"txtlines", "1", "unknown control"},
      {"lblDistinct", "x", "is a label"},
      {"CmdDo", "0", "is a button"},
      {"OptCommand", "3", "chosen by OPERATION"},
      {"OptCommand(3)", "1", "chosen by OPERATION"},
      {"OptSplitMode(1)", "1", "OptSplitMode=1"},
      {"OptDelEmptyLine", "1", "OptDelLine=2"},
      {"ChkCount(2)", "1", "one box of ChkCount"},
  };
  for (const Case& c : cases) {
    MapSettings settings;
    const Status status = settings.Assign(c.control, c.value);
    ASSERT_FALSE(status.ok()) << c.control << "=" << c.value;
    EXPECT_NE(status.what().find(c.explanation), std::string::npos)
        << c.control << "=" << c.value << ": " << status.what();
    // The explanation has to stay on one line, whatever the name or value it quotes.
    EXPECT_EQ(status.what().find('\n'), std::string::npos) << status.what();
  }
  MapSettings settings;
  // The 0 is a valid digit and the 5 is not. Box 0 must stay clear, so the whole value is checked
  // before any box is set.
  ASSERT_FALSE(settings.Assign("ChkCount", "05").ok());
  EXPECT_FALSE(settings.Checked("ChkCount(0)"));
  ASSERT_FALSE(settings.Assign("CmbDelCondition", "3").ok());
  // The initial index, neither the refused 3 nor a reset to 0.
  EXPECT_EQ(settings.SelectedIndex("CmbDelCondition"), 1);
  ASSERT_FALSE(settings.Assign("OptDelLine", "7").ok());
  EXPECT_TRUE(settings.Checked("OptDelLine"));
}

TEST(ControlTableTest, NamesAreUniqueAndSettableControlsAreFound) {
  std::vector<std::string_view> names;
  for (const ControlSpec& info : ControlTable()) {
    for (std::string_view seen : names) EXPECT_NE(seen, info.name);
    names.push_back(info.name);
    // Compares addresses: the lookup must return the table's own row, not an equal one.
    EXPECT_EQ(FindControl(info.name), &info);
    if (info.kind == ControlKind::kOptionGroup) {
      // For a group, initial is a member's code; one that no member has would leave the group with
      // nothing selected.
      EXPECT_NE(FindOptionMember(info, info.initial), nullptr) << info.name;
    }
  }
  // A member is not a control in its own right; it is found through its group.
  EXPECT_EQ(FindControl("OptDelEmptyLine"), nullptr);
}

}  // namespace
}  // namespace kelvaro::cli
