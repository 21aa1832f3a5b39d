#include "core/line_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/line_parts.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using testing::TempDir;

std::vector<std::u16string> ReadAllLines(const std::string& path, LineForm form,
                                         Status* status = nullptr) {
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(FileSystem::Default(), path, form, &reader);
  EXPECT_TRUE(s.ok()) << s.ToString();
  std::vector<std::u16string> lines;
  if (!reader) return lines;
  std::u16string line;
  while (!reader->AtEnd()) {
    if (!reader->ReadLine(&line)) break;
    lines.push_back(line);
  }
  if (status) *status = reader->status();
  return lines;
}

struct ReadCase {
  const char* name;
  LineForm form;
  std::string bytes;
  std::vector<std::u16string> lines;
};

class LineReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LineReaderTest, ReadsLines) {
  TempDir dir;
  const ReadCase& c = GetParam();
  EXPECT_EQ(ReadAllLines(dir.WriteFile("f", c.bytes), c.form), c.lines);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderTest,
    ::testing::Values(
        ReadCase{"CrLf", LineForm::kAnsi, "a\r\nb", {u"a", u"b"}},
        ReadCase{"LoneLfAndFinalCrLf", LineForm::kAnsi, "a\nb\r\n", {u"a", u"b"}},
        ReadCase{"Empty", LineForm::kAnsi, "", {}},
        ReadCase{"OnlyTerminator", LineForm::kAnsi, "\r\n", {u""}},
        ReadCase{"EmptyLinesKept", LineForm::kAnsi, "\n\n", {u"", u""}},
        ReadCase{"LoneCrIsText", LineForm::kAnsi, "a\rb\r\nc\r", {u"a\rb", u"c\r"}},
        ReadCase{"CrCrLfKeepsFirstCr", LineForm::kAnsi, "a\r\r\n", {u"a\r"}},
        ReadCase{"Gbk", LineForm::kAnsi, "\xC4\xE3\xBA\xC3\n", {u"你好"}},
        ReadCase{"BrokenLeadBeforeLf", LineForm::kAnsi, "\x81\nb", {u"\xDD81", u"b"}},
        ReadCase{"UnicodeSkipsMark",
                 LineForm::kUnicode,
                 "\xFF\xFE"
                 "a\0\r\0\n\0b\0"s,
                 {u"a", u"b"}},
        ReadCase{"UnicodeWithoutMark", LineForm::kUnicode, "a\0\n\0"s, {u"a"}},
        ReadCase{"UnicodeOnlyMark", LineForm::kUnicode, "\xFF\xFE", {}},
        // 0A 0D read as one unit is U+0D0A, not a line break.
        ReadCase{"UnicodeUnitNotBytes", LineForm::kUnicode, "\xFF\xFE\x0A\x0D"s, {u"\x0D0A"}},
        // The odd last byte is in no line (see OddLastByteIsInNoLine).
        ReadCase{"UnicodeOddLength",
                 LineForm::kUnicode,
                 "\xFF\xFE"
                 "a\0\n\0b"s,
                 {u"a"}},
        ReadCase{"BigEndian", LineForm::kUnicodeBigEndian, "\xFE\xFF\0a\0\r\0\n\0b"s, {u"a", u"b"}},
        ReadCase{"Utf8SkipsMark", LineForm::kUtf8, "\xEF\xBB\xBF\xC3\xA9\r\nb\n", {u"é", u"b"}},
        ReadCase{"Utf8WithoutMark", LineForm::kUtf8, "\xE4\xB8\x8A\nb", {u"上", u"b"}},
        ReadCase{"Utf8MarkOnlyAtTheStart", LineForm::kUtf8, "a\n\xEF\xBB\xBF", {u"a", u"\uFEFF"}},
        // The start of a mark alone is text; a broken sequence is kept as escapes.
        ReadCase{"Utf8PartOfAMark", LineForm::kUtf8, "\xEF\xBB", {u"\xDCEF\xDCBB"}},
        ReadCase{"Utf8BrokenSequenceBeforeCrLf",
                 LineForm::kUtf8,
                 "\xC3\r\n\xA9",
                 {u"\xDCC3", u"\xDCA9"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Terminators that straddle the end of the reader's buffer.
TEST(LineReader, TerminatorAcrossBufferBoundary) {
  TempDir dir;
  for (std::size_t shift : {0, 1, 2, 3}) {
    std::string first(kIoBufferSize - shift, 'x');
    std::string bytes = first + "\r\nnext\r\n";
    EXPECT_EQ(ReadAllLines(dir.WriteFile("a", bytes), LineForm::kAnsi),
              (std::vector<std::u16string>{std::u16string(first.size(), u'x'), u"next"}));

    std::string wide = "\xFF\xFE";
    for (std::size_t i = 0; i < kIoBufferSize / 2 - shift; ++i) wide += "y\0"s;
    wide += "\r\0\n\0z\0"s;
    std::vector<std::u16string> lines = ReadAllLines(dir.WriteFile("w", wide), LineForm::kUnicode);
    ASSERT_EQ(lines.size(), 2u) << shift;
    EXPECT_EQ(lines[0], std::u16string(kIoBufferSize / 2 - shift, u'y'));
    EXPECT_EQ(lines[1], u"z");
  }
}

TEST(LineReader, SingleHundredMegabyteLine) {
  TempDir dir;
  std::string bytes(100 << 20, 'q');
  bytes += "\nend";
  std::vector<std::u16string> lines = ReadAllLines(dir.WriteFile("big", bytes), LineForm::kAnsi);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), std::size_t{100} << 20);
  EXPECT_EQ(lines[0].find_first_not_of(u'q'), std::u16string::npos);
  EXPECT_EQ(lines[1], u"end");
}

TEST(LineReader, OpenFailures) {
  TempDir dir;
  std::unique_ptr<LineReader> reader;
  Status missing =
      LineReader::Open(FileSystem::Default(), dir.path() + "none", LineForm::kAnsi, &reader);
  EXPECT_TRUE(missing.IsNotFound());
  EXPECT_EQ(missing.path(), dir.path() + "none");
  Status folder = LineReader::Open(FileSystem::Default(), dir.path(), LineForm::kAnsi, &reader);
  EXPECT_FALSE(folder.ok());
  EXPECT_EQ(reader, nullptr);
}

// Line ends found in raw bytes: any LF byte in the byte forms, only an LF
// code unit in the wide ones, never a byte 0A of another unit (U+4E0A is
// 0A 4E little-endian, 4E 0A big-endian).
TEST(FindLineEnd, FindsLineFeedsByTheFormsUnits) {
  struct Case {
    LineForm form;
    std::string bytes;
    std::size_t from;
    std::size_t past;
  };
  constexpr std::size_t kNone = std::string::npos;
  const Case cases[] = {
      {LineForm::kAnsi, "ab\r\ncd", 0, 4},
      {LineForm::kAnsi, "a\nb\n", 2, 4},
      {LineForm::kUtf8, "\xE4\xB8\x8A", 0, kNone},
      {LineForm::kAnsi, "", 0, kNone},
      {LineForm::kUnicode, "\x0A\x4E\r\0\n\0"s, 0, 6},
      {LineForm::kUnicode, "\n\0\n\0"s, 2, 4},
      {LineForm::kUnicode, "a\0\n"s, 0, kNone},  // half a unit at the end
      {LineForm::kUnicodeBigEndian, "\x4E\x0A\0\n"s, 0, 4},
      {LineForm::kUnicodeBigEndian, "\n\0"s, 0, kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindLineEnd(c.form, c.bytes.data(), c.bytes.size(), c.from), c.past)
        << static_cast<int>(c.form) << " " << c.bytes.size();
  }
}

// A file read through a SequentialFile that hands out at most `chunk` bytes a
// call, as a pipe or a network file may.
class ChunkedFile : public SequentialFile {
 public:
  ChunkedFile(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  Status Read(std::size_t n, char* scratch, std::size_t* got) override {
    *got = std::min({n, chunk_, bytes_.size() - at_});
    std::memcpy(scratch, bytes_.data() + at_, *got);
    at_ += *got;
    return Status::OK();
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

std::vector<std::string> ReadAllLineBytes(LineReader& reader) {
  std::vector<std::string> lines;
  std::string_view bytes;
  while (reader.ReadLineBytes(&bytes)) lines.emplace_back(bytes);
  EXPECT_TRUE(reader.status().ok()) << reader.status().ToString();
  return lines;
}

struct BytesCase {
  const char* name;
  LineForm form;
  std::string bytes;
  std::vector<std::string> lines;  // each line's bytes
};

class LineReaderBytesTest : public ::testing::TestWithParam<BytesCase> {};

// The bytes of each line as they stand in the file, whatever the reads
// return at a time: the mark is skipped even when it comes in pieces, or alone.
TEST_P(LineReaderBytesTest, ReadsEachLinesOwnBytes) {
  const BytesCase& c = GetParam();
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, kIoBufferSize}) {
    LineReader reader(std::make_unique<ChunkedFile>(c.bytes, chunk), "f", c.form);
    EXPECT_EQ(ReadAllLineBytes(reader), c.lines) << "reads of " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderBytesTest,
    ::testing::Values(
        BytesCase{"AnsiCrLfAndLf", LineForm::kAnsi, "a\r\nb\nc", {"a", "b", "c"}},
        BytesCase{"AnsiFinalCrStays", LineForm::kAnsi, "a\r\r\nb\r", {"a\r", "b\r"}},
        // Bytes that code page 936 cannot decode are the line's all the same.
        BytesCase{"AnsiUndecodable", LineForm::kAnsi, "\x81\n\xFF\x80", {"\x81", "\xFF\x80"}},
        BytesCase{"AnsiEmptyLines", LineForm::kAnsi, "\n\r\n", {"", ""}},
        BytesCase{"UnicodeMark", LineForm::kUnicode, "\xFF\xFEz\0\r\0\n\0\n\0"s, {"z\0"s, ""}},
        BytesCase{"UnicodeOnlyMark", LineForm::kUnicode, "\xFF\xFE", {}},
        // The CR of a CR LF is a whole unit before the LF.
        BytesCase{"UnicodeCrIsAUnit", LineForm::kUnicode, "\r\x0D\n\0"s, {"\r\x0D"}},
        BytesCase{"UnicodeOddFinalByte", LineForm::kUnicode, "a\0\n\0b"s, {"a\0"s}},
        BytesCase{"BigEndianMark",
                  LineForm::kUnicodeBigEndian,
                  "\xFE\xFF\0a\0\r\0\n\0b"s,
                  {"\0a"s, "\0b"s}},
        BytesCase{
            "Utf8Mark", LineForm::kUtf8, "\xEF\xBB\xBF\xC3\xA9\r\n\xC3", {"\xC3\xA9", "\xC3"}},
        BytesCase{"Utf8OnlyMark", LineForm::kUtf8, "\xEF\xBB\xBF", {}},
        BytesCase{"Utf8PartOfAMarkIsText", LineForm::kUtf8, "\xEF\xBB", {"\xEF\xBB"}},
        BytesCase{"Utf8NoMark", LineForm::kUtf8, "\xEF\xBBx\n", {"\xEF\xBBx"}}),
    [](const auto& info) { return std::string(info.param.name); });

// In an LF file written back with LF, a CR before an LF is the line's own
// text, so a line that held one comes back with it; written with CR LF, the
// CR goes with the line end as in a CR LF file. Every read size cuts the CR
// from its LF somewhere.
TEST(LineReader, AnLfFileKeepsTheCrBeforeItsLfAsText) {
  struct Case {
    const char* name;
    LineForm form;
    std::string bytes;
    std::vector<std::string> kept;     // LineEnds{kLf, kLf}
    std::vector<std::string> dropped;  // LineEnds{kLf, kCrLf}
  };
  const auto le = [](std::u16string_view t) { return testing::Utf16(t, false); };
  const auto be = [](std::u16string_view t) { return testing::Utf16(t, true); };
  const std::string long_line(kIoBufferSize + 1, 'w');
  const Case cases[] = {
      {"ansi",
       LineForm::kAnsi,
       "a\nb\r\n\r\nc\r",
       {"a", "b\r", "\r", "c\r"},
       {"a", "b", "", "c\r"}},
      {"cr_cr_lf", LineForm::kAnsi, "a\r\r\n", {"a\r\r"}, {"a\r"}},
      {"utf8_mark",
       LineForm::kUtf8,
       "\xEF\xBB\xBF\r\n\xC3\xA9\n",
       {"\r", "\xC3\xA9"},
       {"", "\xC3\xA9"}},
      {"le",
       LineForm::kUnicode,
       le(u"a\r\nb\n\r"),
       {le(u"a\r"), le(u"b"), le(u"\r")},
       {le(u"a"), le(u"b"), le(u"\r")}},
      {"be_mark",
       LineForm::kUnicodeBigEndian,
       "\xFE\xFF" + be(u"\r\n\u0D0A\n"),
       {be(u"\r"), be(u"\u0D0A")},
       {"", be(u"\u0D0A")}},
      {"long_line_carried",
       LineForm::kAnsi,
       long_line + "\r\nx",
       {long_line + "\r", "x"},
       {long_line, "x"}},
  };
  for (const Case& c : cases) {
    for (const bool kept : {true, false}) {
      const LineEnds ends{LineEnd::kLf, kept ? LineEnd::kLf : LineEnd::kCrLf};
      for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, kIoBufferSize}) {
        SCOPED_TRACE(std::string(c.name) + (kept ? " kept" : " dropped") + ", reads of " +
                     std::to_string(chunk));
        LineReader reader(std::make_unique<ChunkedFile>(c.bytes, chunk), "f", c.form, kIoBufferSize,
                          ends);
        EXPECT_EQ(ReadAllLineBytes(reader), kept ? c.kept : c.dropped);
      }
    }
  }
}

// In the wide forms the last byte of a file of odd length belongs to no unit:
// no line holds it, whatever the reads return at a time, and the reader
// hands it out once at the end. A mark and whole units never make it.
TEST(LineReader, OddLastByteIsInNoLine) {
  struct Case {
    const char* name;
    LineForm form;
    std::string bytes;
    std::vector<std::string> lines;
    std::string odd_byte;
  };
  const std::string long_line(2 * kIoBufferSize, 'w');
  const Case cases[] = {
      {"after_crlf",
       LineForm::kUnicode,
       "\xFF\xFE"
       "a\0\r\0\n\0X"s,
       {"a\0"s},
       "X"},
      {"after_unterminated_line",
       LineForm::kUnicode,
       "\xFF\xFE"
       "a\0X"s,
       {"a\0"s},
       "X"},
      {"only_mark", LineForm::kUnicode, "\xFF\xFEX", {}, "X"},
      {"one_byte", LineForm::kUnicode, "X", {}, "X"},
      {"big_endian", LineForm::kUnicodeBigEndian, "\xFE\xFF\0a\0\nX"s, {"\0a"s}, "X"},
      {"a_zero_byte",
       LineForm::kUnicode,
       "\xFF\xFE"
       "a\0\0"s,
       {"a\0"s},
       "\0"s},
      {"after_a_line_longer_than_the_buffer",
       LineForm::kUnicode,
       "\xFF\xFE" + long_line + "X",
       {long_line},
       "X"},
      {"even_length",
       LineForm::kUnicode,
       "\xFF\xFE"
       "a\0"s,
       {"a\0"s},
       ""},
      {"byte_forms_have_no_units", LineForm::kAnsi, "a\nX", {"a", "X"}, ""},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, kIoBufferSize}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
      LineReader reader(std::make_unique<ChunkedFile>(c.bytes, chunk), "f", c.form);
      EXPECT_EQ(ReadAllLineBytes(reader), c.lines);
      EXPECT_TRUE(reader.AtEnd());
      EXPECT_EQ(reader.odd_byte(), c.odd_byte);
      EXPECT_EQ(reader.bytes_read(), c.bytes.size());
    }
  }
}

