// Lines and pieces handed out in parts against the same lines read whole:
// the parts join to the line's bytes, start where the line starts in the
// file, and decode in parts to the line's text, at every part size.

#include "core/line_parts.h"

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

// ExpectPartsAgree reads each file in all of these forms, not just the one it was written for, so
// bytes laid out for one form also serve as broken input for the others.
constexpr LineForm kForms[] = {LineForm::kAnsi, LineForm::kUtf8, LineForm::kUnicode,
                               LineForm::kUnicodeBigEndian};

// CR and LF alone and together at every place a small part can cut them,
// pairs and sequences cut by part edges, a CR at the very end, marks.
std::vector<std::string> Fixtures() {
  // The s suffix keeps zero bytes, at which a plain literal would end. The UTF-8 mark stands in a
  // literal of its own because a hex escape takes every hex digit that follows: joined, \xBFabcdef
  // would be one escape.
  return {
      ""s,
      "abcdefgh"s,
      "\r"s,
      "abc\r"s,
      "abc\r\r\r\n"s,
      "\r\n\r\n"s,
      "ab\rcd\nef\r\ngh\n\r"s,
      "abcdefghij\r\nabcdefghi\r\nabcdefgh\r\nabcdefg\r\n"s,
      "\xEF\xBB\xBF"
      "abcdefg\r\n\xC3\xA9\xC3\xA9\xC3\xA9"s,
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\r\n\xE4\xB8\xAD\xE4\xB8\xAD\r\n\xF0\x9F"s,
      "\xD6\xD0\xD6\xD0\xD6\xD0\xD6\r\n\xD6\xD0\x81\r\n\x80\xFF"s,
      Le(u"abcdefg\r\nb"),
      Le(u"abc\rdef\r\r\r\nx\r"),
      Le(u"x\r\ny\r\n") + "\x41"s,
      Le(u"\U0001F600\U0001F600\U0001F600\r\n\U0001F601\U0001F601\r\n\xD800\r\n\xDC00"),
      Le(u"\x0D0A\x0A0D\r\n\x0D00\x0D0A\x0A0D\x0D00"),
      Be(u"abcdefgh\r\nb\r\n"),
      Be(u"\U0001F600\U0001F600\r\n\xD83D") + "\x0A"s,
      "\0\r\0\n\r\0\n\0\r\0\r\0\n"s,
      std::string(3000, 'a') + "\r" + std::string(3000, 'b') + "\r\n\r",
  };
}

// Bytes and text are both compared: equal bytes with different text point to a character decoded
// wrongly across a part edge.
struct Line {
  std::string bytes;
  std::u16string text;
  bool operator==(const Line&) const = default;
};

// The lines, and for pieces whether the text ended with a line end.
struct Lines {
  std::vector<Line> lines;
  bool ended = false;
  bool operator==(const Lines&) const = default;
};

// A CR LF file; an LF file whose CR before an LF is text; an LF file
// written with CR LF, whose CR before an LF goes with the line end.
constexpr LineEnds kModes[] = {
    {LineEnd::kCrLf, LineEnd::kCrLf},
    {LineEnd::kLf, LineEnd::kLf},
    {LineEnd::kLf, LineEnd::kCrLf},
};

Lines Whole(const std::string& path, LineForm form, LineEnds ends, bool pieces) {
  Lines result;
  std::vector<Line>& lines = result.lines;
  std::unique_ptr<SequentialFile> file;
  EXPECT_TRUE(FileSystem::Default()->NewSequentialFile(path, &file).ok());
  std::string_view bytes;
  if (pieces) {
    PieceReader reader(std::move(file), path, CharsetForForm(form), kIoBufferSize, ends);
    while (reader.NextBytes(&bytes)) {
      lines.push_back({std::string(bytes), DecodeBytes(CharsetForForm(form), bytes)});
    }
    EXPECT_TRUE(reader.status().ok());
    result.ended = reader.ended_with_line_end();
  } else {
    LineReader reader(std::move(file), path, form, kIoBufferSize, ends);
    while (reader.ReadLineBytes(&bytes)) {
      lines.push_back({std::string(bytes), DecodeBytes(CharsetForForm(form), bytes)});
    }
    EXPECT_TRUE(reader.status().ok());
  }
  return result;
}

std::uint64_t OffsetOf(PieceReader& reader) { return reader.piece_offset(); }
std::uint64_t OffsetOf(LineReader& reader) { return reader.line_offset(); }

// Reads every line in parts; each line's bytes are also copied back from its
// offset, and the copy must be the line.
template <typename Reader, typename NextPart>
std::vector<Line> InParts(Reader& reader, LineForm form, NextPart next_part) {
  std::vector<Line> lines;
  // One decoder serves the whole file: it has to carry the start of a cut character into the next
  // part, but nothing past a part marked last.
  PartDecoder decoder(CharsetForForm(form));
  std::string_view part;
  bool last = false;
  Line line;
  while (next_part(&part, &last)) {
    line.bytes += part;
    line.text += decoder.Decode(part, last);
    if (!last) continue;
    std::string copy;
    // Done once the line's full length is known and before the next call moves the offset on.
    // Reading resumes afterwards, so a copy that disturbed the reader's place would spoil the
    // lines that follow.
    EXPECT_TRUE(reader
                    .CopyRange(OffsetOf(reader), line.bytes.size(),
                               [&](std::string_view b) {
                                 copy += b;
                                 return Status::OK();
                               })
                    .ok());
    EXPECT_EQ(copy, line.bytes);
    lines.push_back(std::move(line));
    // A moved-from string has an unspecified value, so the line is reset before more parts are
    // appended; the check after the loop needs it empty too.
    line = Line();
  }
  // The loop ends the same way at the end of the file and on a failed read; the status tells them
  // apart.
  EXPECT_TRUE(reader.status().ok());
  EXPECT_EQ(line, Line()) << "a line without its last part";
  return lines;
}

Lines Parts(const std::string& path, LineForm form, LineEnds ends, bool pieces) {
  std::unique_ptr<SequentialFile> file;
  EXPECT_TRUE(FileSystem::Default()->NewSequentialFile(path, &file).ok());
  if (pieces) {
    PieceReader reader(std::move(file), path, CharsetForForm(form), kIoBufferSize, ends);
    Lines result{
        InParts(reader, form, [&](std::string_view* b, bool* l) { return reader.NextPart(b, l); })};
    result.ended = reader.ended_with_line_end();
    return result;
  }
  LineReader reader(std::move(file), path, form, kIoBufferSize, ends);
  return {InParts(reader, form,
                  [&](std::string_view* b, bool* l) { return reader.ReadLinePart(b, l); })};
}

class LinePartsTest : public ::testing::Test {
 protected:
  // The part size is set outside any reader and would carry over into later tests.
  void TearDown() override { SetLinePartSizeForTesting(0); }

  void ExpectPartsAgree(const std::string& path, const std::string& trace) {
    for (LineForm form : kForms) {
      for (std::size_t mode = 0; mode < std::size(kModes); ++mode) {
        for (bool pieces : {false, true}) {
          SetLinePartSizeForTesting(0);
          const Lines whole = Whole(path, form, kModes[mode], pieces);
          for (std::size_t size : {1, 2, 3, 4, 5, 6, 8, 4096}) {
            SCOPED_TRACE(trace + " form " + std::to_string(static_cast<int>(form)) + " mode " +
                         std::to_string(mode) + (pieces ? " pieces" : " lines") + " part size " +
                         std::to_string(size));
            SetLinePartSizeForTesting(size);
            EXPECT_EQ(Parts(path, form, kModes[mode], pieces), whole);
          }
        }
      }
    }
  }
};

TEST_F(LinePartsTest, PartsJoinToTheLinesReadWhole) {
  TempDir dir;
  const std::vector<std::string> fixtures = Fixtures();
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    ExpectPartsAgree(dir.WriteFile("f" + std::to_string(i), fixtures[i]),
                     "fixture " + std::to_string(i));
  }
}

TEST_F(LinePartsTest, RandomFilesOfFewSymbolsAgree) {
  TempDir dir;
  // The fixed seed gives the same files on every run, so the round number in a trace identifies a
  // failing one.
  std::mt19937 random(17);
  const std::string symbols = "\r\n\0a\xD8\xDC\xF0\x9F\x80\xE4\xFF\xFE\xEF\xBB\xBF"s;
  for (int round = 0; round < 150; ++round) {
    // Lengths run from 0 to 39: 0 gives an empty file, and odd lengths leave half a unit over in
    // the wide forms.
    std::string bytes(random() % 40, '\0');
    for (char& c : bytes) c = symbols[random() % symbols.size()];
    ExpectPartsAgree(dir.WriteFile("r", bytes), "round " + std::to_string(round));
  }
}

// A line far longer than the reader's buffer comes in parts of at most the
// part size, none of which is the line.
TEST_F(LinePartsTest, ALineLongerThanTheBufferIsNeverHandedOutWhole) {
  TempDir dir;
  const std::string line(3 * (1 << 20) + 5, 'x');
  const std::string path = dir.WriteFile("long", line + "\r\nend");
  for (bool pieces : {false, true}) {
    std::unique_ptr<SequentialFile> file;
    ASSERT_TRUE(FileSystem::Default()->NewSequentialFile(path, &file).ok());
    std::unique_ptr<PieceReader> piece_reader;
    std::unique_ptr<LineReader> line_reader;
    if (pieces) {
      piece_reader = std::make_unique<PieceReader>(std::move(file), path, Charset::Utf8);
    } else {
      line_reader = std::make_unique<LineReader>(std::move(file), path, LineForm::kUtf8);
    }
    std::string_view part;
    bool last = false;
    std::size_t total = 0;
    std::size_t parts = 0;
    while (pieces ? piece_reader->NextPart(&part, &last)
                  : line_reader->ReadLinePart(&part, &last)) {
      EXPECT_LE(part.size(), LinePartSize());
      total += part.size();
      ++parts;
      // Stops before the second line, whose three bytes would otherwise be added to total.
      if (last) break;
    }
    EXPECT_EQ(total, line.size());
    // Even parts of 1 MiB would make four: three full ones and the 5 bytes over.
    EXPECT_GT(parts, 3u);
  }
}

}  // namespace
}  // namespace kelvaro
