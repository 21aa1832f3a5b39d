/*
 * Checks that ByteStream converts between text and bytes in its charset, handling byte order
 * marks, and that raw copies follow the positions of both streams.
 */
#include "core/byte_stream.h"

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "support/temp_dir.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::TempDir;

TEST(ByteStream, TextWithMarks) {
  TempDir dir;
  ByteStream utf8(Charset::Utf8);
  utf8.WriteText(u"ab");
  std::string path = dir.path() + "s";
  ASSERT_TRUE(utf8.SaveToFile(FileSystem::Default(), path).ok());
  EXPECT_EQ(TempDir::ReadFile(path),
            "\xEF\xBB\xBF"
            "ab");

  ByteStream unicode(Charset::Unicode);
  // The FF FE mark is not returned as a character, and a read at the end gives empty text.
  ASSERT_TRUE(unicode
                  .LoadFromFile(FileSystem::Default(), dir.WriteFile("u",
                                                                     "\xFF\xFE"
                                                                     "a\0"s))
                  .ok());
  EXPECT_EQ(unicode.ReadText(1024), u"a");
  EXPECT_EQ(unicode.ReadText(1024), u"");

  ByteStream gbk(Charset::Gb2312);
  ASSERT_TRUE(gbk.LoadFromFile(FileSystem::Default(), dir.WriteFile("g", "\xC4\xE3")).ok());
  EXPECT_EQ(gbk.ReadText(10), u"你");
}

TEST(ByteStream, ReadTextCountsCharactersNotBytes) {
  ByteStream s(Charset::Utf8);
  s.Write(
      "\xEF\xBB\xBF"
      "a\xE4\xBD\xA0"
      "b");
  // Reading restarts at the mark: the first two characters take 3 mark bytes, 1 for "a" and 3 for
  // the Chinese one, leaving "b".
  s.set_position(0);
  EXPECT_EQ(s.ReadText(2), u"a你");
  EXPECT_EQ(s.ReadText(2), u"b");
}

TEST(ByteStream, CopyRanges) {
  ByteStream source(Charset::Unicode);
  source.Write("0123456789");
  source.set_position(3);
  ByteStream target;
  source.CopyTo(&target);
  EXPECT_EQ(target.bytes(), "3456789");
  EXPECT_EQ(source.position(), 10u);
  source.set_position(1);
  target.set_position(2);
  // Bytes 1 and 2 of the source, "12", overwrite "56" at target offset 2 without inserting; the
  // source then stands at 3, where the last read begins.
  source.CopyTo(&target, 2);
  EXPECT_EQ(target.bytes(), "3412789");
  EXPECT_EQ(source.Read(100), "3456789");
}

TEST(ByteStream, LoadMissingFileFails) {
  TempDir dir;
  ByteStream s;
  EXPECT_TRUE(s.LoadFromFile(FileSystem::Default(), dir.path() + "none").IsNotFound());
}

}  // namespace
}  // namespace kelvaro