// Lines cut by the end of the reader's buffer: a CR at its last byte and the
// LF in the next fill, a line that spans fills and the last line, carried and
// without terminator. A carried line stays valid until the next read.
TEST(LineReader, LineBytesAcrossRefills) {
  TempDir dir;
  const std::string cr_at_end(kIoBufferSize - 1, 'x');
  const std::string spanning(kIoBufferSize + 10, 'y');
  const std::string last(kIoBufferSize, 'z');
  const std::string path =
      dir.WriteFile("f", cr_at_end + "\r\n" + spanning + "\r\n" + "short\n" + last + "\r");
  std::unique_ptr<LineReader> reader;
  ASSERT_TRUE(LineReader::Open(FileSystem::Default(), path, LineForm::kAnsi, &reader).ok());
  std::string_view bytes;
  ASSERT_TRUE(reader->ReadLineBytes(&bytes));
  EXPECT_TRUE(bytes == cr_at_end);
  ASSERT_TRUE(reader->ReadLineBytes(&bytes));
  EXPECT_TRUE(bytes == spanning);
  EXPECT_FALSE(reader->AtEnd());
  ASSERT_TRUE(reader->ReadLineBytes(&bytes));
  EXPECT_EQ(bytes, "short");
  ASSERT_TRUE(reader->ReadLineBytes(&bytes));
  EXPECT_TRUE(bytes == last + "\r");
  EXPECT_TRUE(reader->AtEnd());
  EXPECT_FALSE(reader->ReadLineBytes(&bytes));
  EXPECT_TRUE(reader->status().ok());
  EXPECT_EQ(reader->bytes_read(), TempDir::ReadFile(path).size());

  // The same in the wide forms, where the CR LF is two units.
  std::string wide = "\xFF\xFE";
  for (std::size_t i = 0; i < kIoBufferSize / 2 - 2; ++i) wide += "w\0"s;
  wide += "\r\0\n\0v\0"s;
  reader = std::make_unique<LineReader>(std::make_unique<ChunkedFile>(wide, kIoBufferSize), "w",
                                        LineForm::kUnicode);
  const std::vector<std::string> lines = ReadAllLineBytes(*reader);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0] == wide.substr(2, kIoBufferSize - 4));
  EXPECT_EQ(lines[1], "v\0"s);
}

