// The whole-text paths, read and written in blocks, against the whole-text
// model computed plainly here: the file decoded whole (ReadAllText), cut at
// its line end (CR LF, or every LF in a file whose first line end is a lone
// LF), the empty text after a final line end being no piece, the pieces
// changed, joined with the same line end and ended with one when the text
// was, the odd tail appended and the text encoded with the kind's mark
// (EncodeForKind). The files are larger than any read block, with a line end
// cut by the first block's edge, a piece longer than a block, and every kind
// of broken sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/charset.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/text_encoding.h"
#include "core/text_file.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::FakeSettings;
using testing::OperationRun;
using testing::TempDir;

using Pieces = std::vector<std::u16string>;

// Random pieces joined with `line_end`, in the bytes of `kind`, mark
// included; the first piece is ended with it, so that it is the file's. The
// symbols hold lone CR and LF, characters of every length, and what the
// charset cannot decode: an LF file holds CR LF too.
std::string MakeFile(TextEncodingKind kind, unsigned seed, bool lf = false) {
  std::mt19937 random(seed);
  const bool wide = kind == TextEncodingKind::Utf16Le || kind == TextEncodingKind::Utf16Be;
  const std::vector<std::string> utf8 = {
      "\r",   "\n",       "a",   "a", "b", " ", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
      "\x80", "\xF0\x9F", "\xC3"};
  const std::vector<std::string> gbk = {"\r", "\n", "a", "b", " ", "\xD6\xD0", "\x81", "\x80"};
  const std::vector<std::u16string> units = {u"\r", u"\n", u"a",      u"a",      u"b",
                                             u" ",  u"中", u"\xD800", u"\xDC00", u"\U0001F600"};
  std::string bytes;
  // The detector's sample holds well-formed UTF-8 only (the first eight
  // symbols), so that the file is taken as UTF-8.
  const auto symbol = [&]() -> std::string {
    if (wide) {
      return testing::Utf16(units[random() % units.size()], kind == TextEncodingKind::Utf16Be);
    }
    if (kind == TextEncodingKind::Ansi) return gbk[random() % gbk.size()];
    return utf8[random() % (bytes.size() < 2 * kDetectSampleSize ? 9 : utf8.size())];
  };
  const std::u16string_view line_end = lf ? u"\n" : u"\r\n";
  const std::string separator = wide ? testing::Utf16(line_end, kind == TextEncodingKind::Utf16Be)
                                     : std::string(line_end.begin(), line_end.end());
  std::string mark;
  if (kind == TextEncodingKind::Utf8Bom) mark = "\xEF\xBB\xBF";
  if (kind == TextEncodingKind::Utf16Le) mark = "\xFF\xFE";
  if (kind == TextEncodingKind::Utf16Be) mark = "\xFE\xFF";

  bytes = mark + (wide ? testing::Utf16(u"a", kind == TextEncodingKind::Utf16Be) : "a") + separator;
  const auto pieces_up_to = [&](std::size_t size) {
    while (bytes.size() < size) {
      const std::size_t length = random() % 3 == 0 ? 0 : random() % 12;
      for (std::size_t i = 0; i < length; ++i) bytes += symbol();
      bytes += separator;
    }
  };
  // A line end that the first read block cuts in two.
  pieces_up_to(kIoBufferSize - 64);
  while (bytes.size() < kIoBufferSize - separator.size() / 2) bytes += wide ? separator : "a";
  bytes.resize(kIoBufferSize - separator.size() / 2);
  bytes += separator;
  pieces_up_to(kIoBufferSize + 300'000);
  // A piece longer than a block.
  while (bytes.size() < 2 * kIoBufferSize + 500'000) bytes += symbol();
  bytes += separator;
  pieces_up_to(3 * kIoBufferSize);
  // Each file ends its own way: with a piece, with its line end, with an odd
  // byte.
  switch (seed % 3) {
    case 0:
      bytes += symbol();
      break;
    case 1:
      bytes += separator;
      break;
    default:
      bytes += symbol() + (wide ? "\x41" : "\r");
      break;
  }
  return bytes;
}

// A decoded text cut into its pieces at `line_end`; `ended` tells whether
// the text ended with one.
struct WholeText {
  Pieces pieces;
  bool ended = false;
  std::u16string line_end;
};

// The text's line end is its first LF's: LF alone, or CR LF.
WholeText CutWholeText(const std::u16string& text) {
  WholeText whole;
  const std::size_t lf = text.find(u'\n');
  whole.line_end =
      lf != std::u16string::npos && (lf == 0 || text[lf - 1] != u'\r') ? u"\n" : u"\r\n";
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t at = text.find(whole.line_end, start);
    if (at == std::u16string::npos) {
      whole.pieces.push_back(text.substr(start));
      return whole;
    }
    whole.pieces.push_back(text.substr(start, at - start));
    start = at + whole.line_end.size();
  }
  whole.ended = !text.empty();
  return whole;
}

WholeText ReadWholeText(const std::string& path, TextEncodingKind kind,
                        std::u16string* odd_tail = nullptr) {
  std::u16string text;
  EXPECT_TRUE(ReadAllText(FileSystem::Default(), path, kind, &text, odd_tail).ok());
  return CutWholeText(text);
}

// The whole-text rewrite of `bytes` when `change` makes the new pieces.
std::string WholeTextRewrite(const TempDir& dir, TextEncodingKind kind, const std::string& bytes,
                             const std::function<Pieces(const Pieces&)>& change) {
  const std::string path = dir.WriteFile("model.txt", bytes);
  std::u16string odd_tail;
  const WholeText whole = ReadWholeText(path, kind, &odd_tail);
  std::u16string text;
  const Pieces pieces = change(whole.pieces);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += whole.line_end;
    text += pieces[i];
  }
  if (whole.ended && !pieces.empty()) text += whole.line_end;
  return EncodeForKind(kind, text + odd_tail);
}

struct StreamCase {
  const char* name;
  int operation;
  OperationEntry entry;
  std::function<void(FakeSettings&)> set;
  std::vector<TextEncodingKind> kinds;
  std::function<Pieces(const Pieces&)> change;
};

Pieces KeepIf(const Pieces& pieces, const std::function<bool(const std::u16string&)>& keep) {
  Pieces kept;
  for (const std::u16string& piece : pieces) {
    if (keep(piece)) kept.push_back(piece);
  }
  return kept;
}

std::vector<StreamCase> Cases() {
  using K = TextEncodingKind;
  const std::vector<K> utf8 = {K::Utf8, K::Utf8Bom};
  const std::vector<K> rewritten = {K::Utf8, K::Utf8Bom, K::Utf16Le, K::Utf16Be};
  return {
      {"delete_empty_lines",
       2,
       {RunDeleteLines},
       [](FakeSettings& s) { s.SetChecked("OptDelEmptyLine", true); },
       rewritten,
       [](const Pieces& p) { return KeepIf(p, [](const auto& l) { return !l.empty(); }); }},
      {"delete_longer_lines",
       2,
       {RunDeleteLines},
       [](FakeSettings& s) {
         s.SetChecked("OptDelLineByLength", true);
         s.SetText("txtDelLinebyLength", u"3");
         s.SetSelectedIndex("CmbDelLineByLength", 1);
       },
       rewritten,
       [](const Pieces& p) { return KeepIf(p, [](const auto& l) { return l.size() <= 3; }); }},
      {"delete_last_lines",
       2,
       {RunDeleteLines},
       [](FakeSettings& s) {
         s.SetChecked("OptDelLast", true);
         s.SetText("txtDelLastLine", u"5");
       },
       {K::Ansi, K::Utf8, K::Utf8Bom, K::Utf16Le, K::Utf16Be},
       [](const Pieces& p) {
         return Pieces(p.begin(), p.end() - std::min<std::ptrdiff_t>(5, std::ssize(p)));
       }},
      {"dedupe",
       4,
       {RunDedupe},
       [](FakeSettings&) {},
       utf8,
       [](const Pieces& p) {
         std::set<std::u16string> seen;
         return KeepIf(p, [&seen](const auto& l) { return seen.insert(l).second; });
       }},
      {"reverse",
       12,
       {RunReverse},
       [](FakeSettings&) {},
       {K::Utf8, K::Utf8Bom, K::Utf16Le},
       [](const Pieces& p) { return Pieces(p.rbegin(), p.rend()); }},
      {"decorate_numbered",
       6,
       {RunDecorate},
       [](FakeSettings& s) {
         s.SetChecked("OptLineHeader(1)", true);
         s.SetSelectedIndex("CmbLineHeader", 0);
         s.SetText("txtLineTail", u"");
         s.SetChecked("ChkHeaderName", false);
       },
       utf8,
       [](const Pieces& p) {
         Pieces out;
         for (const std::u16string& l : p) {
           out.push_back(Utf8ToText(std::to_string(out.size() + 1)) + u"\t" + l);
         }
         return out;
       }},
      {"replace_all",
       8,
       {RunReplace},
       [](FakeSettings& s) {
         s.SetText("txtReplaceOld", u"ab");
         s.SetText("txtReplaceNew", u"\U0001F600");
         s.SetText("CmbReplaceN", u"所有");
         s.SetChecked("chkReplaceCompare", false);
       },
       utf8,
       [](const Pieces& p) {
         Pieces out;
         for (std::u16string l : p) {
           for (std::size_t at = 0; (at = l.find(u"ab", at)) != std::u16string::npos; at += 2) {
             l.replace(at, 2, u"\U0001F600");
           }
           out.push_back(l);
         }
         return out;
       }},
  };
}

