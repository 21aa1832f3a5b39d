#include "core/replace_journal.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvaro {
namespace {

ReplaceRecord Record(std::string source, std::string target, bool existed) {
  ReplaceRecord r;
  r.source = std::move(source);
  r.source_device = 2049;
  r.source_inode = 1234567;
  r.source_generation = 0x9E3779B97F4A7C15ull;
  r.source_size = 18446744073709551615ull;
  r.target = std::move(target);
  r.target_existed = existed;
  r.target_device = existed ? 64769 : 0;
  r.target_inode = existed ? 42 : 43;
  r.target_generation = 7;
  r.target_old_size = existed ? 4096 : 0;
  return r;
}

// Paths may hold any byte but NUL: line breaks, spaces, digits after the
// length, invalid UTF-8 and Chinese must all come back as they went.
TEST(ReplaceRecord, AnyPathSurvivesTheRoundTrip) {
  const ReplaceRecord cases[] = {
      Record("/tmp/~tmpabcdefghij", "/home/u/a.txt", true),
      Record("/tmp/~tmp0123456789", "/home/u/新 文件\n2 3\nend\n", false),
      Record("/t/\xff\xfe\r", "/x", true),
      Record("/a", "/\n", true),
  };
  for (const ReplaceRecord& record : cases) {
    ReplaceRecord back;
    ASSERT_TRUE(ParseReplaceRecord(FormatReplaceRecord(record), &back).ok()) << record.target;
    EXPECT_EQ(back, record);
  }
}

// A record is read only when it is whole: anything else is left unfinished
// rather than acted on.
TEST(ReplaceRecord, AnythingButAWholeRecordIsRefused) {
  const std::string whole = FormatReplaceRecord(Record("/s", "/t", true));
  const std::string cases[] = {
      "",
      whole.substr(0, whole.size() - 1),
      whole.substr(0, whole.size() / 2),
      whole + "x",
      "kelvaro-replace 1\n" + whole.substr(whole.find('\n') + 1),
      FormatReplaceRecord(Record("relative", "/t", true)),
      FormatReplaceRecord(Record("/s", "relative", true)),
      FormatReplaceRecord(Record("", "/t", true)),
      "kelvaro-replace 2\nsource 1 2 0 3 99\n/s\ntarget 1 1 1 0 5 2\n/t\nend\n",
      "kelvaro-replace 2\nsource 1 2 0 3 2\n/s\ntarget 7 1 1 0 5 2\n/t\nend\n",
      "kelvaro-replace 2\nsource -1 2 0 3 2\n/s\ntarget 1 1 1 0 5 2\n/t\nend\n",
      "kelvaro-replace 2\nsource 1 2 0 3 2 \n/s\ntarget 1 1 1 0 5 2\n/t\nend\n",
      // A record of the earlier format has no identity for a created target.
      "kelvaro-replace 1\nsource 1 2 3 2\n/s\ntarget 1 1 1 2\n/t\nend\n",
  };
  for (const std::string& bytes : cases) {
    ReplaceRecord record;
    EXPECT_FALSE(ParseReplaceRecord(bytes, &record).ok()) << bytes;
  }
}

// A record cut or damaged after its source's path still says where the new
// content may be kept; one damaged before it names nothing.
TEST(ReplaceRecord, ADamagedRecordNamesItsSourceOnlyWhenThatPartIsWhole) {
  const std::string whole = FormatReplaceRecord(Record("/tmp/~tmp0123456789", "/t", true));
  const std::size_t after_source = whole.find("\ntarget") + 1;
  struct Case {
    std::string bytes;
    std::string named;
  };
  const Case cases[] = {
      {whole, "/tmp/~tmp0123456789"},
      {whole.substr(0, whole.size() - 4), "/tmp/~tmp0123456789"},
      {whole.substr(0, after_source), "/tmp/~tmp0123456789"},
      {whole.substr(0, after_source) + "garbage", "/tmp/~tmp0123456789"},
      {whole.substr(0, after_source - 1), ""},
      {whole.substr(0, after_source - 2), ""},
      {whole.substr(0, 25), ""},
      {"kelvaro-replace 9" + whole.substr(whole.find('\n')), ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SourceNamedIn(c.bytes), c.named) << c.bytes;
}

}  // namespace
}  // namespace kelvaro
