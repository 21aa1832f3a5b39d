#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::BytesCase;
using testing::Gbk;
using testing::Le;
using testing::OperationTest;
using testing::TempDir;

class DecorateTest : public OperationTest {
 protected:
  DecorateTest() : OperationTest(6, {RunDecorate}) {
    // The panel at its first start: numbered, TAB separator.
    settings.SetChecked("OptLineHeader(1)", true);
    settings.SetSelectedIndex("CmbLineHeader", 0);
  }

  void Custom(std::u16string_view head, std::u16string_view tail) {
    settings.SetChecked("OptLineHeader(0)", true);
    settings.SetText("txtLineHead", head);
    settings.SetText("txtLineTail", tail);
  }
};

// ---------------------------------------------------------------------------
// What a line already carries at its start or end is reused.

TEST_F(DecorateTest, HeadsAndTailsAreNeverDoubled) {
  struct Case {
    std::u16string head, tail;
    std::string line, decorated;
  };
  const Case cases[] = {
      {u"ab", u"", "bc", "abc"},  // the line's leading b is the head's end
      {u"ab", u"", "b", "ab"},      {u"ab", u"", "abx", "abx"},    // already there
      {u"ab", u"", "ba", "aba"},    {u"aba", u"", "bab", "abab"},  // the longest reusable part wins
      {u"ab", u"", "Abx", "abAbx"},                                // exact comparison
      {u"", u"xy", "ax", "axy"},    {u"", u"xy", "axy", "axy"},   {u"", u"xy", "a", "axy"},
      {u"", u"xy", "y", "yxy"},     {u"ab", u"xy", "", "abxy"},  // an empty line gets both whole
      {u"ab", u"ba", "", "aba"},  // the head's end is the tail's start
      {u"[", u"]", "[x]", "[x]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " -> " + c.decorated);
    Custom(c.head, c.tail);
    ExpectFileBecomes(c.line + "\r\n", c.decorated + "\r\n");
  }
}

TEST_F(DecorateTest, NumberedHeads) {
  struct Case {
    const char* name;
    int separator;  // CmbLineHeader
    bool title;
    std::u16string tail;
    std::u16string expected;
  };
  const Case cases[] = {
      {"title and TAB", 0, true, u"", u"行号\tname\r\n1\ta\r\n2\tb\r\n"},
      {"space", 1, false, u"", u"1 name\r\n2 a\r\n3 b\r\n"},
      {"no separator chosen", -1, false, u"", u"1name\r\n2a\r\n3b\r\n"},
      {"with a tail", 0, false, u";", u"1\tname;\r\n2\ta;\r\n3\tb;\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.SetSelectedIndex("CmbLineHeader", c.separator);
    settings.SetChecked("ChkHeaderName", c.title);
    settings.SetText("txtLineTail", c.tail);
    ExpectFileBecomes("name\r\na\r\nb", Gbk(c.expected));
  }
}

TEST_F(DecorateTest, NumberingRestartsInEveryFileAndIgnoresTheHeadText) {
  settings.SetText("txtLineHead", u"ignored");
  const std::string a = dir.WriteFile("a.txt", "x\r\ny\r\n");
  const std::string b = dir.WriteFile("b.txt", "z\r\n");
  ASSERT_EQ(Run({a, b}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(a), "1\tx\r\n2\ty\r\n");
  EXPECT_EQ(TempDir::ReadFile(b), "1\tz\r\n");
  EXPECT_EQ(host.messages, Completed());
  EXPECT_FALSE(host.busy);
}

TEST_F(DecorateTest, CustomModeWithNothingToAddEndsAtOnce) {
  Custom(u"", u"");
  const std::string a = dir.WriteFile("a.txt", "x");
  EXPECT_EQ(Run({a}), RunOutcome::kRefused);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(TempDir::ReadFile(a), "x");
  EXPECT_TRUE(settings.Enabled("CmdDo"));
}

// ---------------------------------------------------------------------------
// Encodings and line ends.

TEST_F(DecorateTest, EachKindTakesItsPathAndKeepsItsEncoding) {
  settings.SetText("txtLineTail", u"!");
  const BytesCase cases[] = {
      {"ansi gains a final break", "a\r\nb", "1\ta!\r\n2\tb!\r\n"},
      {"ansi gbk", Gbk(u"中\r\n"), Gbk(u"1\t中!\r\n")},
      // The whole-text path: a lone LF in a CR LF file is text.
      {"utf-8 ending with CR LF", "\xC3\xA9\r\na\nb\r\n", "1\t\xC3\xA9!\r\n2\ta\nb!\r\n"},
      {"utf-8 without final break", "\xC3\xA9\r\nb", "1\t\xC3\xA9!\r\n2\tb!"},
      {"utf-8 with mark",
       "\xEF\xBB\xBF"
       "a\r\nb",
       "\xEF\xBB\xBF"
       "1\ta!\r\n2\tb!"},
      {"utf-16le", Le(u"中\r\nb"), Le(u"1\t中!\r\n2\tb!\r\n")},
      {"utf-16be keeps its byte order", Be(u"中\r\nb"), Be(u"1\t中!\r\n2\tb!\r\n")},
      {"empty", "", ""},
      {"binary is left alone", "a\0b\r\n"s, "a\0b\r\n"s, u"不是文本文件"},
  };
  ExpectEachFileBecomes(cases);
  // The whole-text path lets the window repaint once per file.
  EXPECT_EQ(host.events_processed, 3);
}

// ---------------------------------------------------------------------------
// Failures lose nothing.

TEST_F(DecorateTest, FailuresStopTheRunAndLeaveTheFileAsItWas) {
  // An Ansi file takes the line stream, a UTF-8 one the whole-text path.
  ExpectWriteAndCopyFaultsLoseNothing({"a\r\n", "\xC3\xA9\r\n"}, "b\r\n");
}

}  // namespace
}  // namespace kelvaro