// A read that fails stops both kinds of reading with the failure.
TEST(LineReader, ReadFailureStopsTheLineBytes) {
  class Failing : public SequentialFile {
   public:
    Status Read(std::size_t n, char* scratch, std::size_t* got) override {
      if (calls_++ > 0) return Status::FromErrno("读取", "f", EIO);
      *got = std::min<std::size_t>(n, 3);
      std::memcpy(scratch, "a\nb", *got);
      return Status::OK();
    }

   private:
    int calls_ = 0;
  };
  LineReader reader(std::make_unique<Failing>(), "f", LineForm::kAnsi);
  std::string_view bytes;
  ASSERT_TRUE(reader.ReadLineBytes(&bytes));
  EXPECT_EQ(bytes, "a");
  EXPECT_FALSE(reader.ReadLineBytes(&bytes));
  EXPECT_FALSE(reader.status().ok());
  EXPECT_EQ(reader.status().path(), "f");
}

std::string WriteWith(LineForm form, bool append, const std::string& path,
                      const std::function<void(LineWriter&)>& body) {
  std::unique_ptr<LineWriter> writer;
  Status s = LineWriter::Open(FileSystem::Default(), path, form, append, &writer);
  EXPECT_TRUE(s.ok()) << s.ToString();
  body(*writer);
  EXPECT_TRUE(writer->Close().ok());
  return TempDir::ReadFile(path);
}

