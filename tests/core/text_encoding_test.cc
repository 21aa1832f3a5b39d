/*
 * Checks how file content is sorted into encoding kinds, by the plain detector and by the stricter
 * answer meant for rewriting. Two tables of byte strings drive parameterized tests; each row is
 * written to a temporary file and classified from disk, then classified again from memory, and
 * both must give the same kind. The remaining tests cover paths that cannot be read and the cost
 * of reading, using a file system wrapper that counts reads and can fail a chosen one.
 */
#include "core/text_encoding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace kelvaro {
namespace {

using Kind = TextEncodingKind;

// Sets the offset of what follows: after Repeat('a', 20480) the next byte sits at offset 20480,
// the last one inside the sample.
std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

struct BytesCase {
  // Becomes the suffix of the generated test name, so it must be unique in its table and hold only
  // characters GoogleTest accepts there.
  const char* name;
  // A zero inside a row needs the explicit length given to std::string, because a bare literal
  // would end at the first zero.
  std::string bytes;
  Kind expected;
};

// The order of events decides between None and Ansi. In C3 41 00 the 'A' breaks the open sequence
// first, so the result is Ansi although a zero follows; in C3 00 the zero itself comes first and
// gives None. Pure ASCII counts as Ansi, since Utf8 needs at least one multi-byte sequence. Lead
// bytes FE and FF want six and seven continuation bytes, so FF with six or eight of them is Ansi.
const std::vector<BytesCase>& BytesCases() {
  static const std::vector<BytesCase> cases = {
      {"Empty", "", Kind::None},
      {"OnlyUtf8Mark", "\xEF\xBB\xBF", Kind::Utf8Bom},
      {"Utf8MarkThenText",
       "\xEF\xBB\xBF"
       "abc\r\n",
       Kind::Utf8Bom},
      {"TwoThirdsOfUtf8MarkIsAnOpenSequence", "\xEF\xBB", Kind::Ansi},
      {"OnlyUtf16LeMark", "\xFF\xFE", Kind::Utf16Le},
      {"OnlyUtf16BeMark", "\xFE\xFF", Kind::Utf16Be},
      {"MarkWinsOverZeroBytes", std::string("\xFF\xFE\x00\x00", 4), Kind::Utf16Le},
      {"Utf16BeText",
       std::string("\xFE\xFF\x00"
                   "a",
                   4),
       Kind::Utf16Be},
      {"Utf16WithoutMarkHasZeroBytes", std::string("a\0b\0", 4), Kind::None},
      {"Ascii", "hello\r\nworld\r\n", Kind::Ansi},
      {"AsciiWithOneUtf8Letter", "caf\xC3\xA9\r\n", Kind::Utf8},
      {"Gb2312BreaksAtSecondByte", "\xC4\xE3\xBA\xC3", Kind::Ansi},
      {"LoneContinuationByte",
       "a\x80"
       "b",
       Kind::Ansi},
      {"FileEndsInsideSequence", "caf\xC3", Kind::Ansi},
      {"LoneFFIsAnOpenEightByteLead", "\xFF", Kind::Ansi},
      {"ZeroAfterBrokenSequenceIsAnsi",
       std::string("\xC3"
                   "A\0",
                   3),
       Kind::Ansi},
      {"ZeroWhereContinuationExpected", std::string("\xC3\0", 2), Kind::None},
      {"ZeroAfterValidUtf8", std::string("\xC3\xA9\0", 3), Kind::None},
      {"FiveByteLeadAccepted", "\xF8\x88\x80\x80\x80", Kind::Utf8},
      {"SevenByteLeadAccepted", "\xFE\x80\x80\x80\x80\x80\x80", Kind::Utf8},
      {"EightByteLeadAccepted", "\xFF\x80\x80\x80\x80\x80\x80\x80", Kind::Utf8},
      {"EightByteLeadOneShort", "\xFF\x80\x80\x80\x80\x80\x80", Kind::Ansi},
      {"EightByteLeadOneTooMany", "\xFF\x80\x80\x80\x80\x80\x80\x80\x80", Kind::Ansi},
      {"OverlongAccepted", "\xC0\x80", Kind::Utf8},
      {"SurrogateAccepted", "\xED\xA0\x80", Kind::Utf8},
      // Offsets 0..20480 are the sample; a sequence open at its edge is
      // forgiven only when the file goes on.
      {"SequenceCutBySampleEdge",
       Repeat('a', 20480) + "\xC3"
                            "b",
       Kind::Utf8},
      {"SequenceCutByFileEnd", Repeat('a', 20480) + "\xC3", Kind::Ansi},
      {"SequenceEndsAtLastSampleByte", Repeat('a', 20479) + "\xC3\xA9", Kind::Utf8},
      {"ZeroAtLastSampleByte", Repeat('a', 20480) + std::string(1, '\0'), Kind::None},
      {"ZeroJustPastSample", Repeat('a', 20481) + std::string(1, '\0'), Kind::Ansi},
      {"Utf8JustPastSample", Repeat('a', 20481) + "\xC3\xA9", Kind::Ansi},
  };
  return cases;
}

class TextEncodingBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(TextEncodingBytesTest, FileOnDiskAndBytesInMemoryAgree) {
  const BytesCase& c = GetParam();
  kelvaro::testing::TempDir dir;
  const std::string path = dir.WriteFile("sample.txt", c.bytes);
  EXPECT_EQ(DetectTextEncoding(path), c.expected);

