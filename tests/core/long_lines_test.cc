// Lines taken as a set takes them, against the same lines read whole: a line
// of at most LongLineUnits() units is its text, whatever its bytes; a longer
// one is its length and the digest of its units, and its offset and size find
// its bytes in the file.

#include "core/long_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/text_pieces.h"
#include "support/temp_dir.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::Le;
using testing::TempDir;

// Every fixture is read in all four forms, whatever encoding its bytes were written for, so
// malformed text is covered as well as well-formed text.
constexpr LineForm kForms[] = {LineForm::kAnsi, LineForm::kUtf8, LineForm::kUnicode,
                               LineForm::kUnicodeBigEndian};

// Pairs and sequences that small parts cut, CR and LF alone and together,
// a CR at the very end, marks, lone surrogates and an odd last byte.
std::vector<std::string> Fixtures() {
  // Some literals are split because a hex escape takes in every hex digit that follows it: \xBF
  // joined to "abcdefg" would be read as one oversized escape.
  return {
      ""s,
      "abcdefgh"s,
      "abc\r\r\r\nabc\r\nab\rcd\nef\r\ngh\n\r"s,
      "\r\n\r\n"s,
      "\xEF\xBB\xBF"
      "abcdefg\r\n\xC3\xA9\xC3\xA9\xC3\xA9"s,
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\r\n\xE4\xB8\xAD\xE4\xB8\xAD\r\n\xF0\x9F"s,
      "\xD6\xD0\xD6\xD0\xD6\xD0\xD6\r\n\xD6\xD0\x81\r\n\x80\xFF"s,
      Le(u"abcdefg\r\nb\r\nabcdefg\r\n"),
      Le(u"\U0001F600\U0001F600\U0001F600\r\n\U0001F601\r\n\xD800\xD800\r\n\xDC00") + "\x41"s,
      Be(u"abcdefgh\r\nb\r\n\U0001F600\U0001F600\r\n\xD83D"),
      std::string(3000, 'a') + "\r" + std::string(3000, 'b') + "\r\n\r",
  };
}

// One line as the file holds it and as UTF-16. Both are kept because a long line reports its size
// in bytes and its length in units, and these differ: an emoji in UTF-8 is four bytes but two
// units.
struct Line {
  std::string bytes;
  std::u16string text;
};

// Builds the reference for the other checks by reading with the plain reader calls and decoding
// each line in one go. `pieces` picks PieceReader over LineReader, and the same choice has to be
// made when the lines are taken, since the two may divide a file differently.
std::vector<Line> Whole(const std::string& path, LineForm form, bool pieces) {
  std::vector<Line> lines;
  std::unique_ptr<SequentialFile> file;
  EXPECT_TRUE(FileSystem::Default()->NewSequentialFile(path, &file).ok());
  std::string_view bytes;
  const Charset charset = CharsetForForm(form);
  if (pieces) {
    PieceReader reader(std::move(file), path, charset);
    while (reader.NextBytes(&bytes))
      lines.push_back({std::string(bytes), DecodeBytes(charset, bytes)});
  } else {
    LineReader reader(std::move(file), path, form);
    while (reader.ReadLineBytes(&bytes)) {
      // The bytes are copied because the returned lines outlive the reader.
      lines.push_back({std::string(bytes), DecodeBytes(charset, bytes)});
    }
  }
  return lines;
}

// The digest covers the UTF-16 units in little-endian order even when the file is big-endian, so
// equal text has an equal digest in every form.
Sha256::Digest DigestOf(const std::u16string& text) {
  return Sha256::Of(testing::Utf16(text, /*big_endian=*/false));
}

// Every line taken, in order, checked against the line read whole.
void ExpectTakenAsTheyAre(const std::string& path, const std::string& bytes, LineForm form,
                          bool pieces, const std::vector<Line>& whole) {
  std::unique_ptr<SequentialFile> file;
  ASSERT_TRUE(FileSystem::Default()->NewSequentialFile(path, &file).ok());
  std::size_t i = 0;
  const auto next = [&]() -> const Line* {
    EXPECT_LT(i, whole.size()) << "more lines than read whole";
    return i < whole.size() ? &whole[i++] : nullptr;
  };
  const auto take_text = [&](std::u16string_view text, std::uint64_t offset, std::uint64_t size) {
    const Line* line = next();
    if (line == nullptr) return Status::OK();
    EXPECT_LE(line->text.size(), LongLineUnits()) << "line " << i;
    EXPECT_TRUE(text == line->text) << "line " << i;
    // A short line is read back from its place when it is written out.
    EXPECT_LE(offset + size, bytes.size()) << "line " << i;
    if (offset + size <= bytes.size()) {
      EXPECT_EQ(bytes.substr(offset, size), line->bytes) << "line " << i;
    }
    return Status::OK();
  };
  const auto take_long = [&](const LongLine& taken) {
    const Line* line = next();
    if (line == nullptr) return Status::OK();
    EXPECT_GT(line->text.size(), LongLineUnits()) << "line " << i;
    EXPECT_EQ(taken.units, line->text.size()) << "line " << i;
    EXPECT_EQ(taken.digest, DigestOf(line->text)) << "line " << i;
    EXPECT_EQ(taken.bytes, line->bytes.size()) << "line " << i;
    EXPECT_LE(taken.offset + taken.bytes, bytes.size()) << "line " << i;
    if (taken.offset + taken.bytes <= bytes.size()) {
      EXPECT_EQ(bytes.substr(taken.offset, taken.bytes), line->bytes) << "line " << i;
    }
    return Status::OK();
  };
  Status s;
  if (pieces) {
    PieceReader reader(std::move(file), path, CharsetForForm(form));
    s = ForEachPieceOrLong(reader, take_text, take_long);
  } else {
    LineReader reader(std::move(file), path, form);
    s = ForEachLineOrLong(reader, CharsetForForm(form), take_text, take_long);
  }
  EXPECT_TRUE(s.ok()) << s.what();
  EXPECT_EQ(i, whole.size()) << "fewer lines than read whole";
}

