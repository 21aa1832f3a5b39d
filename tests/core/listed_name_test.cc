/*
 * Checks wildcard matching of file names, the lookup of a real folder entry through such a
 * pattern, and the decoding of zero-terminated UTF-16 bytes. The matching and decoding tests run
 * tables of literal bytes straight through the functions. The lookup tests fill a temporary
 * folder, pass its path joined to a pattern, and expect the entry's own name back, or an empty
 * string when nothing is found.
 */
#include "core/listed_name.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "support/temp_dir.h"

namespace kelvaro {
namespace {

struct MatchCase {
  std::string pattern;
  std::string name;
  bool matches;
};

TEST(MatchesListedNameTest, WildcardsCountWholeCharacters) {
  const std::vector<MatchCase> cases = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"?", "", false},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"A.txt", "a.txt", false},
      {"?", "\xC3\xA9", true},  // é, two bytes
      {"??", "\xC3\xA9", false},
      {"?", "\xE6\x95\xB0", true},      // 数, three bytes
      {"?", "\xF0\x9F\x98\x80", true},  // an emoji, four bytes
      {"a?c",
       "a\xE6\x95\xB0"
       "c",
       true},
      {"?", "\xFF", true},  // a byte that is not UTF-8
      {"?", "\xC3", true},  // a lead byte without its continuation
      {"??",
       "\xC3"
       "a",
       true},
      {"?", "\xED\xA0\x80", false},  // a surrogate is three bad bytes
      {"???", "\xED\xA0\x80", true},
      // A star gives up whole characters, so a pattern byte never matches
      // inside a character of the name.
      {"*\xA9", "\xC3\xA9", false},
      {"*\xE6\x95\xB0", "a\xE6\x95\xB0", true},
      {"*.txt", "a.bak.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*ab", "aab", true},
      {"a*", "a", true},
      {"**", "x", true},
      {"*?", "", false},
      {"*?", "\xC3\xA9", true},
      {"?*?", "\xC3\xA9", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(MatchesListedName(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

// The name has no b, so the first pattern can fail only after its 40 stars have been placed. A
// matcher that retried every earlier star would try the ways of placing 40 letters among 5000;
// going back to the latest star alone is enough.
TEST(MatchesListedNameTest, ManyStarsDoNotBacktrackExponentially) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  const std::string name(5000, 'a');
  EXPECT_FALSE(MatchesListedName(pattern + "*b", name));
  EXPECT_TRUE(MatchesListedName(pattern + "*", name));
}

class ResolveListedNameTest : public ::testing::Test {
 protected:
  ResolveListedNameTest() {
    for (const char* name : {"report.txt", "\xE6\x95\xB0\xE6\x8D\xAE.txt", "a1.log", "a2.log"}) {
      dir_.WriteFile(name, "x");
    }
    // A constructor cannot use the ASSERT_ macros, which return from the function, so a failed
    // setup is recorded and the test body still runs.
    EXPECT_TRUE(fs_->CreateFolder(dir_.path() + "sub").ok());
    dir_.WriteFile("sub/inner.txt", "x");
  }

  // The first name the folder lists that `pattern` matches.
  std::string FirstListed(const std::string& pattern) {
    std::vector<std::string> names;
    EXPECT_TRUE(fs_->ListFolder(dir_.path(), &names).ok());
    for (const std::string& name : names) {
      if (MatchesListedName(pattern, name)) return name;
    }
    return {};
  }

  FileSystem* fs_ = FileSystem::Default();
  // Names are appended to path() directly, so it has to end with a separator.
  kelvaro::testing::TempDir dir_;
};

TEST_F(ResolveListedNameTest, GivesTheActualNameOfTheFirstMatch) {
  struct Case {
    std::string last_component;
    std::string expected;
  };
  // Both a1.log and a2.log fit a?.log, and the folder's order decides which comes first, so that
  // row takes its answer from the listing.
  const std::vector<Case> cases = {
      {"report.txt", "report.txt"},
      {"??.txt", "\xE6\x95\xB0\xE6\x8D\xAE.txt"},  // the list could not show 数据
      {"?\xE6\x8D\xAE.txt", "\xE6\x95\xB0\xE6\x8D\xAE.txt"},
      {"rep*", "report.txt"},
      {"*port.t?t", "report.txt"},
      {"a?.log", FirstListed("a?.log")},
      {"REPORT.TXT", ""},
      {"?.txt", ""},
      {"nothing*", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveListedName(fs_, dir_.path() + c.last_component), c.expected)
        << c.last_component;
  }
  // An empty string also means no match, so without this check the a?.log row could pass with both
  // sides empty.
  EXPECT_FALSE(FirstListed("a?.log").empty());
}

// Only the last component is a pattern. su? would fit sub if folders were expanded, yet it finds
// nothing, as do a missing folder and a file used as a folder.
TEST_F(ResolveListedNameTest, FolderIsTakenLiterally) {
  EXPECT_EQ(ResolveListedName(fs_, dir_.path() + "sub/inner.t?t"), "inner.txt");
  EXPECT_EQ(ResolveListedName(fs_, dir_.path() + "su?/inner.txt"), "");
  EXPECT_EQ(ResolveListedName(fs_, dir_.path() + "s*/inner.txt"), "");
  EXPECT_EQ(ResolveListedName(fs_, dir_.path() + "missing/inner.t?t"), "");
  EXPECT_EQ(ResolveListedName(fs_, dir_.path() + "report.txt/x?"), "");
}

TEST(Utf16BytesToStringTest, StopsAtFirstZeroUnit) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  };
  // Units are little-endian and the end is looked for unit by unit. In the first row two zero
  // bytes already meet at offset 3, but the zero unit starts at 4, so b is kept. Explicit lengths
  // keep the embedded zeros in the strings.
  const std::vector<Case> cases = {
      {std::string("a\0b\0\0\0\0\0", 8), u"ab"},
      {std::string("a\0b\0", 4), u"ab"},
      {std::string("a\0b", 3), u"a"},          // an odd last byte is no unit
      {std::string("\0a\0\0", 4), u"\x6100"},  // a zero byte at an odd offset
      {std::string("\x70\x65\x6E\x63\0\0z\0", 8), u"\u6570\u636E"},
      {"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16BytesToString(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace kelvaro