  // Inputs shorter than four bytes leave zeros at the end. No mark in the table contains a zero,
  // so EF BB becomes EF BB 00 00 and cannot pass for the full UTF-8 mark.
  unsigned char mark[4] = {0, 0, 0, 0};
  std::copy_n(c.bytes.begin(), std::min<std::size_t>(c.bytes.size(), 4), mark);
  const std::string_view sample =
      std::string_view(c.bytes).substr(0, std::min(c.bytes.size(), kDetectSampleSize));
  // The full size goes in beside the sample so that a cut sequence can be judged. With 20480
  // letters and C3 the size equals the sample's 20481 bytes, the file ends inside the sequence,
  // and the result is Ansi; one more byte makes it 20482 and the result Utf8.
  EXPECT_EQ(ClassifyTextBytes(mark, sample, c.bytes.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextEncodingBytesTest, ::testing::ValuesIn(BytesCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds both answers for the same bytes, so a row shows whether the two functions agree or part.
struct RewritableCase {
  const char* name;
  std::string bytes;
  Kind detected;
  Kind rewritable;
};

// The operations' answer differs from the detector's only for an Ansi file
// with a zero byte in its sample: binary bytes that broke the UTF-8 structure
// before the first zero was seen.
class RewritableEncodingTest : public ::testing::TestWithParam<RewritableCase> {};

TEST_P(RewritableEncodingTest, AnsiWithAZeroInTheSampleIsNone) {
  const RewritableCase& c = GetParam();
  kelvaro::testing::TempDir dir;
  const std::string path = dir.WriteFile("sample.bin", c.bytes);
  EXPECT_EQ(DetectTextEncoding(path), c.detected);
  EXPECT_EQ(DetectRewritableEncoding(path, FileSystem::Default()), c.rewritable);

  unsigned char mark[4] = {0, 0, 0, 0};
  std::copy_n(c.bytes.begin(), std::min<std::size_t>(c.bytes.size(), 4), mark);
  const std::string_view sample =
      std::string_view(c.bytes).substr(0, std::min(c.bytes.size(), kDetectSampleSize));
  EXPECT_EQ(ClassifyRewritableBytes(mark, sample, c.bytes.size()), c.rewritable);
}

using namespace std::string_literals;

// In GzipHeader, 8B is a continuation byte with no lead before it, so detection settles on Ansi,
// and the later zeros turn the rewritable answer into None. The two long rows differ by one
// letter: FF plus 20479 letters puts the zero at offset 20480, inside the sample, while 20480
// letters put it at 20481, outside. Rows starting with a mark keep their kind despite zeros. The s
// suffix keeps embedded zeros in the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewritableEncodingTest,
    ::testing::Values(
        RewritableCase{"GzipHeader", "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03"s, Kind::Ansi,
                       Kind::None},
        RewritableCase{"PngHeader", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, Kind::Ansi, Kind::None},
        RewritableCase{"ZeroAfterBrokenSequence",
                       "\xC3"
                       "A\0"s,
                       Kind::Ansi, Kind::None},
        RewritableCase{"ZeroAtLastSampleByte", "\xFF" + Repeat('a', 20479) + '\0', Kind::Ansi,
                       Kind::None},
        // Past the sample nothing is looked at.
        RewritableCase{"ZeroJustPastSample", "\xFF" + Repeat('a', 20480) + '\0', Kind::Ansi,
                       Kind::Ansi},
        RewritableCase{"GbkText", "\xC4\xE3\xBA\xC3\r\n", Kind::Ansi, Kind::Ansi},
        RewritableCase{"Ascii", "abc", Kind::Ansi, Kind::Ansi},
        RewritableCase{"ZeroFirstIsNoneForBoth", "\0\xC3"s, Kind::None, Kind::None},
        RewritableCase{"Utf16LeHoldsZerosByNature",
                       "\xFF\xFE"
                       "a\0"s,
                       Kind::Utf16Le, Kind::Utf16Le},
        RewritableCase{"Utf16BeHoldsZerosByNature", "\xFE\xFF\0a"s, Kind::Utf16Be, Kind::Utf16Be},
        RewritableCase{"Utf8MarkThenZero", "\xEF\xBB\xBF\0"s, Kind::Utf8Bom, Kind::Utf8Bom},
        RewritableCase{"Utf8", "caf\xC3\xA9", Kind::Utf8, Kind::Utf8},
        RewritableCase{"Empty", "", Kind::None, Kind::None}),
    [](const auto& info) { return std::string(info.param.name); });

// Forwards to the kernel's file system, records what was read and can fail
// chosen calls.
class RecordingFileSystem : public FileSystemWrapper {
 public:
  RecordingFileSystem() : FileSystemWrapper(FileSystem::Default()) {}

  int fail_read_number = 0;  // 1 fails the first ReadAt, 2 the second; 0 none
  int reads = 0;
  // Sums the sizes requested, not the bytes returned, so a short file still counts for the whole
  // request.
  std::size_t bytes_asked = 0;

  Status ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                std::string* bytes) override {
    // Counted before the comparison, so numbering starts at 1 and the default 0 never matches. A
    // read that is made to fail is counted too.
    ++reads;
    bytes_asked += n;
    if (reads == fail_read_number) return Status::IOError("read", path);
    return FileSystemWrapper::ReadAt(path, offset, n, bytes);
  }
};

TEST(TextEncodingFileTest, WhatIsNotAReadableRegularFileIsNone) {
  kelvaro::testing::TempDir dir;
  const std::string text = dir.WriteFile("text.txt", "caf\xC3\xA9");
  // Proves the file reads as Utf8 first, so that each None below comes from the path or the failed
  // read and not from the content.
  ASSERT_EQ(DetectTextEncoding(text), Kind::Utf8);

  EXPECT_EQ(DetectTextEncoding(dir.path() + "missing.txt"), Kind::None);
  EXPECT_EQ(DetectTextEncoding(dir.path()), Kind::None);
  // A trailing slash asks for a folder, so the path does not resolve although the file exists.
  EXPECT_EQ(DetectTextEncoding(dir.path() + "text.txt/"), Kind::None);

  // What it reads cannot be had: told as a file that is not text.
  RecordingFileSystem fs;
  fs.fail_read_number = 1;
  EXPECT_EQ(DetectTextEncoding(text, &fs), Kind::None);
}

TEST(TextEncodingFileTest, FileWithoutReadPermissionIsNone) {
  kelvaro::testing::TempDir dir;
  kelvaro::testing::OpenToEveryone(dir.path());
  const std::string path = dir.WriteFile("locked.txt", "abc");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // Root reads whatever the permissions say, so the check runs unprivileged.
  int result = kelvaro::testing::RunUnprivileged(
      [&] { return DetectTextEncoding(path) == Kind::None ? 0 : 1; });
  // Without the drop in privileges the check would prove nothing, so the test is skipped rather
  // than failed.
  if (result == kelvaro::testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(result, 0);
}

// One read gives the mark, the sample and whether the file goes on past it,
// whatever the file's length or mark.
TEST(TextEncodingFileTest, ReadsTheFileOnceAndNoMoreThanOneSample) {
  kelvaro::testing::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    Kind expected;
  };
  const Case cases[] = {
      {"a file far longer than the sample", Repeat('a', 1 << 20) + "\xC3\xA9", Kind::Ansi},
      {"a file of the sample's length and one byte", Repeat('a', 20481) + "\xC3", Kind::Ansi},
      {"a marked file", "\xFF\xFE" + Repeat('a', 100000), Kind::Utf16Le},
      {"a small file", "caf\xC3\xA9", Kind::Utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.WriteFile("file.txt", c.bytes);
    // A fresh wrapper for each call starts the counters at zero; sharing one would add the second
    // function's read to the first's.
    RecordingFileSystem fs;
    EXPECT_EQ(DetectTextEncoding(path, &fs), c.expected);
    EXPECT_EQ(fs.reads, 1);
    // The one byte beyond the sample is enough to tell whether the file goes on, without a
    // separate size query.
    EXPECT_LE(fs.bytes_asked, kDetectSampleSize + 1);
    RecordingFileSystem rewritable_fs;
    // The same expected kind serves both functions because no row here has a zero byte in its
    // sample.
    EXPECT_EQ(DetectRewritableEncoding(path, &rewritable_fs), c.expected);
    EXPECT_EQ(rewritable_fs.reads, 1);
  }
}

}  // namespace
}  // namespace kelvaro