class LongLinesTest : public ::testing::Test {
 protected:
  // The part size is not held by the fixture, so a size left set would carry over into later
  // tests.
  void TearDown() override { SetLinePartSizeForTesting(0); }

  // Reads one file in 4 forms, by lines and by pieces, at 7 part sizes, which makes 56
  // comparisons. Sizes 1 to 5 move the cuts through CR LF pairs, surrogate pairs and multibyte
  // characters.
  void ExpectEveryPartSizeAgrees(const std::string& bytes, const std::string& trace) {
    const std::string path = dir.WriteFile("f", bytes);
    for (LineForm form : kForms) {
      for (bool pieces : {false, true}) {
        // The reference has to be read before the loop sets small sizes, so that all seven runs
        // are held against the same lines.
        SetLinePartSizeForTesting(0);
        const std::vector<Line> whole = Whole(path, form, pieces);
        for (std::size_t size : {1, 2, 3, 4, 5, 8, 0}) {
          SCOPED_TRACE(trace + " form " + std::to_string(static_cast<int>(form)) +
                       (pieces ? " pieces" : " lines") + " part size " + std::to_string(size));
          SetLinePartSizeForTesting(size);
          ExpectTakenAsTheyAre(path, bytes, form, pieces, whole);
        }
      }
    }
  }

  TempDir dir;
};

TEST_F(LongLinesTest, LinesPastThePartSizeAreTheirLengthDigestAndPlace) {
  const std::vector<std::string> fixtures = Fixtures();
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    ExpectEveryPartSizeAgrees(fixtures[i], "fixture " + std::to_string(i));
  }
}

TEST_F(LongLinesTest, RandomFilesOfFewSymbolsAgree) {
  // The standard fixes the output of mt19937 for a given seed, and plain remainders avoid
  // library-defined distributions, so a round number in a failure names the same bytes everywhere.
  std::mt19937 random(29);
  // The s suffix keeps the zero byte and what follows it. Drawn side by side, these bytes can form
  // line ends, byte order marks, surrogate halves and cut UTF-8 sequences.
  const std::string symbols = "\r\n\0a\xD8\xDC\xF0\x9F\x80\xE4\xFF\xFE\xEF\xBB\xBF"s;
  for (int round = 0; round < 60; ++round) {
    std::string bytes(random() % 40, '\0');
    for (char& c : bytes) c = symbols[random() % symbols.size()];
    ExpectEveryPartSizeAgrees(bytes, "round " + std::to_string(round));
  }
}

// Lines that differ in one unit, or by one more unit, differ in their
// digest or their length; a line's digest does not depend on where the
// parts cut it.
TEST_F(LongLinesTest, NearlyEqualLinesAreTold) {
  SetLinePartSizeForTesting(3);
  const std::string path =
      dir.WriteFile("f", "abcdefgh\r\nabcdefgi\r\nabcdefghh\r\nxabcdefgh\r\nabcdefgh");
  std::unique_ptr<LineReader> reader;
  ASSERT_TRUE(LineReader::Open(FileSystem::Default(), path, LineForm::kAnsi, &reader).ok());
  std::vector<LongLine> lines;
  ASSERT_TRUE(ForEachLineOrLong(
                  *reader, Charset::Gb2312,
                  [](std::u16string_view, std::uint64_t, std::uint64_t) { return Status::OK(); },
                  [&](const LongLine& line) {
                    lines.push_back(line);
                    return Status::OK();
                  })
                  .ok());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].SameText(lines[4]));
  EXPECT_NE(lines[0].offset, lines[4].offset);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(lines[0].SameText(lines[i])) << i;
  EXPECT_EQ(lines[0].units, lines[1].units);
  EXPECT_NE(lines[0].digest, lines[1].digest);
  EXPECT_EQ(lines[2].units, lines[0].units + 1);
}

}  // namespace
}  // namespace kelvaro
