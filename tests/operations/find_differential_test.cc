// Find searches UTF-8 and Ansi files on their bytes, in blocks, decoding
// only the lines a byte filter points out. On random texts it must list what
// testing every line of the decoded text with KeywordCountMatches lists:
// texts of ASCII, Chinese and letters with several case forms (K and the
// Kelvin sign, s and the long s, full-width letters, final sigma), ill-formed
// bytes, lone CR and LF, CR LF at block edges, lines longer than a small part
// size, files whose first line end is CR LF and files whose first is a lone
// LF, with and without a mark, both case rules and several N.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/line_parts.h"
#include "core/text_encoding.h"
#include "operations/keyword_count.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using testing::OperationTest;
using testing::Widen;

// Whether the first LF of the text has no CR before it. No byte of a longer
// sequence is CR or LF in either charset here.
bool IsLfFile(std::string_view bytes) {
  const std::size_t at = bytes.find('\n');
  return at != std::string_view::npos && (at == 0 || bytes[at - 1] != '\r');
}

// The lines as a whole-text reading gives them: the decoded text (its mark
// skipped) cut at every CR LF, or at every LF in an LF file; nothing after a
// final line end.
std::vector<std::u16string> TextPieces(const std::string& bytes) {
  std::u16string text = DecodeBytes(
      Charset::Utf8, std::string_view(bytes).starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes);
  const std::u16string separator = IsLfFile(bytes) ? u"\n" : u"\r\n";
  std::vector<std::u16string> pieces;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t at = text.find(separator, from);
    pieces.push_back(text.substr(from, at == std::u16string::npos ? at : at - from));
    if (at == std::u16string::npos) break;
    from = at + separator.size();
  }
  return pieces;
}

