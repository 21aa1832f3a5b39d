// Lines handed out in parts (core/line_parts.h) against the same lines read
// whole: each operation runs on the same file at the usual part size, where
// every fixture line comes whole, and at tiny part sizes, where keywords,
// surrogate pairs, sequences and CR LF are cut at part edges; the results
// must be the same bytes.

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/line_parts.h"
#include "core/text_encoding.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using testing::FakeSettings;
using testing::OperationRun;
using testing::TempDir;
using K = TextEncodingKind;

constexpr K kKinds[] = {K::Ansi, K::Utf8, K::Utf8Bom, K::Utf16Le, K::Utf16Be};

std::string Encode(K kind, const std::u16string& text) {
  switch (kind) {
    case K::Utf8:
      return TextToUtf8(text);
    case K::Utf8Bom:
      return "\xEF\xBB\xBF" + TextToUtf8(text);
    case K::Utf16Le:
      return "\xFF\xFE" + testing::Le(text);
    case K::Utf16Be:
      return "\xFE\xFF" + testing::Be(text);
    default:
      return EncodeToBytes(Charset::Gb2312, text);
  }
}

// Lines of few symbols: the keyword in both cases and cut short, letters
// that fold (full-width, and a pair that folds: U+10400), CR and LF alone
// and together, tabs and spaces, Chinese.
std::vector<std::u16string> Texts(K kind) {
  std::vector<std::u16string> texts = {
      u"keykeykey\r\n\r\nKEYkEy\r\n \t \r\n\r\nkekeyy",
      u"\t\t\r\n  \r\n\r\n a\r\nkey\r\n",
      u"中文key中文KEY\r\r\n\n\nk\re\ny\r\n",
  };
  const bool pairs = kind != K::Ansi;
  std::vector<std::u16string> symbols = {u"k",    u"e", u"y",  u"K",  u"E",  u"Y",  u"\r", u"\n",
                                         u"\r\n", u" ", u"\t", u"中", u"ｋ", u"Ｋ", u"a"};
  if (pairs) {
    texts.push_back(u"\U00010400\U00010428\U00010400x\r\n\U0001F600\U0001F600\r\n");
    symbols.push_back(u"\U00010400");
    symbols.push_back(u"\U00010428");
    symbols.push_back(u"\U0001F600");
  }
  if (kind == K::Utf16Le || kind == K::Utf16Be) {
    // Lone surrogates in the file: each unit decodes to two escapes.
    const char16_t lone[] = {u'a',  0xD800, u'b',   0xDC00, 0xDBFF, 0xDBFF, u'c',  u'\r',
                             u'\n', 0xDFFF, 0xD801, 0xD802, u' ',   u'x',   u'\r', u'\n'};
    texts.emplace_back(lone, std::size(lone));
  }
  std::mt19937 random(7 + static_cast<unsigned>(kind));
  for (int i = 0; i < 6; ++i) {
    std::u16string text;
    const std::size_t length = 20 + random() % 80;
    while (text.size() < length) text += symbols[random() % symbols.size()];
    texts.push_back(text);
  }
  return texts;
}

struct PartsCase {
  const char* name;
  int operation;
  OperationEntry entry;
  std::function<void(FakeSettings&)> set;
  const char* result_box = nullptr;  // compared too, when set
};

