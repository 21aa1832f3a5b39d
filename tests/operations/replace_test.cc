/*
 * Runs the replace operation through the batch driver on real files in a temporary folder and
 * compares the bytes left on disk. Each test first stores the count, the two texts and the case
 * flag in the fake settings, then runs, since the operation takes its input from there. Two routes
 * need separate expectations: Ansi and UTF-16 results end every line with a break, while UTF-8
 * results keep a missing final break. The random test therefore checks UTF-8 against a model
 * written out in the test, and the tables give fixed results for the other kinds.
 */
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/codec.h"
#include "core/text_encoding.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/run_driver.h"
#include "operations/settings_values.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::BytesCase;
using testing::FakeHost;
using testing::Gbk;
using testing::Le;
using testing::OperationTest;
using testing::ShownMessage;
using testing::TempDir;

class ReplaceTest : public OperationTest {
 protected:
  // Index 8 is both the table slot that gets RunReplace and the operation selected in the
  // settings; the two must agree for Run() to reach it.
  ReplaceTest() : OperationTest(8, {RunReplace}) {}

  // Sets all four values on every call, so a loop over cases carries nothing over: leaving out
  // `ignore_case` turns it off again.
  void Replace(std::u16string_view n, std::u16string_view old_text, std::u16string_view new_text,
               bool ignore_case = false) {
    settings.SetText("CmbReplaceN", n);
    settings.SetText("txtReplaceOld", old_text);
    settings.SetText("txtReplaceNew", new_text);
    settings.SetChecked("chkReplaceCompare", ignore_case);
  }
};

// A case-sensitive replacement in UTF-8 runs on the bytes: random texts with
// ill-formed bytes next to the texts replaced, against the same replacement
// done on the decoded pieces and encoded again.
TEST_F(ReplaceTest, Utf8BytesAreReplacedAsTheirDecodedText) {
  // The lone \xE4 and \x80 can fall next to each other or to whole characters, which puts
  // ill-formed bytes right beside a match.
  const std::string tokens[] = {"\xE4\xB8\xAD", "\xE6\x96\x87", "a",    "aa",   "\r\n",
                                "\r",           "\n",           "\xFF", "\xE4", "\x80"};
  // "中a" and "文中" match only across neighbouring tokens, "aa" can overlap itself, and "\r" may be
  // text or half of a line end. None holds an LF.
  const std::u16string olds[] = {u"中", u"a", u"中a", u"aa", u"文中", u"\r"};
  const std::u16string news[] = {u"", u"X", u"中中"};
  const std::u16string counts[] = {u"所有", u"0", u"1", u"2", u"3"};
  // The fixed seed and the plain remainders below give the same texts on every run, so a failure
  // can be repeated.
  std::mt19937 random(5);
  int compared = 0;  // texts that are UTF-8 files; the others take the line stream
  for (int i = 0; i < 4000; ++i) {
    // Starting with a whole three-byte character keeps the text from being empty or pure ASCII,
    // which would count as Ansi.
    std::string bytes = "\xE4\xB8\xAD";
    for (int t = static_cast<int>(random() % 14); t > 0; --t) bytes += tokens[random() % 10];
    const std::u16string& old_text = olds[random() % std::size(olds)];
    const std::u16string& new_text = news[random() % std::size(news)];
    const std::u16string& count = counts[random() % std::size(counts)];
    const std::string path = dir.WriteFile("u.txt", bytes);
    // The line stream would add a final break that the model below does not expect.
    if (DetectTextEncoding(path) != TextEncodingKind::Utf8) continue;
    // The pieces of the decoded text, replaced: all left to right, or the
    // n-th in the file, counting overlapping occurrences. A text whose first
    // LF has no CR before it is cut at every LF, any other at CR LF.
    const std::u16string text = DecodeBytes(Charset::Utf8, bytes);
    const std::size_t first_lf = text.find(u'\n');
    const std::u16string separator =
        first_lf != std::u16string::npos && (first_lf == 0 || text[first_lf - 1] != u'\r')
            ? u"\n"
            : u"\r\n";
    std::u16string expected;
    // Only the first character is read, so a count added to the list must stay a single digit.
    const int n = count == u"所有" ? -1 : count[0] - u'0';
    // Declared outside the loop over pieces, because the n-th occurrence is counted through the
    // whole file.
    int seen = 0;
    std::size_t from = 0;
    for (bool more = true; more;) {
      std::size_t end = text.find(separator, from);
      more = end != std::u16string::npos;
      if (!more) end = text.size();
      std::u16string piece = text.substr(from, end - from);
      if (n < 0) {
        // The search resumes after the inserted text. Deleting "中a" from "中中aa" leaves "中a", which
        // is not matched again because the search goes on from index 1.
        for (std::size_t at = piece.find(old_text); at != std::u16string::npos;
             at = piece.find(old_text, at + new_text.size())) {
          piece.replace(at, old_text.size(), new_text);
        }
      } else {
        // Stepping by one finds overlaps: in "aaa", "aa" occurs at 0 and 1, so n = 2 replaces the
        // one at 1. With n = 0 the loop body never runs.
        for (std::size_t at = piece.find(old_text); at != std::u16string::npos && seen < n;
             at = piece.find(old_text, at + 1)) {
          if (++seen == n) piece.replace(at, old_text.size(), new_text);
        }
      }
      expected += piece + (more ? separator : u"");
      from = end + separator.size();
    }
    Replace(count, old_text, new_text);
    SCOPED_TRACE(::testing::PrintToString(bytes) + " " + TextToUtf8(old_text) + " -> " +
                 TextToUtf8(new_text) + " " + TextToUtf8(count));
    ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
    EXPECT_EQ(TempDir::ReadFile(path), EncodeToBytes(Charset::Utf8, expected));
    ++compared;
  }
  // Skipped texts compare nothing, so this keeps the test from passing with too few real
  // comparisons.
  EXPECT_GT(compared, 600);
}