TEST(LineWriter, MarksAndTerminators) {
  TempDir dir;
  std::string path = dir.path() + "out";
  auto line_a = [](LineWriter& w) { w.WriteLine(u"a"); };
  EXPECT_EQ(WriteWith(LineForm::kAnsi, false, path, line_a), "a\r\n");
  EXPECT_EQ(WriteWith(LineForm::kUnicode, false, path, line_a),
            "\xFF\xFE"
            "a\0\r\0\n\0"s);
  EXPECT_EQ(WriteWith(LineForm::kUnicodeBigEndian, false, path, line_a), "\xFE\xFF\0a\0\r\0\n"s);
  EXPECT_EQ(WriteWith(LineForm::kUtf8, false, path, line_a),
            "\xEF\xBB\xBF"
            "a\r\n");
  EXPECT_EQ(WriteWith(LineForm::kAnsi, false, path,
                      [](LineWriter& w) {
                        w.Write(u"你");
                        w.WriteBlankLines(2);
                        w.Write(u"\xDD81");  // an undecodable byte goes back as itself
                      }),
            "\xC4\xE3\r\n\r\n\x81");
}

// An LF writer ends each line with the form's LF alone: one byte, or one
// unit, on every way of writing a line, also past the buffer.
TEST(LineWriter, LfTerminators) {
  TempDir dir;
  const std::string path = dir.path() + "out";
  const std::string long_line(kIoBufferSize + 3, 'x');
  const auto write = [&](LineForm form, const std::function<void(LineWriter&)>& body) {
    std::unique_ptr<LineWriter> writer;
    EXPECT_TRUE(
        LineWriter::Open(FileSystem::Default(), path, form, false, &writer, LineEnd::kLf).ok());
    body(*writer);
    EXPECT_TRUE(writer->Close().ok());
    return TempDir::ReadFile(path);
  };
  const auto lines = [&](LineWriter& w) {
    EXPECT_TRUE(w.WriteLine(u"a").ok());
    EXPECT_TRUE(w.WriteBlankLines(2).ok());
  };
  EXPECT_EQ(write(LineForm::kAnsi, lines), "a\n\n\n");
  EXPECT_EQ(write(LineForm::kUtf8, lines),
            "\xEF\xBB\xBF"
            "a\n\n\n");
  EXPECT_EQ(write(LineForm::kUnicode, lines),
            "\xFF\xFE"
            "a\0\n\0\n\0\n\0"s);
  EXPECT_EQ(write(LineForm::kUnicodeBigEndian, lines), "\xFE\xFF\0a\0\n\0\n\0\n"s);
  EXPECT_EQ(write(LineForm::kAnsi,
                  [&](LineWriter& w) {
                    EXPECT_TRUE(w.WriteLineBytes("b").ok());
                    EXPECT_TRUE(w.WriteLineBytes(long_line).ok());
                    EXPECT_TRUE(w.WriteLine(testing::Widen(long_line)).ok());
                  }),
            "b\n" + long_line + "\n" + long_line + "\n");
  EXPECT_EQ(write(LineForm::kUnicode, [](LineWriter& w) { w.WriteLineBytes("\x4E\x2D"); }),
            "\xFF\xFE\x4E\x2D\n\0"s);
}

// Bytes go out as they are, a line's ended by the form's CR LF, even when
// they are longer than the writer's buffer.
TEST(LineWriter, LineBytesAreWrittenAsTheyAre) {
  TempDir dir;
  std::string path = dir.path() + "out";
  const std::string long_line(kIoBufferSize + 3, '\x81');
  EXPECT_EQ(WriteWith(LineForm::kAnsi, false, path,
                      [&](LineWriter& w) {
                        EXPECT_TRUE(w.WriteLineBytes("\x81\xFF").ok());
                        EXPECT_TRUE(w.WriteLineBytes("").ok());
                        EXPECT_TRUE(w.WriteLineBytes(long_line).ok());
                        EXPECT_TRUE(w.WriteLine(u"x").ok());
                      }),
            "\x81\xFF\r\n\r\n" + long_line + "\r\nx\r\n");
  EXPECT_EQ(WriteWith(LineForm::kUnicodeBigEndian, false, path,
                      [](LineWriter& w) { w.WriteLineBytes("\0a"s); }),
            "\xFE\xFF\0a\0\r\0\n"s);
  EXPECT_EQ(
      WriteWith(LineForm::kUtf8, false, path, [](LineWriter& w) { w.WriteLineBytes("\xC3"); }),
      "\xEF\xBB\xBF\xC3\r\n");
  EXPECT_EQ(WriteWith(LineForm::kUnicode, false, path,
                      [&](LineWriter& w) {
                        EXPECT_TRUE(w.WriteBytes("\xFF\xFE").ok());
                        EXPECT_TRUE(w.WriteBytes(long_line).ok());
                        EXPECT_TRUE(w.Write(u"b").ok());
                        EXPECT_TRUE(w.WriteBytes("").ok());
                      }),
            "\xFF\xFE\xFF\xFE" + long_line + "b\0"s);
}

