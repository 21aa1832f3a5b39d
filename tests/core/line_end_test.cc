#include "core/line_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::TempDir;

// Reads of at most `chunk` bytes at a time, as a pipe or a network file may
// give them: a unit, a mark or a CR LF can be cut anywhere.
class ChunkedReads final : public FileSystemWrapper {
 public:
  explicit ChunkedReads(std::size_t chunk)
      : FileSystemWrapper(FileSystem::Default()), chunk_(chunk) {}

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    std::unique_ptr<SequentialFile> file;
    Status s = wrapped()->NewSequentialFile(path, &file);
    if (!s.ok()) return s;
    *result = std::make_unique<Chunked>(std::move(file), chunk_);
    return Status::OK();
  }

 private:
  class Chunked final : public SequentialFile {
   public:
    Chunked(std::unique_ptr<SequentialFile> file, std::size_t chunk)
        : file_(std::move(file)), chunk_(chunk) {}
    Status Read(std::size_t n, char* scratch, std::size_t* got) override {
      return file_->Read(std::min(n, chunk_), scratch, got);
    }

   private:
    std::unique_ptr<SequentialFile> file_;
    std::size_t chunk_;
  };

  std::size_t chunk_;
};

struct Case {
  const char* name;
  Charset charset;
  std::string bytes;
  std::optional<LineEnd> first;  // what FirstLineEnd finds in the bytes
};

constexpr std::size_t kBlock = 64 * 1024;

// Each charset with its LF and CR LF, and the bytes that look like them but
// are not: a 0A or 0D byte inside a UTF-16 unit, a unit cut at the end.
std::vector<Case> Cases() {
  const auto le = [](std::u16string_view t) { return testing::Utf16(t, false); };
  const auto be = [](std::u16string_view t) { return testing::Utf16(t, true); };
  return {
      {"gbk_none", Charset::Gb2312, "\xD6\xD0\r", std::nullopt},
      {"gbk_lf", Charset::Gb2312, "\xD6\xD0\nb\r\n", LineEnd::kLf},
      {"gbk_crlf", Charset::Gb2312, "\xD6\xD0\r\nb\n", LineEnd::kCrLf},
      {"gbk_lf_first", Charset::Gb2312, "\n", LineEnd::kLf},
      {"gbk_cr_then_text_then_lf", Charset::Gb2312, "a\rb\n", LineEnd::kLf},
      {"utf8_lf", Charset::Utf8, "\xE4\xB8\xAD\n", LineEnd::kLf},
      {"utf8_crlf", Charset::Utf8, "\xE4\xB8\xAD\r\n\n", LineEnd::kCrLf},
      {"utf8_cr_cr_lf", Charset::Utf8, "a\r\r\n", LineEnd::kCrLf},
      {"utf8_empty", Charset::Utf8, "", std::nullopt},
      {"le_lf", Charset::Unicode, le(u"\u4E2D\n\r\n"), LineEnd::kLf},
      {"le_crlf", Charset::Unicode, le(u"\u4E2D\r\n\n"), LineEnd::kCrLf},
      // 0D 0A 0A 00: the bytes of CR LF, then an LF unit after U+0A0D.
      {"le_crlf_bytes_inside_a_unit", Charset::Unicode, le(u"\u0A0D\n"), LineEnd::kLf},
      {"le_lf_byte_high", Charset::Unicode, le(u"\u0A00\u0D0A"), std::nullopt},
      {"le_lf_without_its_high_byte", Charset::Unicode, le(u"a") + "\x0A"s, std::nullopt},
      {"be_lf", Charset::UnicodeBigEndian, be(u"\u4E2D\n"), LineEnd::kLf},
      {"be_crlf", Charset::UnicodeBigEndian, be(u"\u4E2D\r\n"), LineEnd::kCrLf},
      // 0D 00 00 0A: U+0D00 is no CR.
      {"be_no_cr_in_u0d00", Charset::UnicodeBigEndian, be(u"\u0D00\n"), LineEnd::kLf},
      {"be_lf_byte_low", Charset::UnicodeBigEndian, be(u"\u0A0D\u0A00"), std::nullopt},
  };
}

