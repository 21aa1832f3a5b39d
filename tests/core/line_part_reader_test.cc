/*
 * Checks a reader that hands lines out in parts no larger than a block against one that returns
 * whole lines. Each file is read both ways into the same kind of record and the records are
 * compared, so the whole-line reader supplies the expected result and none is written by hand.
 * Chosen corner files run through many block sizes, and seeded random files add mixtures nobody
 * listed. Two more tests use the part reader alone, for a line far longer than its block and for a
 * read that fails inside a line.
 */
#include "core/line_part_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/line_stream.h"
#include "support/temp_dir.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::TempDir;

// What a file's lines look like to a reader: each line's bytes, the odd
// byte, and the bytes consumed at the end.
struct Lines {
  // Held without their line endings; bytes that were wrongly dropped or kept show up as a
  // difference here or in the consumed count.
  std::vector<std::string> lines;
  std::string odd_byte;
  std::uint64_t consumed = 0;

  // Compares all three fields, so one EXPECT_EQ covers the text, the odd byte and the position.
  bool operator==(const Lines&) const = default;
};

// Each view is copied into a string before the next read, and the odd byte and the byte count are
// taken only once the reader has reached the end.
Lines ThroughLineReader(const std::string& path, LineForm form) {
  std::unique_ptr<LineReader> reader;
  EXPECT_TRUE(LineReader::Open(FileSystem::Default(), path, form, &reader).ok());
  Lines out;
  std::string_view line;
  while (reader->ReadLineBytes(&line)) out.lines.emplace_back(line);
  out.odd_byte = reader->odd_byte();
  out.consumed = reader->bytes_read();
  return out;
}

// The parts joined line by line; a part before a line's end must not be
// empty, and none may be longer than a block.
Lines ThroughParts(const std::string& path, LineForm form, std::size_t block) {
  std::unique_ptr<LinePartReader> reader;
  EXPECT_TRUE(LinePartReader::Open(FileSystem::Default(), path, form, &reader, block).ok());
  Lines out;
  std::string line;
  std::string_view part;
  bool line_ends = false;
  while (reader->Next(&part, &line_ends)) {
    // An odd block counts as the next even size, and the limit is never below 4: block 1 allows 4
    // bytes, 5 allows 6, and 16 allows 16.
    EXPECT_LE(part.size(), std::max<std::size_t>(block + block % 2, 4));
    // An empty part is fine when it ends a line, as for a blank line. Without a line end it would
    // bring the caller no progress.
    EXPECT_TRUE(line_ends || !part.empty());
    line += part;
    if (line_ends) {
      out.lines.push_back(line);
      line.clear();
    }
  }
  // A last line without a newline must be ended too: "abc\r\ndefgh" has to report two line ends,
  // or "defgh" would be left over here.
  EXPECT_TRUE(line.empty()) << "a line that never ended";
  // Next returns false both at the end of the file and on a failure; only the status tells them
  // apart.
  EXPECT_TRUE(reader->status().ok());
  out.odd_byte = reader->odd_byte();
  out.consumed = reader->bytes_read();
  return out;
}

struct FormCase {
  const char* name;
  LineForm form;
  std::string bytes;
};

// Files where a block edge can fall between CR and LF, inside a mark, inside
// a unit, or on an odd last byte.
std::vector<FormCase> Corners() {
  const auto le = [](std::u16string_view text) { return testing::Utf16(text, false); };
  const auto be = [](std::u16string_view text) { return testing::Utf16(text, true); };
  // In little-endian order U+0A0D is stored as 0D 0A, which a search by bytes would take for a
  // line end, and U+4E0A begins with 0A. U+1F600 takes two units, so a block edge can part them.
  // The final "\x00"s needs its suffix, since as a plain literal it would add no byte.
  return {
      {"empty", LineForm::kAnsi, ""},
      {"only_crlf", LineForm::kAnsi, "\r\n"},
      {"lone_lf_lines", LineForm::kAnsi, "\n\n\n"},
      {"final_cr_is_text", LineForm::kAnsi, "ab\r"},
      {"cr_runs", LineForm::kAnsi, "\r\r\r\n\r\rx\r\r"},
      {"no_final_newline", LineForm::kAnsi, "abc\r\ndefgh"},
      {"code_page_936_pairs_and_lone_leads", LineForm::kAnsi, "\xD6\xD0\x81\n\xD6\r\n\xD0\xFF\x80"},
      {"utf8_mark_then_lines", LineForm::kUtf8, "\xEF\xBB\xBF\r\na\r\n\xE4\xB8\xAD\n"},
      {"utf8_mark_alone", LineForm::kUtf8, "\xEF\xBB\xBF"},
      {"utf8_part_of_a_mark", LineForm::kUtf8, "\xEF\xBB"},
      {"le_mark_lines", LineForm::kUnicode, "\xFF\xFE" + le(u"a\r\n\r\r\nb\n\u4E0A\r")},
      {"le_lf_byte_inside_a_unit", LineForm::kUnicode, le(u"\u0A0D\u0D0A\u4E0A\n")},
      {"le_odd_last_byte", LineForm::kUnicode, "\xFF\xFE" + le(u"a\r\nb\r") + "\x0D"},
      {"le_mark_and_odd_byte", LineForm::kUnicode, "\xFF\xFE\x0A"},
      {"le_surrogates", LineForm::kUnicode, le(u"\U0001F600\r\n\xD800\n\xDC00\r")},
      {"be_lines", LineForm::kUnicodeBigEndian, "\xFE\xFF" + be(u"a\r\nb\n\r\r\n\u0A0D")},
      {"be_odd_last_byte", LineForm::kUnicodeBigEndian, be(u"\r\n\r") + "\x00"s},
  };
}

// Every block size from the smallest up cuts every corner somewhere.
TEST(LinePartReader, JoinedPartsAreTheLineReadersLines) {
  TempDir dir;
  for (const FormCase& c : Corners()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.WriteFile("f", c.bytes);
    // Computed once per file, because the whole-line reader takes no block size.
    const Lines expected = ThroughLineReader(path, c.form);
    // The largest size exceeds every corner file, so one run has no block edge inside the data;
    // the small ones move the edge through it byte by byte.
    for (std::size_t block : {1, 2, 3, 4, 5, 6, 8, 10, 16, 1 << 20}) {
      SCOPED_TRACE(block);
      EXPECT_EQ(ThroughParts(path, c.form, block), expected);
    }
  }
}

TEST(LinePartReader, RandomFilesAgreeWithTheLineReader) {
  TempDir dir;
  std::mt19937 random(7);
  // CR and LF come up often, alone and paired, so line ends crowd together. One-byte and two-byte
  // symbols mix, which in the UTF-16 rounds shifts them off unit boundaries and often leaves an
  // odd last byte.
  const std::vector<std::string> symbols = {"\r", "\n", "\r\n", "a", "\xD6\xD0", "\x81", "\0"s};
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const std::size_t length = random() % 60;
    for (std::size_t i = 0; i < length; ++i) bytes += symbols[random() % symbols.size()];
    const LineForm form = round % 3 == 0   ? LineForm::kUnicode
                          : round % 3 == 1 ? LineForm::kUnicodeBigEndian
                                           : LineForm::kAnsi;
    const std::string path = dir.WriteFile("f", bytes);
    // Gives 4 to 12, odd sizes included. Files reach 118 bytes, so the longer ones span many
    // blocks.
    const std::size_t block = 4 + random() % 9;
    SCOPED_TRACE(round);
    EXPECT_EQ(ThroughParts(path, form, block), ThroughLineReader(path, form));
  }
}

TEST(LinePartReader, ALineLongerThanManyBlocksIsHandedOutInBlocks) {
  TempDir dir;
  const std::string line(100000, 'x');
  const std::string path = dir.WriteFile("f", line + "\r\nb");
  std::unique_ptr<LinePartReader> reader;
  ASSERT_TRUE(LinePartReader::Open(FileSystem::Default(), path, LineForm::kAnsi, &reader, 64).ok());
  std::string_view part;
  bool line_ends = false;
  std::size_t parts = 0;
  std::string joined;
  // Stops at the part that ends the first line without adding or counting it. That part may still
  // hold text, so it is joined after the loop.
  while (reader->Next(&part, &line_ends) && !line_ends) {
    joined += part;
    ++parts;
  }
  joined += part;
  EXPECT_EQ(joined, line);
  // With at most 64 bytes in the last part, the earlier ones carry at least 99936, which takes
  // 1562 parts; 100000 / 64 in whole numbers is 1562 as well.
  EXPECT_GE(parts, line.size() / 64);
}

// A file whose reads fail once `good` bytes were read.
class FailingAfter : public SequentialFile {
 public:
  FailingAfter(std::string bytes, std::size_t good) : bytes_(std::move(bytes)), good_(good) {}
  Status Read(std::size_t n, char* scratch, std::size_t* got) override {
    *got = 0;
    // Reads up to the limit succeed, and the call after them fails with nothing delivered. Testing
    // this first also keeps good_ - at_ from wrapping below zero. If the bytes ran out before the
    // limit, the result would be OK with zero bytes.
    if (at_ >= good_) return Status::FromErrno("读取", "f", EIO);
    *got = std::min({n, good_ - at_, bytes_.size() - at_});
    std::memcpy(scratch, bytes_.data() + at_, *got);
    at_ += *got;
    return Status::OK();
  }

 private:
  std::string bytes_;
  std::size_t good_;
  std::size_t at_ = 0;
};

TEST(LinePartReader, AReadFailureInsideALineEndsItUnfinishedAndIsReported) {
  // The limit of 40 covers the four bytes of "ab\r\n" and 36 of the 100 c's, so the failure
  // strikes inside the second line.
  LinePartReader reader(std::make_unique<FailingAfter>("ab\r\n" + std::string(100, 'c'), 40), "f",
                        LineForm::kAnsi, 16);
  std::string_view part;
  bool line_ends = false;
  ASSERT_TRUE(reader.Next(&part, &line_ends));
  EXPECT_EQ(part, "ab");
  EXPECT_TRUE(line_ends);
  std::string rest;
  while (reader.Next(&part, &line_ends)) {
    EXPECT_FALSE(line_ends) << "the cut line must not pass for a whole one";
    rest += part;
  }
  // Text read before the failure is still handed out in full, 40 - 4 = 36 bytes; only the line end
  // is withheld.
  EXPECT_EQ(rest, std::string(36, 'c'));
  EXPECT_EQ(reader.status().path(), "f");
}

}  // namespace
}  // namespace kelvaro
