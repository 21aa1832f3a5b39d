#include "operations/work_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "core/path_helpers.h"
#include "operations/full_folder_vfs.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::FullFolderVfs;
using testing::ScopedEnvironment;
using testing::TempDir;
using testing::WorkFolder;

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

TEST_F(WorkDatabaseTest, AReopenedDatabaseStartsEmpty) {
  // What a killed run left in the table is gone.
  Load(db_.get(), {u"left over"});
  db_.reset();
  ASSERT_TRUE(WorkDatabase::Open(path_, &db_).ok());
  EXPECT_TRUE(FirstColumn(db_.get(), "Select * from lines").empty());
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

// ---------------------------------------------------------------------------
// A damaged database is made anew: it holds nothing between runs.

// The lines 0 .. 19999, each 60 characters long, in a database at `path` that
// keeps them, as a run killed half-way leaves it: about 1.5 MB in pages of
// 4096 bytes.
void MakeFullDatabase(const std::string& path) {
  std::unique_ptr<WorkDatabase> db;
  ASSERT_TRUE(WorkDatabase::Open(path, &db).ok());
  std::vector<std::u16string> lines;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = std::to_string(i) + std::string(55, 'x');
    lines.emplace_back(line.begin(), line.end());
  }
  Load(db.get(), lines);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

void Overwrite(const std::string& path, std::uintmax_t offset, std::size_t size) {
  std::string bytes = TempDir::ReadFile(path);
  ASSERT_LE(offset + size, bytes.size());
  for (std::size_t i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>(i * 7);
  WriteBytes(path, bytes);
}

TEST(WorkDatabaseRepairTest, ADamagedDatabaseIsMadeAnewAndServes) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> damage;
  };
  const Case cases[] = {
      {"garbage bytes", [](const std::string& path) { WriteBytes(path, std::string(4096, 'x')); }},
      {"fewer bytes than a header",
       [](const std::string& path) { std::filesystem::resize_file(path, 50); }},
      {"a real database cut in half",
       [](const std::string& path) {
         MakeFullDatabase(path);
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
       }},
      {"a page of the table overwritten",
       [](const std::string& path) {
         MakeFullDatabase(path);
         Overwrite(path, 50 * 4096, 4096);
       }},
      // Only the integrity check finds this one.
      {"the pointer map overwritten",
       [](const std::string& path) {
         MakeFullDatabase(path);
         Overwrite(path, 4096, 4096);
       }},
      {"a journal of garbage beside it",
       [](const std::string& path) {
         MakeFullDatabase(path);
         WriteBytes(path + "-journal", std::string(8192, '\x5A'));
       }},
      {"a write-ahead log of garbage beside it",
       [](const std::string& path) {
         MakeFullDatabase(path);
         WriteBytes(path + "-wal", std::string(8192, '\x5A'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.path() + "sort.dll";
    // A database made as a run makes it, then the damage.
    {
      std::unique_ptr<WorkDatabase> db;
      ASSERT_TRUE(WorkDatabase::Open(path, &db).ok());
    }
    c.damage(path);

    std::unique_ptr<WorkDatabase> db;
    Status s = WorkDatabase::Open(path, &db);
    EXPECT_TRUE(s.ok()) << s.ToString();
    if (!s.ok()) continue;
    EXPECT_TRUE(FirstColumn(db.get(), "Select * from lines").empty());
    Load(db.get(), {u"b", u"a"});
    EXPECT_EQ(FirstColumn(db.get(), "Select * from lines Order by A0"),
              (std::vector<std::u16string>{u"a", u"b"}));
  }
}

TEST(WorkDatabaseRepairTest, ADamagedDatabaseThatCannotBeDeletedGivesWayToTheNextPlace) {
  // The file may be written but not deleted: its folder is not the user's.
  TempDir dir;
  testing::OpenToEveryone(dir.path());
  const std::string path = dir.path() + "sort.dll";
  WriteBytes(path, std::string(4096, 'x'));
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const int result = testing::RunUnprivileged([&] {
    std::unique_ptr<WorkDatabase> db;
    bool cannot_write = false;
    Status s = WorkDatabase::Open(path, &db, WorkDatabase::kDefaultBusyTimeoutMs, &cannot_write);
    if (s.ok() || db != nullptr) return 1;
    if (s.path() != path || s.what().find("排序工作数据库") == std::string::npos) return 2;
    return cannot_write ? 0 : 3;
  });
  if (result == testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(TempDir::ReadFile(path), std::string(4096, 'x'));
}

// ---------------------------------------------------------------------------
// A folder without room is named as such.

TEST(WorkDatabaseRoomTest, TheDatabasesFolderWithoutRoomIsNamed) {
  TempDir dir;
  const std::string path = dir.path() + "sort.dll";
  std::vector<std::u16string> lines(20000, std::u16string(60, u'x'));
  {
    // Room for the empty database, not for the lines.
    FullFolderVfs full(dir.path(), 64 * 1024);
    std::unique_ptr<WorkDatabase> db;
    ASSERT_TRUE(WorkDatabase::Open(path, &db).ok());
    std::unique_ptr<WorkAppender> rows;
    ASSERT_TRUE(db->OpenAppend("Select * from lines", &rows).ok());
    Status s;
    for (const std::u16string& line : lines) {
      rows->SetLine(line);
      s = rows->Save();
      if (!s.ok()) break;
    }
    if (s.ok()) s = rows->Close();
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.what(), "临时文件夹空间不足：" + dir.path());
    EXPECT_EQ(s.path(), "");
    EXPECT_GT(full.refused(), 0);
  }
  // With room again, the file serves (made anew if the failed write left it
  // damaged).
  std::unique_ptr<WorkDatabase> db;
  Status s = WorkDatabase::Open(path, &db);
  ASSERT_TRUE(s.ok()) << s.ToString();
  Load(db.get(), {u"a"});
}

TEST(WorkDatabaseRoomTest, SortingRunsGoToTheWorkFileFolderAndAFullOneIsNamed) {
  TempDir dir;
  WorkFolder work(dir.path());
  std::vector<std::u16string> lines;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = std::to_string(i * 7919 % 20000) + std::string(60, 'x');
    lines.emplace_back(line.begin(), line.end());
  }
  // The work folder has no room at all; the database's folder has.
  FullFolderVfs full(work.path(), 0);
  std::unique_ptr<WorkDatabase> db;
  ASSERT_TRUE(WorkDatabase::Open(dir.path() + "sort.dll", &db).ok());
  // A small cache makes the ordered query sort through temporary files.
  ASSERT_TRUE(db->Execute("PRAGMA cache_size=10").ok());
  Load(db.get(), lines);
  std::unique_ptr<WorkQuery> query;
  ASSERT_TRUE(db->OpenQuery("Select * from lines Order by A0", &query).ok());
  EXPECT_FALSE(query->Next());
  EXPECT_EQ(query->status().what(), "临时文件夹空间不足：" + work.path());
  EXPECT_GT(full.refused(), 0);
  query.reset();
  // The temporary files were deleted as they were made.
  EXPECT_TRUE(work.Empty());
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
  // A database whose `lines` is a view: no damage, and nothing the next
  // place would change.
  TempDir dir;
  const std::string odd = dir.path() + "sort.dll";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(odd.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE VIEW lines AS SELECT 1 AS A0", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  const std::string fallback = dir.path() + "data/sort.dll";
  std::unique_ptr<WorkDatabase> db;
  Status s = OpenWorkDatabaseAt(FileSystem::Default(), {odd, fallback}, &db);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), odd);
  EXPECT_FALSE(std::filesystem::exists(fallback));
}

TEST(WorkDatabasePlacesTest, AFolderWithoutRoomIsNamedWithThePlace) {
  TempDir dir;
  const std::string path = dir.path() + "sort.dll";
  FullFolderVfs full(dir.path(), 0);
  std::unique_ptr<WorkDatabase> db;
  Status s = OpenWorkDatabaseAt(FileSystem::Default(), {path}, &db);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), path);
  EXPECT_EQ(s.what(), "临时文件夹空间不足：" + dir.path());
}

}  // namespace
}  // namespace kelvaro