// Copying the lines' bytes from a reader to a writer of the same form gives
// the very file that decoding and encoding every line gives.
TEST(LineWriter, CopiedLineBytesEqualDecodedAndEncodedLines) {
  TempDir dir;
  const std::string big(kIoBufferSize + 5, '\xD6');
  struct Case {
    LineForm form;
    std::string bytes;
  };
  const Case cases[] = {
      {LineForm::kAnsi, "\x81\nz\r\n\xD6\xD0\r\r\n\x80\r" + big + "\n\xFF"},
      {LineForm::kUtf8, "\xEF\xBB\xBF\xC3\xA9\n\xED\xA0\x80\r\n\xF0\x9F\x98\x80\xC3" + big},
      {LineForm::kUnicode, "\xFF\xFE\x00\xD8\n\0\x3D\xD8\x00\xDE\r\0\n\0\xDC"s + big},
      {LineForm::kUnicodeBigEndian, "\xFE\xFF\0\n\xD8\0\0\r\0\n\0"s + big},
  };
  for (const Case& c : cases) {
    const std::string path = dir.WriteFile("in", c.bytes);
    std::unique_ptr<LineReader> by_text, by_bytes;
    ASSERT_TRUE(LineReader::Open(FileSystem::Default(), path, c.form, &by_text).ok());
    ASSERT_TRUE(LineReader::Open(FileSystem::Default(), path, c.form, &by_bytes).ok());
    const std::string encoded = WriteWith(c.form, false, dir.path() + "text", [&](LineWriter& w) {
      std::u16string line;
      while (by_text->ReadLine(&line)) w.WriteLine(line);
    });
    const std::string copied = WriteWith(c.form, false, dir.path() + "bytes", [&](LineWriter& w) {
      std::string_view bytes;
      while (by_bytes->ReadLineBytes(&bytes)) w.WriteLineBytes(bytes);
    });
    EXPECT_TRUE(copied == encoded) << static_cast<int>(c.form);
  }
}

TEST(LineWriter, AppendAddsMarkOnlyToEmptyFile) {
  TempDir dir;
  std::string path = dir.WriteFile("u", "");
  auto line_b = [](LineWriter& w) { w.WriteLine(u"b"); };
  EXPECT_EQ(WriteWith(LineForm::kUnicode, true, path, line_b),
            "\xFF\xFE"
            "b\0\r\0\n\0"s);
  EXPECT_EQ(WriteWith(LineForm::kUnicode, true, path, line_b),
            "\xFF\xFE"
            "b\0\r\0\n\0b\0\r\0\n\0"s);
}

TEST(LineWriter, RoundTripsRandomLines) {
  TempDir dir;
  std::mt19937 random(7);
  const std::u16string alphabet = u"ab \t\r你好é😀";
  for (LineForm form :
       {LineForm::kAnsi, LineForm::kUnicode, LineForm::kUnicodeBigEndian, LineForm::kUtf8}) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < 3000; ++i) {
      std::u16string line;
      int length = static_cast<int>(random() % 40);
      for (int j = 0; j < length; ++j) {
        std::size_t k = random() % (alphabet.size() - 1);
        if (alphabet[k] >= 0xD800) k = 0;  // keep pairs whole: the emoji is added below
        line += alphabet[k];
      }
      if (form != LineForm::kAnsi && random() % 5 == 0) line += u"😀";
      // A line cannot end in CR: the reader would take CR LF for the terminator.
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      lines.push_back(line);
    }
    std::string path = dir.path() + "rt";
    WriteWith(form, false, path, [&](LineWriter& w) {
      for (const auto& line : lines) w.WriteLine(line);
    });
    // Code page 936 has é but no emoji, so only the wide forms get one.
    EXPECT_EQ(ReadAllLines(path, form), lines);
  }
}

TEST(LineWriter, LongTextInOneWrite) {
  TempDir dir;
  std::u16string text(3 * kIoBufferSize + 17, u'好');
  text[kIoBufferSize / 3 - 1] = u'\xD83D';  // a pair across the writer's piece boundary
  text[kIoBufferSize / 3] = u'\xDE00';
  std::string path = dir.path() + "long";
  std::string bytes = WriteWith(LineForm::kUnicode, false, path,
                                [&](LineWriter& w) { EXPECT_TRUE(w.Write(text).ok()); });
  ASSERT_EQ(bytes.size(), 2 + text.size() * 2);
  EXPECT_EQ(ReadAllLines(path, LineForm::kUnicode), std::vector<std::u16string>{text});
}

TEST(LineWriter, WriteFailureIsReported) {
  TempDir dir;
  testing::FaultyFileSystem fs;
  fs.FailWritesFrom(1);
  const std::string path = dir.path() + "out";
  std::unique_ptr<LineWriter> writer;
  ASSERT_TRUE(LineWriter::Open(&fs, path, LineForm::kAnsi, false, &writer).ok());
  writer->WriteLine(u"x");
  Status s = writer->Close();
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), path);
  EXPECT_EQ(s.what(), "写入失败：磁盘空间不足");
}

// A device in place of an output would swallow the lines (or, a FIFO, hang
// the run): it is refused when opened.
TEST(LineWriter, DeviceOutputIsRefused) {
  if (std::system("test -c /dev/full") != 0) GTEST_SKIP() << "no /dev/full on this machine";
  std::unique_ptr<LineWriter> writer;
  Status s = LineWriter::Open(FileSystem::Default(), "/dev/full", LineForm::kAnsi, false, &writer);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), "/dev/full");
  EXPECT_EQ(s.what(), "打开失败：不是普通文件");
}

// --- Lines in parts, at any block and part size ---

// What a file's lines look like to a reader: each line's bytes, the odd
// byte, and the bytes consumed at the end.
struct Lines {
  std::vector<std::string> lines;
  std::string odd_byte;
  std::uint64_t consumed = 0;

  bool operator==(const Lines&) const = default;
};

Lines ThroughLineBytes(const std::string& path, LineForm form, LineEnds ends = {}) {
  std::unique_ptr<LineReader> reader;
  EXPECT_TRUE(LineReader::Open(FileSystem::Default(), path, form, ends, &reader).ok());
  Lines out;
  std::string_view line;
  while (reader->ReadLineBytes(&line)) out.lines.emplace_back(line);
  out.odd_byte = reader->odd_byte();
  out.consumed = reader->bytes_read();
  return out;
}

// The parts joined line by line; a part before a line's end must not be
// empty, none may be longer than a block or a part, and the line's offset
// must copy the joined bytes back.
Lines ThroughParts(const std::string& path, LineForm form, std::size_t block, LineEnds ends = {}) {
  std::unique_ptr<LineReader> reader;
  EXPECT_TRUE(LineReader::Open(FileSystem::Default(), path, form, &reader, block, ends).ok());
  Lines out;
  std::string line;
  std::string_view part;
  bool last = false;
  while (reader->ReadLinePart(&part, &last)) {
    EXPECT_LE(part.size(), std::max<std::size_t>(block + block % 2, 4));
    EXPECT_LE(part.size(), std::max<std::size_t>(LinePartSize(), 2));
    EXPECT_TRUE(last || !part.empty());
    line += part;
    if (!last) continue;
    std::string copy;
    EXPECT_TRUE(reader
                    ->CopyRange(reader->line_offset(), line.size(),
                                [&copy](std::string_view bytes) {
                                  copy += bytes;
                                  return Status::OK();
                                })
                    .ok());
    EXPECT_EQ(copy, line);
    out.lines.push_back(line);
    line.clear();
  }
  EXPECT_TRUE(line.empty()) << "a line that never ended";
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

// Files where a block or part edge can fall between CR and LF, inside a
// mark, inside a unit, or on an odd last byte.
std::vector<FormCase> Corners() {
  const auto le = [](std::u16string_view text) { return testing::Utf16(text, false); };
  const auto be = [](std::u16string_view text) { return testing::Utf16(text, true); };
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

class LineReaderPartsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetLinePartSizeForTesting(0); }
};

