// Names and texts from outside, as a message shows them.
#include "core/shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/codec.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;

struct ShownCase {
  const char* name;
  std::string bytes;
  std::u16string shown;
};

TEST(ShownTextTest, EscapesWhatCouldDriveATerminalOrForgeALine) {
  const ShownCase cases[] = {
      {"plain text and CJK pass", "/tmp/报告 1.txt", u"/tmp/报告 1.txt"},
      {"a colour sequence", "a\x1b[31mred", u"a\\x1b[31mred"},
      {"line breaks and a tab", "a\nb\r\nc\td", u"a\\nb\\r\\nc\\td"},
      {"NUL, bell, backspace and DEL", "a\0b\x07\x08\x7f"s, u"a\\x00b\\x07\\x08\\x7f"},
      {"a byte that is no UTF-8",
       "a\xff"
       "b",
       u"a\\xffb"},
      {"a cut sequence is escaped byte by byte", "\xe4\xb8", u"\\xe4\\xb8"},
      {"an overlong slash", "\xc0\xaf", u"\\xc0\\xaf"},
      {"a C1 control in UTF-8",
       "a\xc2\x9b"
       "2J",
       u"a\\u009b2J"},
      {"a right-to-left override", "evil\xe2\x80\xaetxt.exe", u"evil\\u202etxt.exe"},
      {"a line separator",
       "a\xe2\x80\xa8"
       "b",
       u"a\\u2028b"},
      // Else "\x1b" typed in a name would read as the escape of an ESC.
      {"a backslash", "a\\x1b", u"a\\\\x1b"},
      {"a character beyond the BMP", "\xf0\x9f\x98\x80", u"\U0001F600"},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(ShownText(c.bytes), c.shown) << c.name;
  }
}

TEST(ShownMessageTest, KeepsTheMessagesOwnLinesAndEscapesTheRest) {
  struct Case {
    const char* name;
    std::u16string message;
    std::u16string shown;
  };
  const Case cases[] = {
      {"line breaks stay", u"处理完成！\r\n以下文件未处理：\na",
       u"处理完成！\r\n以下文件未处理：\na"},
      {"a lone CR goes back over the line", u"a\rb", u"a\\rb"},
      {"an ESC composed in raw", u"失败：a\x1b]0;title\x07", u"失败：a\\x1b]0;title\\x07"},
      {"a name that was already shown is not escaped again", ShownText("a\x1b\\"), u"a\\x1b\\\\"},
      // Utf8ToText keeps a byte that is no UTF-8 as an escape of its own,
      // which the message then shows as the byte.
      {"a raw name with a byte that is no UTF-8",
       Utf8ToText("a\xfe"
                  "b"),
       u"a\\xfeb"},
      {"a bidirectional isolate", u"a\u2067b", u"a\\u2067b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownMessage(c.message), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace kelvaro