// ---------------------------------------------------------------------------
// Which occurrences are replaced. The lines go through a code page 936
// file, so every line of the result ends with CR LF.

TEST_F(ReplaceTest, AllOrTheNthOccurrenceInTheWholeFile) {
  struct Case {
    const char* name;
    std::u16string n, old_text, new_text;
    bool ignore_case;
    std::u16string before, after;
  };
  // In "the counter runs across lines", "aaa" holds occurrences 1 and 2, so the third is the "aa"
  // of the next line.
  const Case cases[] = {
      {"the second in the file", u"2", u"x", u"Y", false, u"ax\r\nbx\r\ncx", u"ax\r\nbY\r\ncx\r\n"},
      {"overlapping occurrences count", u"2", u"aa", u"B", false, u"aaa", u"aB\r\n"},
      {"the counter runs across lines", u"3", u"aa", u"B", false, u"aaa\r\naa", u"aaa\r\nB\r\n"},
      {"only one in the file", u"1", u"x", u"Y", false, u"xx\r\nx", u"Yx\r\nx\r\n"},
      {"all, left to right, no overlap", u"所有", u"aa", u"B", false, u"aaaa\r\naaa",
       u"BB\r\nBa\r\n"},
      {"n beyond the occurrences", u"5", u"x", u"Y", false, u"x\r\nx", u"x\r\nx\r\n"},
      {"n = 0 replaces nothing", u"0", u"x", u"Y", false, u"x", u"x\r\n"},
      {"an empty old text changes nothing", u"所有", u"", u"Y", false, u"ab", u"ab\r\n"},
      {"an empty new text deletes", u"所有", u"b", u"", false, u"abcb", u"ac\r\n"},
      {"ignoring case; the new text keeps its own", u"所有", u"abc", u"XyZ", true, u"ABC abc aBc",
       u"XyZ XyZ XyZ\r\n"},
      {"exact by default", u"所有", u"abc", u"X", false, u"ABC abc", u"ABC X\r\n"},
      {"ignoring case beyond ASCII", u"1", u"ａｂ", u"X", true, u"ＡＢ", u"X\r\n"},
      {"the n-th ignoring case", u"2", u"A", u"_", true, u"aAa", u"a_a\r\n"},
      {"a new text with CR LF splits the line", u"所有", u"-", u"\r\n", false, u"a-b",
       u"a\r\nb\r\n"},
      {"chinese", u"所有", u"中", u"文", false, u"中国中", u"文国文\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Replace(c.n, c.old_text, c.new_text, c.ignore_case);
    ExpectFileBecomes(Gbk(c.before), Gbk(c.after));
  }
}

// With a count carried over from a.txt, b.txt would begin past 2 and stay unchanged. The two busy
// changes are one on and one off for the whole batch, not a pair per file.
TEST_F(ReplaceTest, TheCounterStartsAgainInEveryFile) {
  Replace(u"2", u"x", u"Y");
  const std::string a = dir.WriteFile("a.txt", "x\r\nx\r\nx\r\n");
  const std::string b = dir.WriteFile("b.txt", "x\r\nx\r\n");
  ASSERT_EQ(Run({a, b}), RunOutcome::kCompleted);
  EXPECT_EQ(TempDir::ReadFile(a), "x\r\nY\r\nx\r\n");
  EXPECT_EQ(TempDir::ReadFile(b), "x\r\nY\r\n");
  EXPECT_FALSE(host.busy);
  EXPECT_EQ(host.busy_changes, 2);
}

// ---------------------------------------------------------------------------
// Encodings and line ends.

TEST_F(ReplaceTest, EachKindTakesItsPath) {
  Replace(u"所有", u"b", u"中");
  // Literals are split after \xA9 and \xBF because a following "b" would be read as another hex
  // digit. The binary case needs the `s` suffix to keep the bytes from its NUL on.
  const BytesCase cases[] = {
      {"ansi gains a final break", "ab\r\nb", Gbk(u"a中\r\n中\r\n")},
      {"utf-8 keeps its missing final break",
       "\xC3\xA9"
       "b\r\nb",
       "\xC3\xA9\xE4\xB8\xAD\r\n\xE4\xB8\xAD"},
      {"utf-8 keeps its final break, a lone LF is text", "\xC3\xA9\r\nb\nb\r\n",
       "\xC3\xA9\r\n\xE4\xB8\xAD\n\xE4\xB8\xAD\r\n"},
      {"utf-8 with mark",
       "\xEF\xBB\xBF"
       "b",
       "\xEF\xBB\xBF\xE4\xB8\xAD"},
      {"utf-16le", Le(u"ab\r\nb"), Le(u"a中\r\n中\r\n")},
      {"utf-16be in its own byte order", Be(u"ab\r\nb"), Be(u"a中\r\n中\r\n")},
      {"empty files are left alone", "", ""},
      {"binary files are left alone", "b\0b"s, "b\0b"s, u"不是文本文件"},
  };
  ExpectEachFileBecomes(cases);
  EXPECT_EQ(host.events_processed, 3);  // once per UTF-8 file
}

// ---------------------------------------------------------------------------
// Refusals and failures.

TEST_F(ReplaceTest, ACountThatIsNoNumberRefusesBeforeAnyFile) {
  const std::string a = dir.WriteFile("a.txt", "x");
  // 2147483648 is one more than a signed 32-bit integer holds, and "all" is not the word the
  // setting accepts, which is "所有".
  for (const std::u16string n : {u"", u"2147483648", u"-1", u"all"}) {
    SCOPED_TRACE(TextToUtf8(n));
    // A fresh host per count, since exactly one message is expected each time.
    host = FakeHost();
    Replace(n, u"x", u"y");
    EXPECT_EQ(Run({a}), RunOutcome::kRefused);
    EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{std::u16string(kInvalidNumberMessage),
                                                         MessageIcon::kInformation}}));
    EXPECT_EQ(host.focus, "CmbReplaceN");
    EXPECT_EQ(TempDir::ReadFile(a), "x");
    EXPECT_FALSE(host.busy);
  }
}

// Both files hold an "a", so a run that went on after the fault would show as a changed b.txt.
TEST_F(ReplaceTest, FailuresStopTheRunAndLeaveTheFileAsItWas) {
  Replace(u"所有", u"a", u"b");
  // An Ansi file takes the line stream, a UTF-8 one the whole-text path.
  ExpectWriteAndCopyFaultsLoseNothing({"a\r\n",
                                       "\xC3\xA9"
                                       "a\r\n"},
                                      "a\r\n");
}

}  // namespace
}  // namespace kelvaro