TEST(WholeTextStreamingTest, RewritesAsTheWholeTextWould) {
  TempDir model_dir;
  for (const StreamCase& c : Cases()) {
    for (TextEncodingKind kind : c.kinds) {
      for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        // Seeds 4 to 6 make LF files.
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(static_cast<int>(kind)) +
                     " seed " + std::to_string(seed));
        OperationRun run{c.operation, c.entry};
        c.set(run.settings);
        const std::string before = MakeFile(kind, seed, seed > 3);
        const std::string path = run.dir.WriteFile("f.txt", before);
        ASSERT_EQ(DetectRewritableEncoding(path, FileSystem::Default()), kind);
        const std::string expected = WholeTextRewrite(model_dir, kind, before, c.change);
        ASSERT_EQ(run.Run({path}), RunOutcome::kCompleted);
        // Not EXPECT_EQ: a failure would print megabytes.
        const std::string after = TempDir::ReadFile(path);
        EXPECT_TRUE(after == expected) << "sizes " << after.size() << " and " << expected.size();
        EXPECT_TRUE(run.WorkFolderEmpty());
      }
    }
  }
}

// The line path of reverse on the same files read as code page 936: the
// lines of the line stream, last first, each ended with CR LF.
TEST(WholeTextStreamingTest, ReverseByLinesFromTheEndEqualsTheLinesReversed) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    OperationRun run{12, {RunReverse}};
    const std::string before = MakeFile(TextEncodingKind::Ansi, seed);
    std::vector<std::u16string> lines = testing::LinesThroughLineReader(run.dir, before);
    std::reverse(lines.begin(), lines.end());
    const std::string expected = testing::BytesThroughLineWriter(run.dir, lines);
    const std::string path = run.dir.WriteFile("f.txt", before);
    ASSERT_TRUE(testing::IsAnsi(path));
    ASSERT_EQ(run.Run({path}), RunOutcome::kCompleted);
    const std::string after = TempDir::ReadFile(path);
    EXPECT_TRUE(after == expected) << "sizes " << after.size() << " and " << expected.size();
  }
}

// Find lists what the pieces of the whole text hold, numbered as cut there,
// whether it searches their bytes (a case-sensitive keyword without
// surrogates in UTF-8) or their text, in a CR LF file and in an LF file.
TEST(WholeTextStreamingTest, FindNumbersThePiecesOfTheWholeText) {
  for (TextEncodingKind kind :
       {TextEncodingKind::Utf8, TextEncodingKind::Utf8Bom, TextEncodingKind::Utf16Be}) {
    for (std::u16string_view keyword : {u"ab", u"中a", u"\xDC80"}) {
      for (const bool lf : {false, true}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " " + TextToUtf8(keyword) +
                     (lf ? " lf" : " crlf"));
        OperationRun run{3, {RunFind}};
        run.settings.SetText("txtSearchKey", keyword);
        run.settings.SetText("txtSearchCount", u"2");
        run.settings.SetChecked("ChkTxtCompare", false);
        const std::string before = MakeFile(kind, 4, lf);
        const std::string path = run.dir.WriteFile("f.txt", before);
        std::u16string expected = u"查找结果：\r\n";
        std::uint64_t number = 0;
        for (const std::u16string& piece : ReadWholeText(path, kind).pieces) {
          ++number;
          std::size_t count = 0;
          for (std::size_t at = 0; (at = piece.find(keyword, at)) != std::u16string::npos; ++at) {
            ++count;
          }
          if (count != 2) continue;
          expected += u"文件：" + Utf8ToText(path) + u" 第" + Utf8ToText(std::to_string(number)) +
                      u"行找到：" + piece + u"\r\n";
        }
        ASSERT_EQ(run.Run({path}), RunOutcome::kCompleted);
        EXPECT_TRUE(run.settings.Text("txtSearchResult") == expected);
        // UTF-16 has escapes of its own; the others are found somewhere.
        if (kind != TextEncodingKind::Utf16Be || keyword != u"\xDC80") {
          EXPECT_GT(expected.size(), 20u);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvaro
