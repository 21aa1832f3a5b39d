// Sorting against the SQLite engine it once went through (sort_oracle/):
// random files of every kind, sorted both ways, in memory and through runs,
// must come out as the same bytes as the oracle's ordered query gives them.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "operations/operation_run.h"
#include "operations/operations.h"
#include "operations/sort_oracle/work_database.h"
#include "operations/text_paths.h"
#include "support/small_budget.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::OperationTest;
using testing::SmallBudget;
using testing::TempDir;

// Characters whose order the collator decides in different ways: Chinese by
// pinyin (some with several readings), Latin letters of both cases, digits,
// their full-width forms, punctuation of both kinds, and control characters
// the collator ignores, so that only the bytes tell some lines apart.
const std::u16string kChinese =
    u"阿啊爱安八白班包北本比边不才草茶长车成吃出春从大的地点东都对多二发方飞"
    u"分高个给工国过还海好和黑红后花话回会活机家见江交金进京九就开看可空口来"
    u"老了李里两林六龙路妈马满么美们米明木那南你年女朋平七其起前钱强亲青情去"
    u"人日如三山上少生十时是手书水说四他天听同头外王为文我五西下先小心新行学"
    u"一以音有鱼雨月在张这中重周主子自走作";
const std::u16string kLatin = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::u16string kDigits = u"0123456789";
const std::u16string kFullWidth = u"０１２３４５６７８９ＡＢＣＸＹＺａｂｃｘｙｚ　！？";
const std::u16string kPunctuation = u" .,-_!?~，。！？、（）";
const std::u16string kIgnored = u"\x01\x02\t\x1F";

enum class Kind { kAnsi, kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be };

struct KindCase {
  const char* name;
  Kind kind;
  TextEncodingKind detected;
};

const KindCase kKinds[] = {
    {"ansi", Kind::kAnsi, TextEncodingKind::Ansi},
    {"utf-8", Kind::kUtf8, TextEncodingKind::Utf8},
    {"utf-8 with mark", Kind::kUtf8Bom, TextEncodingKind::Utf8Bom},
    {"utf-16le", Kind::kUtf16Le, TextEncodingKind::Utf16Le},
    {"utf-16be", Kind::kUtf16Be, TextEncodingKind::Utf16Be},
};

// One random file: its lines, with line breaks of both kinds, in one kind's
// bytes. The same seed gives the same file.
class Corpus {
 public:
  Corpus(std::uint32_t seed, Kind kind) : random_(seed), kind_(kind) {
    alphabets_ = {kChinese, kLatin, kDigits, kFullWidth, kPunctuation, kIgnored, u"aAbB"};
    std::u16string mixed;
    for (const auto& a : alphabets_) mixed += a;
    alphabets_.push_back(mixed);
    if (kind == Kind::kUtf16Le || kind == Kind::kUtf16Be) {
      // Only UTF-16 text may hold U+0000; a lone surrogate there is two
      // undecodable bytes.
      alphabets_.push_back(u"a\0b"s);
      alphabets_.push_back(std::u16string{u'x', 0xD800, u'y', 0xDFFF});
    }
    for (int i = 0; i < 3; ++i) prefixes_.push_back(Text(Pick(2700)));
  }

  // The file's bytes, `lines` lines long.
  std::string Bytes(int lines) {
    std::string bytes = Mark();
    std::vector<std::string> made;
    for (int i = 0; i < lines; ++i) {
      std::string line;
      if (!made.empty() && Pick(10) == 0) {
        line = made[Pick(made.size())];  // an identical line
      } else {
        line = Encode(Line());
        if (Pick(40) == 0) line += Undecodable();
      }
      made.push_back(line);
      bytes += line;
      if (i + 1 < lines || Pick(2) == 0) bytes += Encode(Pick(3) == 0 ? u"\n" : u"\r\n");
    }
    // An odd last byte, which no line holds.
    if ((kind_ == Kind::kUtf16Le || kind_ == Kind::kUtf16Be) && Pick(3) == 0) bytes += "\x41";
    return bytes;
  }

 private:
  std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  std::u16string Text(std::size_t length) {
    const std::u16string& alphabet = alphabets_[Pick(alphabets_.size())];
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[Pick(alphabet.size())];
    return text;
  }

  // Lengths around the piece boundaries and the start of Text, and lines
  // that share a long start, so that the later pieces decide.
  std::u16string Line() {
    static constexpr std::size_t kEdges[] = {126, 127, 128, 254, 255, 2666, 2667, 2668, 3000};
    switch (Pick(12)) {
      case 0:
        return u"";
      case 1:
      case 2: {
        const std::size_t length = kEdges[Pick(std::size(kEdges))];
        std::u16string line = prefixes_[Pick(prefixes_.size())].substr(0, length);
        if (Pick(2) == 0 && !line.empty()) line.back() = Text(1)[0];
        return line;
      }
      case 3:
        return Text(kEdges[Pick(std::size(kEdges))]);
      default:
        return Text(Pick(40));
    }
  }

  std::string Mark() const {
    switch (kind_) {
      case Kind::kUtf8Bom:
        return "\xEF\xBB\xBF";
      case Kind::kUtf16Le:
        return "\xFF\xFE";
      case Kind::kUtf16Be:
        return "\xFE\xFF";
      default:
        return "";
    }
  }

  std::string Encode(std::u16string_view text) const {
    switch (kind_) {
      case Kind::kAnsi:
        return testing::Gbk(text);
      case Kind::kUtf8:
      case Kind::kUtf8Bom:
        return TextToUtf8(std::u16string(text));
      case Kind::kUtf16Le:
        return testing::Utf16(text, /*big_endian=*/false);
      case Kind::kUtf16Be:
        return testing::Utf16(text, /*big_endian=*/true);
    }
    return "";
  }

  // Bytes the kind's decoder cannot decode, where the kind's detection still
  // holds: a code page 936 lead without its pair, bytes that start no UTF-8
  // sequence behind a mark.
  std::string Undecodable() {
    switch (kind_) {
      case Kind::kAnsi:
        return Pick(2) == 0 ? "\x81"
                              "0"
                            : "\xFE";
      case Kind::kUtf8Bom:
        return Pick(2) == 0 ? "\xFF" : "\xC0\xAF";
      default:
        return "";
    }
  }

  std::mt19937 random_;
  Kind kind_;
  std::vector<std::u16string> alphabets_;
  std::vector<std::u16string> prefixes_;
};

constexpr TextPaths kSortPaths = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kLines,
    .utf8_bom = TextPath::kLines,
    .utf16_le = TextPath::kLines,
    .utf16_be = TextPath::kLines,
    .none = TextPath::kLines,
    .none_files = NoneFiles::kEmpty,
};

// What sorting gave before it had an engine of its own: the file's lines
// through the oracle's ordered query, written back in the file's encoding
// and mark, each with the file's line end, the odd last byte after them.
std::string OracleSortedBytes(const TempDir& dir, const std::string& path, bool descending) {
  const PathChoice choice = ChooseTextPath(FileSystem::Default(), path, kSortPaths);
  const TextEncodingKind kind = choice.kind;
  const LineForm form = LineFormForKind(kind);
  std::unique_ptr<LineReader> reader;
  EXPECT_TRUE(LineReader::Open(FileSystem::Default(), path, form, choice.ends, &reader).ok());
  std::vector<std::u16string> lines;
  std::u16string line;
  while (reader->ReadLine(&line)) lines.push_back(line);
  EXPECT_TRUE(reader->status().ok());
  std::vector<std::u16string> sorted;
  const Status s = testing::OracleSort(lines, descending, &sorted);
  EXPECT_TRUE(s.ok()) << s.ToString();

  const std::string expected = dir.path() + "expected.txt";
  std::unique_ptr<WritableFile> file;
  EXPECT_TRUE(
      FileSystem::Default()->NewWritableFile(expected, OpenForWrite::kTruncate, &file).ok());
  LineWriter out(std::move(file), expected, form, /*write_mark=*/kind != TextEncodingKind::Utf8,
                 choice.ends.written);
  for (const std::u16string& text : sorted) EXPECT_TRUE(out.WriteLine(text).ok());
  EXPECT_TRUE(out.WriteBytes(reader->odd_byte()).ok());
  EXPECT_TRUE(out.Close().ok());
  return TempDir::ReadFile(expected);
}

// Where two files part, with a little of each from there; empty when they
// are the same, so that a failure shows no megabyte.
std::string FirstDifference(const std::string& got, const std::string& expected) {
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  if (at == got.size() && at == expected.size()) return "";
  const std::size_t from = at < 16 ? 0 : at - 16;
  return "at byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (expected " +
         std::to_string(expected.size()) + "): got \"" + got.substr(from, 48) + "\", expected \"" +
         expected.substr(from, 48) + "\"";
}

class SortDifferentialTest : public OperationTest {
 protected:
  SortDifferentialTest() : OperationTest(5, {RunSort}) {}

  void SetOrder(bool descending) {
    settings.SetChecked("OptOrder(0)", !descending);
    settings.SetChecked("OptOrder(1)", descending);
  }
};

TEST_F(SortDifferentialTest, EveryKindSortsToTheOraclesBytesInMemoryAndThroughRuns) {
  for (const KindCase& k : kKinds) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      const std::string bytes =
          Corpus(seed * 7 + static_cast<std::uint32_t>(k.kind), k.kind).Bytes(seed == 1 ? 40 : 400);
      const std::string source = dir.WriteFile("source.txt", bytes);
      ASSERT_EQ(DetectRewritableEncoding(source, FileSystem::Default()), k.detected) << k.name;
      for (const bool descending : {false, true}) {
        const std::string expected = OracleSortedBytes(dir, source, descending);
        SetOrder(descending);
        for (const bool small : {false, true}) {
          SCOPED_TRACE(std::string(k.name) + ", seed " + std::to_string(seed) +
                       (descending ? ", descending" : ", ascending") +
                       (small ? ", through runs" : ", in memory"));
          const std::string path = dir.WriteFile("sorted.txt", bytes);
          {
            std::unique_ptr<SmallBudget> budget;
            if (small) budget = std::make_unique<SmallBudget>();
            ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
          }
          EXPECT_EQ(FirstDifference(TempDir::ReadFile(path), expected), "");
          EXPECT_TRUE(WorkFolderEmpty());
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvaro
