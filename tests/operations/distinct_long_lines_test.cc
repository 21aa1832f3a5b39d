// Dedupe and common lines with lines longer than a part (core/long_lines.h),
// which are told apart by their length and digest and written back from
// their files: at tiny part sizes, where nearly every line of the fixtures
// is long, the results are the bytes of the usual part size, where none is,
// in memory and spilled, for every kind; and lines far past the usual part
// size give what the plain sets give.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/line_parts.h"
#include "core/memory_budget.h"
#include "core/text_encoding.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using testing::OperationRun;
using testing::TempDir;
using K = TextEncodingKind;

constexpr K kKinds[] = {K::Ansi, K::Utf8, K::Utf8Bom, K::Utf16Le, K::Utf16Be};
constexpr std::size_t kSmallBudget = 32 << 10;

std::string Encode(K kind, const std::u16string& text) {
  switch (kind) {
    case K::Utf8:
      return TextToUtf8(text);
    case K::Utf8Bom:
      return "\xEF\xBB\xBF" + TextToUtf8(text);
    case K::Utf16Le:
      return testing::Le(text);
    case K::Utf16Be:
      return testing::Be(text);
    default:
      return testing::Gbk(text);
  }
}

// Lines that are the same but for one unit, or one unit longer, or one pair
// (cut by parts of odd sizes), Chinese, a lone CR, empty lines; a number
// after most, so that there are enough distinct lines to spill. CR LF or a
// lone LF between them, and a last line with or without its end. Code page
// 936 has 中 for each unit of a pair; a UTF-16 file may end with an odd
// byte. Files of one seed hold the same lines whatever their kinds.
std::string RandomFile(std::mt19937& random, K kind, int lines, int numbers) {
  static const char16_t* const kWords[] = {u"abcdef",
                                           u"abcdeg",
                                           u"abcdefg",
                                           u"中文中文",
                                           u"中文中",
                                           u"a\rb",
                                           u"",
                                           u"x",
                                           u"Abcdef",
                                           u"\U0001F600\U0001F600x",
                                           u"\U0001F600\U0001F601x",
                                           u"a\U0001F600\U0001F600",
                                           u"\U0001F600"};
  std::u16string text;
  for (int i = 0; i < lines; ++i) {
    text += kWords[random() % std::size(kWords)];
    if (random() % 3 != 0) text += testing::Widen(std::to_string(random() % numbers));
    if (i + 1 < lines || random() % 2 == 0) text += random() % 4 == 0 ? u"\n" : u"\r\n";
  }
  if (kind == K::Ansi) {
    for (char16_t& unit : text) {
      if (unit >= 0xD800 && unit < 0xE000) unit = u'中';
    }
  }
  std::string bytes = Encode(kind, text);
  if ((kind == K::Utf16Le || kind == K::Utf16Be) && random() % 2 == 0) bytes += 'z';
  return bytes;
}

class DistinctLongLinesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetLinePartSizeForTesting(0);
    SetMemoryBudget(0);
  }
};

// Dedupe's bytes of `before`, and that no work file stays.
std::string Dedupe(const std::string& before) {
  OperationRun run{4, {RunDedupe}};
  const std::string path = run.dir.WriteFile("f.txt", before);
  EXPECT_EQ(run.Run({path}), RunOutcome::kCompleted);
  EXPECT_TRUE(run.WorkFolderEmpty());
  return TempDir::ReadFile(path);
}

// The common lines of the files, as the output file holds them.
std::string Common(const std::vector<std::string>& files) {
  OperationRun run{11, {RunCommonLines}};
  const std::string output = run.dir.path() + "common.txt";
  run.settings.SetText("txtIntersectOutput", Utf8ToText(output));
  EXPECT_EQ(run.Run(run.WriteFiles(files)), RunOutcome::kCompleted);
  EXPECT_EQ(run.MessageTexts(), (std::vector<std::u16string>{u"处理完成！"}));
  EXPECT_TRUE(run.WorkFolderEmpty());
  return TempDir::ReadFile(output);
}

template <typename Result>
void ExpectEveryPartSizeAndBudgetAgree(const std::string& trace, Result result) {
  SetLinePartSizeForTesting(0);
  SetMemoryBudget(0);
  const std::string whole = result();
  for (const std::size_t budget : {std::size_t{0}, kSmallBudget}) {
    for (const std::size_t part_size : {1, 2, 3, 5, 0}) {
      SCOPED_TRACE(trace + " budget " + std::to_string(budget) + " part size " +
                   std::to_string(part_size));
      SetLinePartSizeForTesting(part_size);
      SetMemoryBudget(budget);
      EXPECT_TRUE(result() == whole);
    }
  }
}

TEST_F(DistinctLongLinesTest, DedupeGivesTheBytesOfLinesReadWholeForEveryKind) {
  std::mt19937 random(41);
  for (K kind : kKinds) {
    // Few lines, and enough distinct ones to spill.
    for (const auto& [lines, numbers] : {std::pair{40, 3}, std::pair{6000, 3000}}) {
      const std::string before = RandomFile(random, kind, lines, numbers);
      ExpectEveryPartSizeAndBudgetAgree(
          "kind " + std::to_string(static_cast<int>(kind)) + " lines " + std::to_string(lines),
          [&] { return Dedupe(before); });
    }
  }
}

// Each kind last once, so that the long lines are read back from a file of
// each kind; the others before it share most of its lines.
TEST_F(DistinctLongLinesTest, CommonLinesGiveTheBytesOfLinesReadWholeAcrossKinds) {
  for (const auto& [lines, numbers] : {std::pair{40, 3}, std::pair{5000, 600}}) {
    for (std::size_t last = 0; last < std::size(kKinds); ++last) {
      std::vector<std::string> files;
      for (std::size_t k = 1; k <= std::size(kKinds); ++k) {
        // The same seed for each file: their lines are mostly the same.
        std::mt19937 random(43 + static_cast<unsigned>(k % 2));
        const K kind = kKinds[(last + k) % std::size(kKinds)];
        files.push_back(RandomFile(random, kind, lines, numbers));
      }
      ExpectEveryPartSizeAndBudgetAgree("last kind " +
                                            std::to_string(static_cast<int>(kKinds[last])) +
                                            " lines " + std::to_string(lines),
                                        [&] { return Common(files); });
    }
  }
}

// `pattern` again and again, to `units` units.
std::u16string Repeated(std::u16string_view pattern, std::size_t units) {
  std::u16string text;
  while (text.size() < units) text += pattern;
  return text;
}

// The lines, each followed by CR LF.
std::u16string Joined(const std::vector<std::u16string>& lines) {
  std::u16string text;
  for (const std::u16string& line : lines) text += line + u"\r\n";
  return text;
}

// Lines of more than a megabyte in every kind: a repeat of one, one the same
// but for its last unit, one a unit longer, between short lines. Dedupe keeps
// the first of each in its file's own bytes; common lines write those every
// file holds, in the order of the last, in code page 936.
TEST_F(DistinctLongLinesTest, LinesPastTheUsualPartSizeGiveWhatPlainSetsGive) {
  for (K kind : {K::Ansi, K::Utf8, K::Utf16Le}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Pairs only where the kind has them.
    const std::u16string base =
        Repeated(kind == K::Ansi ? u"abc中文 " : u"abc中文\U0001F600 ", LinePartSize() * 3 / 2);
    const std::u16string near = base.substr(0, base.size() - 1) + u"!";
    const std::u16string longer = base + u"!";
    const std::string before =
        Encode(kind, Joined({u"a", base, near, u"b", base, longer, u"a", near}));
    // A final CR LF gives the whole-text path an empty last piece, new here.
    const std::string after = Encode(kind, Joined({u"a", base, near, u"b", longer}));
    for (const std::size_t budget : {std::size_t{0}, kSmallBudget}) {
      SetMemoryBudget(budget);
      EXPECT_TRUE(Dedupe(before) == after);
    }
  }

  const std::u16string base = Repeated(u"abc中文 ", LinePartSize() * 3 / 2);
  const std::u16string near = base.substr(0, base.size() - 1) + u"!";
  const std::u16string longer = base + u"!";
  const std::u16string text = Joined({u"a", base, near, u"b", base, longer, u"a", near});
  for (const std::size_t budget : {std::size_t{0}, kSmallBudget}) {
    SetMemoryBudget(budget);
    EXPECT_TRUE(Common({Encode(K::Utf8, text), Encode(K::Utf16Le, text),
                        Encode(K::Ansi, Joined({near, u"x", u"b", base}))}) ==
                Encode(K::Ansi, Joined({near, u"b", base})));
    EXPECT_TRUE(Common({Encode(K::Ansi, text), Encode(K::Utf16Be, Joined({longer, base, u"a"})),
                        Encode(K::Utf8, Joined({base, longer, near, base}))}) ==
                Encode(K::Ansi, Joined({base, longer})));
  }
}

}  // namespace
}  // namespace kelvaro
