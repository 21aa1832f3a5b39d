#include "core/line_set.h"

#include <list>
#include <random>
#include <string>
#include <unordered_map>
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

// Keys are told apart by every code unit: the empty key, and keys that
// differ only in a lone or paired surrogate.
TEST(LineSetTest, EmptyKeyAndSurrogatesAreKeysLikeAnyOther) {
  const Keys keys = {u"",        u"a\xD800",       u"a\xDC00",       u"a\xD800\xDC00",
                     u"a\xDBFF", u"a\xDBFF\xDFFF", u"a\xDC00\xD800", u"a"};
  LineSet set;
  for (const std::u16string& key : keys) EXPECT_TRUE(set.Add(key));
  for (const std::u16string& key : keys) EXPECT_FALSE(set.Add(key));
  EXPECT_EQ(set.Keys(), keys);
  EXPECT_FALSE(set.Exists(u"a\xDFFF"));

  EXPECT_TRUE(set.Remove(u""));
  EXPECT_FALSE(set.Exists(u""));
  EXPECT_TRUE(set.Exists(u"a"));
  EXPECT_TRUE(set.Add(u""));
  EXPECT_EQ(set.Keys().back(), u"");
}

// A key longer than a storage block, between short ones, keeps its place and
// is found whole; one a unit longer is another key.
TEST(LineSetTest, KeysLongerThanABlock) {
  const std::u16string long_key((1 << 20) + 5, u'x');
  LineSet set;
  EXPECT_TRUE(set.Add(u"a"));
  EXPECT_TRUE(set.Add(long_key));
  EXPECT_TRUE(set.Add(u"b"));
  EXPECT_TRUE(set.Add(long_key + u"y"));
  EXPECT_FALSE(set.Add(long_key));
  EXPECT_EQ(set.Keys(), (Keys{u"a", long_key, u"b", long_key + u"y"}));
  EXPECT_TRUE(set.Remove(long_key));
  EXPECT_TRUE(set.Exists(long_key + u"y"));
  EXPECT_TRUE(set.Add(long_key));
  EXPECT_EQ(set.Keys(), (Keys{u"a", u"b", long_key + u"y", long_key}));
}

// A caller that hashes a line once and asks with the hash gets the answers of
// the plain calls.
TEST(LineSetTest, HashOnceCallsAgreeWithThePlainOnes) {
  LineSet set;
  for (int i = 0; i < 3000; ++i) {
    const std::u16string key = Line(i % 2000);
    const std::uint64_t hash = LineSet::Hash(key);
    set.Prefetch(hash);
    EXPECT_EQ(set.Exists(key, hash), i >= 2000);
    EXPECT_EQ(set.Add(key, hash), i < 2000);
    EXPECT_TRUE(set.Exists(key));
  }
  EXPECT_EQ(set.Count(), 2000u);
  for (int i = 0; i < 2000; i += 2) {
    const std::u16string key = Line(i);
    EXPECT_TRUE(set.Remove(key, LineSet::Hash(key)));
    EXPECT_FALSE(set.Remove(key, LineSet::Hash(key)));
    EXPECT_FALSE(set.Exists(key));
    EXPECT_TRUE(set.Exists(Line(i + 1)));
  }
  EXPECT_EQ(set.Count(), 1000u);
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

// Adds and removals mixed at random over a small range of keys, against a
// plain ordered set: removed places are taken again, the table is rebuilt at
// its size and larger, the storage is compacted, and the order stays that of
// the last additions.
TEST(LineSetTest, MixedAddsAndRemovalsAgreeWithAPlainOrderedSet) {
  std::mt19937 random(11);
  LineSet set;
  std::list<std::u16string> order;
  std::unordered_map<std::u16string, std::list<std::u16string>::iterator> places;
  for (int step = 0; step < 300000; ++step) {
    // Phases that mostly add and phases that mostly remove.
    const bool adding = (step / 20000) % 2 == 0 ? random() % 4 != 0 : random() % 4 == 0;
    const std::u16string key = Line(static_cast<int>(random() % 6000));
    const auto place = places.find(key);
    if (adding) {
      ASSERT_EQ(set.Add(key), place == places.end()) << step;
      if (place == places.end()) places[key] = order.insert(order.end(), key);
    } else {
      ASSERT_EQ(set.Remove(key), place != places.end()) << step;
      if (place != places.end()) {
        order.erase(place->second);
        places.erase(place);
      }
    }
    ASSERT_EQ(set.Count(), order.size()) << step;
    if (step % 25000 == 0) {
      ASSERT_EQ(set.Keys(), Keys(order.begin(), order.end())) << step;
    }
  }
  EXPECT_EQ(set.Keys(), Keys(order.begin(), order.end()));
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(set.Exists(Line(i)), places.count(Line(i)) != 0);
}

}  // namespace
}  // namespace kelvaro
