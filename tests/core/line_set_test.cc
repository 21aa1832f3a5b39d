#include "core/line_set.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

using Keys = std::vector<std::u16string>;

std::u16string Line(int i) {
  const std::string digits = std::to_string(i);
  return u"line " + std::u16string(digits.begin(), digits.end());
}

TEST(LineSetTest, KeepsFirstInsertionOrder) {
  LineSet set;
  for (const char16_t* line : {u"b", u"a", u"b"}) {
    if (!set.Exists(line)) {
      EXPECT_TRUE(set.Add(line));
    }
  }
  EXPECT_FALSE(set.Add(u"a"));
  EXPECT_EQ(set.Keys(), (Keys{u"b", u"a"}));
  EXPECT_EQ(set.Count(), 2u);
}

TEST(LineSetTest, ComparesWholeStringsExactly) {
  LineSet set;
  for (const char16_t* line : {u"a", u"A", u"a ", u"", u"\u6570"}) EXPECT_TRUE(set.Add(line));
  EXPECT_EQ(set.Count(), 5u);
  EXPECT_TRUE(set.Exists(u""));
  EXPECT_FALSE(set.Exists(u" a"));
}

TEST(LineSetTest, RemovedKeyComesBackAtTheEnd) {
  LineSet set;
  for (const char16_t* line : {u"a", u"b", u"c"}) set.Add(line);
  EXPECT_TRUE(set.Remove(u"b"));
  EXPECT_FALSE(set.Remove(u"b"));
  EXPECT_FALSE(set.Exists(u"b"));
  EXPECT_EQ(set.Keys(), (Keys{u"a", u"c"}));
  EXPECT_TRUE(set.Add(u"b"));
  EXPECT_EQ(set.Keys(), (Keys{u"a", u"c", u"b"}));

  set.RemoveAll();
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_FALSE(set.Exists(u"a"));
  set.Add(u"z");
  EXPECT_EQ(set.Keys(), (Keys{u"z"}));
}

TEST(LineSetTest, ManyKeysSurviveGrowthAndRemovals) {
  LineSet set;
  const int n = 50000;
  for (int i = 0; i < n; ++i) set.Add(Line(i));
  // Removing most keys rebuilds the storage; the survivors keep their order.
  for (int i = 0; i < n; ++i) {
    if (i % 10 != 0) {
      EXPECT_TRUE(set.Remove(Line(i)));
    }
  }
  ASSERT_EQ(set.Count(), static_cast<std::size_t>(n / 10));
  const Keys keys = set.Keys();
  for (int i = 0; i < n / 10; ++i) {
    ASSERT_EQ(keys[i], Line(i * 10));
    ASSERT_TRUE(set.Exists(keys[i]));
  }
  EXPECT_FALSE(set.Exists(Line(1)));

  // One key added and removed over and over leaves the others intact.
  for (int i = 0; i < 10000; ++i) {
    set.Add(u"churn");
    set.Remove(u"churn");
  }
  EXPECT_EQ(set.Keys(), keys);
}

}  // namespace
}  // namespace kelvaro
