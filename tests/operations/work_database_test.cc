#include "operations/work_database.h"

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "core/path_helpers.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace kelvaro {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;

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
  TempDir dir_;
  std::string path_ = dir_.path() + "sort.dll";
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
    for (int k = 0; k < kPieceColumns; ++k) {
      if (k < c.pieces) {
        ASSERT_TRUE(row[k].has_value()) << k;
        EXPECT_EQ(row[k]->size(), k + 1 == c.pieces ? c.last_piece : kPieceLength) << k;
      } else {
        EXPECT_FALSE(row[k].has_value()) << k;
      }
    }
    ASSERT_EQ(row[kPieceColumns].has_value(), c.text.has_value());
    if (c.text) {
      EXPECT_EQ(row[kPieceColumns]->size(), *c.text);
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
  const std::u16string prefix(kPieceLength, u'x');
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

// ---------------------------------------------------------------------------
// The file.

TEST_F(WorkDatabaseTest, CreatesTheFileWithTheTableNamingTheCollation) {
  db_.reset();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT sql FROM sqlite_master WHERE name = 'lines'", -1,
                               &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(raw);
  EXPECT_NE(sql.find("A0 TEXT COLLATE zh"), std::string::npos) << sql;
  EXPECT_NE(sql.find("A20 TEXT COLLATE zh"), std::string::npos) << sql;
  EXPECT_NE(sql.find("Text TEXT COLLATE zh"), std::string::npos) << sql;
}

TEST_F(WorkDatabaseTest, ReopensAnExistingFile) {
  Load(db_.get(), {u"kept"});
  db_.reset();
  ASSERT_TRUE(WorkDatabase::Open(path_, &db_).ok());
  EXPECT_EQ(FirstColumn(db_.get(), "Select * from lines"), (std::vector<std::u16string>{u"kept"}));
}

TEST_F(WorkDatabaseTest, ASecondConnectionIsRefusedWhileTheFirstIsOpen) {
  std::unique_ptr<WorkDatabase> second;
  Status s = WorkDatabase::Open(path_, &second, /*busy_timeout_ms=*/0);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(s.path(), path_);
  EXPECT_EQ(s.what(), "排序工作数据库：打开失败：另一个程序正在使用它");
  db_.reset();
  EXPECT_TRUE(WorkDatabase::Open(path_, &second, 0).ok());
}

TEST(WorkDatabaseFileTest, AFileThatIsNoDatabaseIsAFailureNamingIt) {
  TempDir dir;
  const std::string path = dir.WriteFile("sort.dll", std::string(4096, 'x'));
  std::unique_ptr<WorkDatabase> db;
  Status s = WorkDatabase::Open(path, &db);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), path);
  EXPECT_NE(s.what().find("排序工作数据库"), std::string::npos) << s.what();
  EXPECT_EQ(TempDir::ReadFile(path), std::string(4096, 'x'));
}

TEST(WorkDatabaseFileTest, ATableWithOtherColumnsIsRefusedForAppending) {
  TempDir dir;
  const std::string path = dir.path() + "sort.dll";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE lines (line TEXT)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);

  std::unique_ptr<WorkDatabase> db;
  ASSERT_TRUE(WorkDatabase::Open(path, &db).ok());
  std::unique_ptr<WorkAppender> rows;
  Status s = db->OpenAppend("Select * from lines", &rows);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.what().find("A0 到 A20"), std::string::npos) << s.what();
}

// ---------------------------------------------------------------------------
// Where the file lives.

TEST(WorkDatabasePlacesTest, TheVariableNamesTheOnlyPlace) {
  ScopedEnvironment chosen("KELVARO_SORT_DATABASE", "/somewhere/else.db");
  EXPECT_EQ(WorkDatabasePlaces(), (std::vector<std::string>{"/somewhere/else.db"}));
}

TEST(WorkDatabasePlacesTest, ProgramFolderFirstThenTheUsersDataFolder) {
  ScopedEnvironment chosen("KELVARO_SORT_DATABASE", nullptr);
  ScopedEnvironment home("HOME", "/home/someone");
  {
    ScopedEnvironment data("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(WorkDatabasePlaces(), (std::vector<std::string>{ProgramFolder() + "sort.dll",
                                                              "/data/home/Kelvaro/sort.dll"}));
  }
  for (const char* data_home : {static_cast<const char*>(nullptr), "", "relative/data"}) {
    ScopedEnvironment data("XDG_DATA_HOME", data_home);
    EXPECT_EQ(WorkDatabasePlaces(),
              (std::vector<std::string>{ProgramFolder() + "sort.dll",
                                        "/home/someone/.local/share/Kelvaro/sort.dll"}));
  }
}

TEST(WorkDatabasePlacesTest, APlaceThatCannotBeWrittenGivesWayToTheNext) {
  TempDir dir;
  const std::string fallback = dir.path() + "data/Kelvaro/sort.dll";
  std::unique_ptr<WorkDatabase> db;
  Status s = OpenWorkDatabaseAt(FileSystem::Default(),
                                {dir.path() + "no-such-folder/sort.dll", fallback}, &db);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(db->path(), fallback);
  EXPECT_TRUE(std::filesystem::exists(fallback));
}

TEST(WorkDatabasePlacesTest, AFailureThatIsNotAboutWritingStopsAtOnce) {
  TempDir dir;
  const std::string broken = dir.WriteFile("sort.dll", std::string(4096, 'x'));
  const std::string fallback = dir.path() + "data/sort.dll";
  std::unique_ptr<WorkDatabase> db;
  Status s = OpenWorkDatabaseAt(FileSystem::Default(), {broken, fallback}, &db);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), broken);
  EXPECT_FALSE(std::filesystem::exists(fallback));
}

}  // namespace
}  // namespace kelvaro
