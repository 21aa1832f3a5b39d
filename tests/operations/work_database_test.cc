// The oracle of the sort's differential test holds the order it is meant to:
// lines in pieces, the Chinese collator, unassigned columns first.
#include "operations/sort_oracle/work_database.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaro::testing {
namespace {

// The columns of every row, in query order: nullopt for NULL.
using Row = std::vector<std::optional<std::u16string>>;

std::vector<Row> Rows(WorkDatabase* db, std::string_view select) {
  std::unique_ptr<WorkQuery> query;
  EXPECT_TRUE(db->OpenQuery(select, &query).ok());
  std::vector<Row> rows;
  while (query && query->Next()) {
    Row row;
    for (int c = 0; c < query->column_count(); ++c) {
      if (query->IsNull(c)) {
        row.push_back(std::nullopt);
      } else {
        std::u16string text;
        query->AppendText(c, &text);
        row.push_back(text);
      }
    }
    rows.push_back(row);
  }
  if (query) {
    EXPECT_TRUE(query->status().ok()) << query->status().ToString();
  }
  return rows;
}

void Load(WorkDatabase* db, const std::vector<std::u16string>& lines) {
  ASSERT_TRUE(db->Execute("Delete from Lines").ok());
  std::unique_ptr<WorkAppender> rows;
  Status s = db->OpenAppend("Select * from lines", &rows);
  ASSERT_TRUE(s.ok()) << s.ToString();
  for (const auto& line : lines) {
    rows->SetLine(line);
    ASSERT_TRUE(rows->Save().ok());
  }
  ASSERT_TRUE(rows->Close().ok());
}

class WorkDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Status s = WorkDatabase::Open(path_, &db_);
    ASSERT_TRUE(s.ok()) << s.ToString();
  }
  std::string path_ = ":memory:";
  std::unique_ptr<WorkDatabase> db_;
};

// ---------------------------------------------------------------------------
// The stored form of a text gives back every UTF-16 sequence, lone
// surrogates included.

TEST(StoredTextTest, EveryTextComesBackUnchanged) {
  const std::u16string cases[] = {
      u"",
      u"plain ASCII",
      u"\u00E9\u07FF",                       // two-byte forms
      u"\u4E2D\uFFFF",                       // three-byte forms
      u"a\U0001F600b",                       // a pair
      std::u16string{u'a', 0xD83D},          // a high surrogate at the end
      std::u16string{0xDE00, u'x', 0xDDFF},  // escapes of undecodable bytes
      std::u16string{0xDC80, 0xD800, u'z'},  // a low, then a high without partner
  };
  for (const std::u16string& text : cases) {
    std::string stored;
    AppendStoredText(text, &stored);
    std::u16string back;
    AppendTextFromStored(stored, &back);
    EXPECT_EQ(back, text);
  }
}

TEST(StoredTextTest, PairsAreUtf8ForTheCollator) {
  std::string stored;
  AppendStoredText(u"\u4E2D\U0001F600", &stored);
  EXPECT_EQ(stored, "\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

// ---------------------------------------------------------------------------
// Pieces of a line.

TEST_F(WorkDatabaseTest, LinesArePutIntoPiecesOf127AndTheRestIntoText) {
  struct Case {
    std::size_t length;
    int pieces;                       // columns A0.. assigned
    std::size_t last_piece;           // length of the last assigned piece
    std::optional<std::size_t> text;  // length of Text, nullopt when NULL
  };
  const Case cases[] = {
      {0, 1, 0, std::nullopt},   {1, 1, 1, std::nullopt},       {127, 1, 127, std::nullopt},
      {128, 2, 1, std::nullopt}, {2666, 21, 126, std::nullopt}, {2667, 21, 127, 0},
      {2668, 21, 127, 1},        {3000, 21, 127, 333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::u16string line;
    for (std::size_t i = 0; i < c.length; ++i) line += static_cast<char16_t>(u'a' + i % 26);
    Load(db_.get(), {line});
    const std::vector<Row> rows = Rows(db_.get(), "Select * from lines");
    ASSERT_EQ(rows.size(), 1u);
    const Row& row = rows[0];
    ASSERT_EQ(row.size(), static_cast<std::size_t>(kWorkColumns));
    for (int k = 0; k < kOraclePieceColumns; ++k) {
      if (k < c.pieces) {
        ASSERT_TRUE(row[k].has_value()) << k;
        EXPECT_EQ(row[k]->size(), k + 1 == c.pieces ? c.last_piece : kOraclePieceLength) << k;
      } else {
        EXPECT_FALSE(row[k].has_value()) << k;
      }
    }
    ASSERT_EQ(row[kOraclePieceColumns].has_value(), c.text.has_value());
    if (c.text) {
      EXPECT_EQ(row[kOraclePieceColumns]->size(), *c.text);
    }

    std::unique_ptr<WorkQuery> query;
    ASSERT_TRUE(db_->OpenQuery("Select * from lines", &query).ok());
    ASSERT_TRUE(query->Next());
    std::u16string back;
    query->AppendLine(&back);
    EXPECT_EQ(back, line);
  }
}

// ---------------------------------------------------------------------------
// Collation.

std::vector<std::u16string> FirstColumn(WorkDatabase* db, std::string_view select) {
  std::vector<std::u16string> values;
  for (const Row& row : Rows(db, select)) values.push_back(row[0].value_or(u"<null>"));
  return values;
}

TEST_F(WorkDatabaseTest, OrdersChineseByPinyinAndLettersAlphabeticallyWithCaseSecond) {
  // 中 zhong, 阿 a, 白 bai: pinyin order is the reverse of their code points.
  // The Chinese collator puts Han characters before Latin letters.
  Load(db_.get(), {u"中", u"c", u"B", u"阿", u"A", u"a", u"白", u"b"});
  EXPECT_EQ(FirstColumn(db_.get(), "Select * from lines Order by A0"),
            (std::vector<std::u16string>{u"阿", u"白", u"中", u"a", u"A", u"b", u"B", u"c"}));
  EXPECT_EQ(FirstColumn(db_.get(), "Select * from lines Order by A0 DESC"),
            (std::vector<std::u16string>{u"c", u"B", u"b", u"A", u"a", u"中", u"白", u"阿"}));
}

TEST_F(WorkDatabaseTest, UnassignedColumnsSortFirstAscendingAndLastDescending) {
  const std::u16string prefix(kOraclePieceLength, u'x');
  Load(db_.get(), {prefix + u"b", prefix, prefix + u"a"});
  auto second = [&](std::string_view select) {
    std::vector<std::u16string> values;
    for (const Row& row : Rows(db_.get(), select)) values.push_back(row[1].value_or(u"<null>"));
    return values;
  };
  EXPECT_EQ(second("Select * from lines Order by A0,A1"),
            (std::vector<std::u16string>{u"<null>", u"a", u"b"}));
  EXPECT_EQ(second("Select * from lines Order by A0 DESC,A1 DESC"),
            (std::vector<std::u16string>{u"b", u"a", u"<null>"}));
}

}  // namespace
}  // namespace kelvaro::testing