TEST(FirstLineEndTest, TheFirstLfDecidesInEveryCharset) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstLineEnd(c.charset, c.bytes), c.first);
  }
}

// A file's line end read through the whole detection, however the reads
// come: short reads cut a CR LF, a mark and a unit; the first LF may sit
// beyond the first search block, with its CR on the other side of the edge.
TEST(DetectLineEndTest, FindsTheFirstLineEndWhereverItStands) {
  struct FileCase {
    const char* name;
    Charset charset;
    std::string bytes;
    LineEnd expected;
  };
  const auto le = [](std::u16string_view t) { return testing::Utf16(t, false); };
  const auto be = [](std::u16string_view t) { return testing::Utf16(t, true); };
  std::vector<FileCase> cases;
  for (const Case& c : Cases()) {
    cases.push_back({c.name, c.charset, c.bytes, c.first.value_or(LineEnd::kCrLf)});
  }
  const std::string far(kBlock - 1, 'a');
  const std::u16string wide_far((kBlock - 2) / 2, u'a');
  const std::vector<FileCase> more = {
      {"utf8_crlf_cut_by_the_block", Charset::Utf8, far + "\r\n", LineEnd::kCrLf},
      {"utf8_lf_just_past_the_block", Charset::Utf8, far + "a\n", LineEnd::kLf},
      {"utf8_mark_then_crlf_cut", Charset::Utf8, "\xEF\xBB\xBF" + far.substr(3) + "\r\n",
       LineEnd::kCrLf},
      {"utf8_lf_blocks_away", Charset::Utf8, std::string(3 * kBlock + 5, 'x') + "\n", LineEnd::kLf},
      {"utf8_no_line_end_over_blocks", Charset::Utf8, std::string(2 * kBlock + 1, 'x'),
       LineEnd::kCrLf},
      {"utf8_mark_alone", Charset::Utf8, "\xEF\xBB\xBF", LineEnd::kCrLf},
      {"le_mark_then_lf", Charset::Unicode, "\xFF\xFE" + le(u"\n"), LineEnd::kLf},
      {"le_mark_then_crlf_cut", Charset::Unicode, "\xFF\xFE" + le(wide_far + u"\r\n"),
       LineEnd::kCrLf},
      {"le_lf_past_the_block", Charset::Unicode, "\xFF\xFE" + le(wide_far + u"a\n"), LineEnd::kLf},
      {"be_mark_then_crlf_cut", Charset::UnicodeBigEndian, "\xFE\xFF" + be(wide_far + u"\r\n"),
       LineEnd::kCrLf},
      // An odd last byte is no unit, though it be 0A.
      {"le_odd_length_ends_in_0a", Charset::Unicode, "\xFF\xFE" + le(u"a\r") + "\x0A"s,
       LineEnd::kCrLf},
      {"le_odd_length_after_lf", Charset::Unicode, le(u"a\n") + "\x0D"s, LineEnd::kLf},
      {"be_odd_length_after_a_block", Charset::UnicodeBigEndian, be(wide_far + u"ab") + "\x0A"s,
       LineEnd::kCrLf},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  TempDir dir;
  for (const FileCase& c : cases) {
    const std::string path = dir.WriteFile("f", c.bytes);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, kBlock - 1, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
      ChunkedReads fs(chunk);
      LineEnd end = c.expected == LineEnd::kLf ? LineEnd::kCrLf : LineEnd::kLf;
      const Status s = DetectLineEnd(&fs, path, c.charset, &end);
      ASSERT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(end, c.expected);
    }
  }
}

TEST(DetectLineEndTest, AFileThatCannotBeReadIsNamed) {
  TempDir dir;
  const std::string path = dir.path() + "missing.txt";
  LineEnd end = LineEnd::kLf;
  const Status s = DetectLineEnd(FileSystem::Default(), path, Charset::Utf8, &end);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.ToString().find("missing.txt"), std::string::npos) << s.ToString();

  const std::string present = dir.WriteFile("f", "a\nb");
  testing::FaultyFileSystem faulty;
  faulty.FailReadOf("f");
  EXPECT_FALSE(DetectLineEnd(&faulty, present, Charset::Utf8, &end).ok());
}

}  // namespace
}  // namespace kelvaro