// Every block size from the smallest up cuts every corner somewhere, alone
// and together with parts smaller or larger than the block.
TEST_F(LineReaderPartsTest, JoinedPartsAreTheLinesReadWhole) {
  TempDir dir;
  for (const FormCase& c : Corners()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.WriteFile("f", c.bytes);
    for (const LineEnds ends : {LineEnds{}, LineEnds{LineEnd::kLf, LineEnd::kLf}}) {
      const Lines expected = ThroughLineBytes(path, c.form, ends);
      for (std::size_t part_size : {0, 1, 3, 7}) {
        SetLinePartSizeForTesting(part_size);
        for (std::size_t block : {1, 2, 3, 4, 5, 6, 8, 10, 16, 1 << 20}) {
          SCOPED_TRACE("part size " + std::to_string(part_size) + " block " +
                       std::to_string(block) + (ends.cr_is_text() ? " cr is text" : ""));
          EXPECT_EQ(ThroughParts(path, c.form, block, ends), expected);
        }
      }
    }
  }
}

TEST_F(LineReaderPartsTest, RandomFilesAgreeWithTheLinesReadWhole) {
  TempDir dir;
  std::mt19937 random(7);
  const std::vector<std::string> symbols = {"\r", "\n", "\r\n", "a", "\xD6\xD0", "\x81", "\0"s};
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const std::size_t length = random() % 60;
    for (std::size_t i = 0; i < length; ++i) bytes += symbols[random() % symbols.size()];
    const LineForm form = round % 3 == 0   ? LineForm::kUnicode
                          : round % 3 == 1 ? LineForm::kUnicodeBigEndian
                                           : LineForm::kAnsi;
    const std::string path = dir.WriteFile("f", bytes);
    const std::size_t block = 4 + random() % 9;
    SetLinePartSizeForTesting(round % 4 == 0 ? 1 + random() % 6 : 0);
    const LineEnds ends = round % 2 == 0 ? LineEnds{} : LineEnds{LineEnd::kLf, LineEnd::kLf};
    SCOPED_TRACE(round);
    EXPECT_EQ(ThroughParts(path, form, block, ends), ThroughLineBytes(path, form, ends));
  }
}

TEST(LineReader, ALineLongerThanManyBlocksIsHandedOutInBlocks) {
  TempDir dir;
  const std::string line(100000, 'x');
  const std::string path = dir.WriteFile("f", line + "\r\nb");
  std::unique_ptr<LineReader> reader;
  ASSERT_TRUE(LineReader::Open(FileSystem::Default(), path, LineForm::kAnsi, &reader, 64).ok());
  std::string_view part;
  bool last = false;
  std::size_t parts = 0;
  std::string joined;
  while (reader->ReadLinePart(&part, &last) && !last) {
    joined += part;
    ++parts;
  }
  joined += part;
  EXPECT_EQ(joined, line);
  EXPECT_GE(parts, line.size() / 64);
}

// A file whose reads fail once `good` bytes were read.
class FailingAfter : public SequentialFile {
 public:
  FailingAfter(std::string bytes, std::size_t good) : bytes_(std::move(bytes)), good_(good) {}
  Status Read(std::size_t n, char* scratch, std::size_t* got) override {
    *got = 0;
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

TEST(LineReader, AReadFailureInsideALineEndsItUnfinishedAndIsReported) {
  LineReader reader(std::make_unique<FailingAfter>("ab\r\n" + std::string(100, 'c'), 40), "f",
                    LineForm::kAnsi, 16);
  std::string_view part;
  bool last = false;
  ASSERT_TRUE(reader.ReadLinePart(&part, &last));
  EXPECT_EQ(part, "ab");
  EXPECT_TRUE(last);
  std::string rest;
  while (reader.ReadLinePart(&part, &last)) {
    EXPECT_FALSE(last) << "the cut line must not pass for a whole one";
    rest += part;
  }
  EXPECT_EQ(rest, std::string(36, 'c'));
  EXPECT_EQ(reader.status().path(), "f");
}

}  // namespace
}  // namespace kelvaro
