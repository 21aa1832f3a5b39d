#include "core/line_stream.h"

#include <gtest/gtest.h>

#include <random>

#include "core/file_system.h"
#include "support/temp_dir.h"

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
        ReadCase{"UnicodeOddLength",
                 LineForm::kUnicode,
                 "\xFF\xFE"
                 "a\0\n\0b"s,
                 {u"a", u"\xDE62"}},
        ReadCase{
            "BigEndian", LineForm::kUnicodeBigEndian, "\xFE\xFF\0a\0\r\0\n\0b"s, {u"a", u"b"}}),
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
  EXPECT_EQ(WriteWith(LineForm::kAnsi, false, path,
                      [](LineWriter& w) {
                        w.Write(u"你");
                        w.WriteBlankLines(2);
                        w.Write(u"\xDD81");  // an undecodable byte goes back as itself
                      }),
            "\xC4\xE3\r\n\r\n\x81");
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
  for (LineForm form : {LineForm::kAnsi, LineForm::kUnicode, LineForm::kUnicodeBigEndian}) {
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
  if (!FileSystem::Default()->FolderExists("/dev") || std::system("test -c /dev/full") != 0) {
    GTEST_SKIP() << "no /dev/full on this machine";
  }
  std::unique_ptr<LineWriter> writer;
  ASSERT_TRUE(
      LineWriter::Open(FileSystem::Default(), "/dev/full", LineForm::kAnsi, false, &writer).ok());
  writer->WriteLine(u"x");
  Status s = writer->Close();
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), "/dev/full");
  EXPECT_NE(s.what().find("No space"), std::string::npos) << s.ToString();
}

}  // namespace
}  // namespace kelvaro