std::vector<PartsCase> Cases() {
  const auto delete_lines = [](std::function<void(FakeSettings&)> more) {
    return [more](FakeSettings& s) {
      s.SetOptionGroup({"OptDelLine", "OptDelLineByStr", "OptDelEmptyLine", "OptDelNullLine",
                        "OptDelLineByLength", "OptDelLast", "OptDelLineInFile"});
      more(s);
    };
  };
  std::vector<PartsCase> cases = {
      {"delete_empty", 2, {RunDeleteLines}, delete_lines([](FakeSettings& s) {
         s.SetChecked("OptDelEmptyLine", true);
       })},
      {"delete_blank", 2, {RunDeleteLines}, delete_lines([](FakeSettings& s) {
         s.SetChecked("OptDelNullLine", true);
         s.SetChecked("ChkSpecialChar(0)", true);
         s.SetChecked("ChkSpecialChar(1)", true);
       })},
      {"delete_spaces_only", 2, {RunDeleteLines}, delete_lines([](FakeSettings& s) {
         s.SetChecked("OptDelNullLine", true);
         s.SetChecked("ChkSpecialChar(1)", true);
       })},
  };
  for (int test : {0, 1, 2}) {
    for (const char16_t* length : {u"0", u"3", u"7"}) {
      cases.push_back(
          {"delete_by_length", 2, {RunDeleteLines}, delete_lines([test, length](FakeSettings& s) {
             s.SetChecked("OptDelLineByLength", true);
             s.SetSelectedIndex("CmbDelLineByLength", test);
             s.SetText("txtDelLinebyLength", length);
           })});
    }
  }
  for (int condition : {0, 1, 2}) {
    for (int compare : {0, 1}) {
      for (const char16_t* keyword : {u"key", u"ke", u"kk", u"Ｋ", u"\U00010428y"}) {
        for (const char16_t* n : {u"0", u"1", u"2"}) {
          cases.push_back(
              {"delete_by_keyword", 2, {RunDeleteLines}, delete_lines([=](FakeSettings& s) {
                 s.SetChecked("OptDelLineByStr", true);
                 s.SetSelectedIndex("CmbDelCondition", condition);
                 s.SetSelectedIndex("CmbDelTxtCompare", compare);
                 s.SetText("txtDelKey", keyword);
                 s.SetText("TxtDelLineKeyCount", n);
               })});
        }
      }
    }
  }
  static const TempDir content_dir;
  static const std::u16string content =
      Utf8ToText(content_dir.WriteFile("content.txt", "in\r\nserted"));
  // Lists whose longest line is shorter than, as long as and longer than
  // lines of the files: a longer file line is kept without being gathered.
  static const std::u16string lists[] = {
      Utf8ToText(content_dir.WriteFile("list1.txt", "key\r\n\r\nk")),
      Utf8ToText(content_dir.WriteFile("list2.txt", "keykeykey\r\n \t \r\nkekeyy")),
      Utf8ToText(content_dir.WriteFile("list3.txt",
                                       "\t\t\r\n a\r\nlonger than any line of the fixtures, "
                                       "so that nothing is too long for it\r\n")),
  };
  for (const std::u16string& list : lists) {
    cases.push_back({"delete_listed", 2, {RunDeleteLines}, delete_lines([list](FakeSettings& s) {
                       s.SetChecked("OptDelLineInFile", true);
                       s.SetText("txtDelLineInFile", list);
                     })});
  }
  for (int option : {0, 1, 2}) {
    for (const char16_t* line : {u"0", u"1", u"2", u"4", u"9"}) {
      if (option != 1 && line[0] != u'0') continue;
      cases.push_back({"insert", 7, {RunInsert}, [=](FakeSettings& s) {
                         s.SetText("txtAppendFile", content);
                         s.SetChecked("OptInsert(" + std::to_string(option) + ")", true);
                         s.SetText("txtAppendLine", line);
                       }});
    }
  }
  // Heads and tails that the lines partly carry already, one whose end is
  // the tail's start, and a pair that takes UTF-8 files off their bytes.
  const std::pair<const char16_t*, const char16_t*> affixes[] = {
      {u"key", u""},
      {u"kek", u"yk"},
      {u"ｋ中", u"中文"},
      {u"", u"eyy"},
      {u"ab", u"ba"},
      {u"\U00010400", u"\U00010428"},
      {u"e", u"\U00010400\U00010428"},
  };
  for (const auto& affix : affixes) {
    // Named, not bound: clang before 16 cannot capture a structured binding.
    const char16_t* head = affix.first;
    const char16_t* tail = affix.second;
    cases.push_back({"decorate_custom", 6, {RunDecorate}, [=](FakeSettings& s) {
                       s.SetChecked("OptLineHeader(0)", true);
                       s.SetText("txtLineHead", head);
                       s.SetText("txtLineTail", tail);
                     }});
  }
  for (bool title : {false, true}) {
    for (int separator : {0, 1, -1}) {
      cases.push_back({"decorate_numbered", 6, {RunDecorate}, [=](FakeSettings& s) {
                         s.SetChecked("OptLineHeader(1)", true);
                         s.SetSelectedIndex("CmbLineHeader", separator);
                         s.SetChecked("ChkHeaderName", title);
                         s.SetText("txtLineTail", title ? u"y" : u"");
                       }});
    }
  }
  const auto delete_columns = [](int mode, std::function<void(FakeSettings&)> more) {
    return [=](FakeSettings& s) {
      s.SetChecked("OptDelColumnMode(" + std::to_string(mode) + ")", true);
      more(s);
    };
  };
  const std::pair<const char16_t*, const char16_t*> ranges[] = {
      {u"1", u"3"}, {u"2", u"2"}, {u"7", u"3"}, {u"5", u"100"}, {u"1", u"1000"}};
  for (const auto& range : ranges) {
    const char16_t* one = range.first;
    const char16_t* two = range.second;
    cases.push_back(
        {"delete_columns_range", 9, {RunDeleteColumns}, delete_columns(0, [=](FakeSettings& s) {
           s.SetText("txtColumn1", one);
           s.SetText("txtColumn2", two);
         })});
  }
  for (const char16_t* marker : {u"key", u"e", u"中文", u"\U00010428y", u"kK"}) {
    cases.push_back(
        {"delete_columns_after_marker",
         9,
         {RunDeleteColumns},
         delete_columns(1, [=](FakeSettings& s) { s.SetText("txtDelColumnFlag", marker); })});
  }
  for (int mode : {2, 3, 4}) {
    cases.push_back(
        {"delete_columns_spaces", 9, {RunDeleteColumns}, delete_columns(mode, [](FakeSettings&) {
         })});
  }
  // Occurrences that overlap ("kek" in "kekek"), a replacement that holds
  // the keyword, one that is empty, and pairs on both sides.
  const char16_t* const replacements[] = {u"X", u"", u"keykey", u"中\U00010400"};
  int replacement = 0;
  for (bool ignore_case : {false, true}) {
    for (const char16_t* old_text : {u"key", u"kek", u"Ｋ", u"\U00010428y", u"y\re"}) {
      for (const char16_t* n : {u"所有", u"1", u"2", u"3"}) {
        const char16_t* new_text = replacements[replacement++ % std::size(replacements)];
        cases.push_back({"replace", 8, {RunReplace}, [=](FakeSettings& s) {
                           s.SetText("CmbReplaceN", n);
                           s.SetText("txtReplaceOld", old_text);
                           s.SetText("txtReplaceNew", new_text);
                           s.SetChecked("chkReplaceCompare", ignore_case);
                         }});
      }
      ++replacement;  // every n meets every replacement
    }
  }
  for (bool ignore_case : {false, true}) {
    for (const char16_t* keyword : {u"key", u"ke", u"中文", u"Ｋ", u"\U00010428y", u"y\r"}) {
      for (const char16_t* n : {u"1", u"2"}) {
        cases.push_back({"find",
                         3,
                         {RunFind},
                         [=](FakeSettings& s) {
                           s.SetText("txtSearchKey", keyword);
                           s.SetText("txtSearchCount", n);
                           s.SetChecked("ChkTxtCompare", ignore_case);
                         },
                         "txtSearchResult"});
      }
    }
  }
  return cases;
}