// The lines as the line stream reads them: LF ends a line, a CR before it
// is not part of it (but in an LF file), a last line without LF is a line.
std::vector<std::u16string> StreamLines(const std::string& bytes) {
  const bool cr_is_text = IsLfFile(bytes);
  std::vector<std::u16string> lines;
  for (std::size_t from = 0; from < bytes.size();) {
    std::size_t at = bytes.find('\n', from);
    std::string line = bytes.substr(from, at == std::string::npos ? at : at - from);
    if (at != std::string::npos && !cr_is_text && !line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(DecodeBytes(Charset::Gb2312, line));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return lines;
}

const std::vector<std::string> kUtf8Fragments = {
    "a",
    "b",
    "k",
    "K",
    "s",
    "S",
    "e",
    "E",
    "7",
    " ",
    "ab",
    "ks",
    "\xE4\xB8\xAD",  // 中
    "\xE6\x96\x87",  // 文
    "\xE2\x84\xAA",  // Kelvin sign, folds to k
    "\xC5\xBF",      // long s, folds to s
    "\xEF\xBC\xA1",  // full-width A
    "\xEF\xBD\x81",  // full-width a
    "\xCF\x82",      // final sigma, folds to sigma
    "\xCF\x83",
    "\xCE\xA3",
    "\xC3\x9F",          // sharp s
    "\xE1\xBA\x9E",      // capital sharp s, folds to sharp s
    "\xF0\x9F\x98\x80",  // U+1F600, a surrogate pair
    "\r",
    "\n",
    "\r\n",
    "\r\n",
    "\r\n",
    "\r\r\n",
};
// Ill-formed: a lone continuation, a cut sequence, an overlong form, a
// surrogate, a byte that starts nothing.
const std::vector<std::string> kIllFormed = {"\x80", "\xE4\xB8", "\xC0\x80", "\xED\xA0\x80",
                                             "\xFF"};
const std::vector<std::string> kAnsiFragments = {
    "a",        "b",  "A",    "k",  "K",    "7", " ", "ab",
    "\xD6\xD0",  // 中
    "\xCE\xC4",  // 文
    "\x81\x41",  // a lead byte before "A", a character of its own
    "\x81",      // a lead byte before whatever follows
    "\r",       "\n", "\r\n", "\n", "\r\n",
};

const std::vector<std::u16string> kKeywords = {
    u"a",
    u"ab",
    u"aa",
    u"k",
    u"K",
    u"s",
    u"\u017F",
    u"ks",
    u"K7",
    u"e7",
    u"7",
    u"\u4E2D",
    u"\u4E2D\u6587",
    u"a\u4E2D",
    u"\uFF41",
    u"\uFF21",
    u"\u03C3",
    u"\u03C2",
    u"\u00DF",
    u"\U0001F600",
    u"a\r",
    u"\n",
    u"\r",
    u" ",
    u" 7",
    u"\u212A",
    // A byte's escape, alone and beside a character; half of a pair.
    u"\xDC80",
    u"a\xDCFF",
    u"\xD83D",
    u"\xDE00",
    // A character code page 936 lacks.
    u"\u00E9",
};

struct Fixture {
  TextEncodingKind kind;
  std::string bytes;
};

Fixture RandomFixture(std::mt19937& random) {
  const int choice = static_cast<int>(random() % 3);
  const bool ansi = choice == 0;
  const bool mark = choice == 2;
  const std::vector<std::string>& fragments = ansi ? kAnsiFragments : kUtf8Fragments;
  // The detector must take the file for what it is: UTF-8 without a mark
  // starts with a character outside ASCII and holds no ill-formed byte, an
  // Ansi file starts with a pair that UTF-8 cannot read.
  std::string bytes = ansi ? "\xD6\xD0" : mark ? "\xEF\xBB\xBF" : "\xC3\xA9";
  const int count = static_cast<int>(random() % 400);
  for (int i = 0; i < count; ++i) {
    if (mark && random() % 12 == 0) {
      bytes += kIllFormed[random() % kIllFormed.size()];
    } else if (random() % 40 == 0) {
      // A long line: past any small part size.
      const std::string& f = fragments[random() % 12];
      for (int j = static_cast<int>(random() % 90); j > 0; --j) bytes += f;
    } else {
      bytes += fragments[random() % fragments.size()];
    }
  }
  // Sometimes no text after the mark, sometimes a final CR LF.
  if (mark && random() % 10 == 0) bytes = "\xEF\xBB\xBF";
  if (random() % 4 == 0) bytes += "\r\n";
  return {ansi   ? TextEncodingKind::Ansi
          : mark ? TextEncodingKind::Utf8Bom
                 : TextEncodingKind::Utf8,
          bytes};
}

class FindDifferentialTest : public OperationTest {
 protected:
  FindDifferentialTest() : OperationTest(3, {RunFind}) {}
  void TearDown() override {
    SetLinePartSizeForTesting(0);
    SetFindResultChunkForTesting(0);
  }
};

TEST_F(FindDifferentialTest, ListsWhatTestingEveryDecodedLineLists) {
  std::mt19937 random(20261225);
  const std::size_t part_sizes[] = {16, 17, 31, 64, 0};
  const std::size_t chunks[] = {1, 40, 0};
  for (int round = 0; round < 1500; ++round) {
    const Fixture f = RandomFixture(random);
    const std::u16string& keyword = kKeywords[random() % kKeywords.size()];
    const bool ignore_case = random() % 2 == 0;
    const int n = 1 + static_cast<int>(random() % 3);
    SetLinePartSizeForTesting(part_sizes[random() % std::size(part_sizes)]);
    const std::size_t chunk = chunks[random() % std::size(chunks)];
    SetFindResultChunkForTesting(chunk);

    const std::string path = dir.WriteFile("f.txt", f.bytes);
    ASSERT_EQ(DetectTextEncoding(path), f.kind) << round;
    std::u16string expected = u"查找结果：\r\n";
    int found = 0;
    const std::vector<std::u16string> lines =
        f.kind == TextEncodingKind::Ansi ? StreamLines(f.bytes) : TextPieces(f.bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!KeywordCountMatches(lines[i], keyword, n, ignore_case, kExactly)) continue;
      expected += u"文件：" + Widen(path) + u" 第" + Widen(std::to_string(i + 1)) + u"行找到：" +
                  lines[i] + u"\r\n";
      ++found;
    }

    settings.SetText("txtSearchKey", keyword);
    settings.SetText("txtSearchCount", Widen(std::to_string(n)));
    settings.SetChecked("ChkTxtCompare", ignore_case);
    host = testing::FakeHost();
    const std::size_t appends_before = settings.Appends("txtSearchResult");
    ASSERT_EQ(Run({path}), RunOutcome::kCompleted) << round;
    // A chunk of one byte hands each listed line over on its own.
    if (chunk == 1) {
      EXPECT_GE(settings.Appends("txtSearchResult") - appends_before, std::size_t(found));
    }
    ASSERT_TRUE(settings.Text("txtSearchResult") == expected)
        << "round " << round << ", keyword " << TextToUtf8(keyword) << ", n " << n
        << (ignore_case ? ", ignoring case" : "") << ", part size " << LinePartSize();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              u"查找完成！\r\n共找到匹配行：" + Widen(std::to_string(found)));
  }
}

}  // namespace
}  // namespace kelvaro