class LinePartsOperationTest : public ::testing::Test {
 protected:
  void TearDown() override { SetLinePartSizeForTesting(0); }
};

struct Outcome {
  std::string bytes;
  std::u16string box;
};

Outcome RunOnce(const PartsCase& c, const std::string& before, std::size_t part_size) {
  SetLinePartSizeForTesting(part_size);
  OperationRun run{c.operation, c.entry};
  c.set(run.settings);
  const std::string path = run.dir.WriteFile("f.txt", before);
  EXPECT_EQ(run.Run({path}), RunOutcome::kCompleted);
  Outcome outcome{TempDir::ReadFile(path), {}};
  if (c.result_box) {
    // The box names the file; each run has a folder of its own.
    outcome.box = run.settings.Text(c.result_box);
    const std::u16string shown = Utf8ToText(path);
    std::u16string box;
    std::size_t from = 0;
    for (std::size_t at; (at = outcome.box.find(shown, from)) != std::u16string::npos;) {
      box.append(outcome.box, from, at - from);
      box += u'F';
      from = at + shown.size();
    }
    box.append(outcome.box, from);
    outcome.box = box;
  }
  return outcome;
}

TEST_F(LinePartsOperationTest, EveryPartSizeGivesTheResultOfLinesReadWhole) {
  const std::vector<PartsCase> cases = Cases();
  for (K kind : kKinds) {
    for (const std::u16string& text : Texts(kind)) {
      const std::string before = Encode(kind, text);
      for (const PartsCase& c : cases) {
        const Outcome whole = RunOnce(c, before, 0);
        for (std::size_t part_size : {1, 2, 3, 5}) {
          SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(static_cast<int>(kind)) +
                       " text " + TextToUtf8(text) + " part size " + std::to_string(part_size));
          const Outcome parts = RunOnce(c, before, part_size);
          EXPECT_EQ(parts.bytes, whole.bytes);
          EXPECT_EQ(parts.box, whole.box);
        }
      }
    }
  }
}

// The case-sensitive search of a code page 936 file runs on its bytes and
// meets a line longer than a part only after it has listed others: the file
// is searched again in parts, and every line is listed once.
TEST_F(LinePartsOperationTest, AnAnsiLineLongerThanAPartIsFoundOnceWithTheLinesAroundIt) {
  OperationRun run{3, {RunFind}};
  run.settings.SetText("txtSearchKey", u"key");
  run.settings.SetText("txtSearchCount", u"1");
  run.settings.SetChecked("ChkTxtCompare", false);
  const std::string long_line = std::string(3 * LinePartSize() / 2, 'a') + "key\xD6\xD0";
  const std::string path =
      run.dir.WriteFile("f.txt", "key\r\nno\r\n" + long_line + "\r\nkeykey\nkey");
  ASSERT_EQ(run.Run({path}), RunOutcome::kCompleted);
  const std::u16string shown = Utf8ToText(path);
  const std::u16string expected =
      u"查找结果：\r\n文件：" + shown + u" 第1行找到：key\r\n文件：" + shown + u" 第3行找到：" +
      DecodeBytes(Charset::Gb2312, long_line) + u"\r\n文件：" + shown + u" 第5行找到：key\r\n";
  EXPECT_TRUE(run.settings.Text("txtSearchResult") == expected);
}

}  // namespace
}  // namespace kelvaro
