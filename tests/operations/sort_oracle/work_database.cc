/*
 * Cuts UTF-16 lines into columns of a single SQLite table and reads them back through an ordered
 * query, so the order comes from SQLite and ICU's collator. OracleSort shows the whole path: open
 * a database, fill and save one row per line, close the appender to commit, then step the query
 * and join each row's columns again. Text passes through AppendStoredText on the way in and
 * AppendTextFromStored on the way out. Appenders and queries use the database object's connection,
 * so it has to outlive them.
 */
#include "operations/sort_oracle/work_database.h"

#include <sqlite3.h>
#include <unicode/ucol.h>

#include <climits>
#include <cstring>

namespace kelvaro::testing {

namespace {

constexpr const char* kCollationName = "zh";

// Ties of the collator (texts that differ only in what it ignores) are broken
// by the bytes, so the order of the lines is the same on every run.
int CompareChinese(void* collator, int size_a, const void* a, int size_b, const void* b) {
  UErrorCode error = U_ZERO_ERROR;
  UCollationResult order =
      ucol_strcollUTF8(static_cast<UCollator*>(collator), static_cast<const char*>(a), size_a,
                       static_cast<const char*>(b), size_b, &error);
  // A collator error is not reported: it falls through to the byte comparison, just as a tie does.
  if (U_SUCCESS(error) && order != UCOL_EQUAL) return order == UCOL_LESS ? -1 : 1;
  // Compares the common prefix, then lets the shorter text come first. For "a" and "a\x01" the
  // collator sees no difference and the one shared byte is equal, so the sizes 1 and 2 decide and
  // the result is -1.
  int bytes = std::memcmp(a, b, static_cast<std::size_t>(size_a < size_b ? size_a : size_b));
  if (bytes != 0) return bytes;
  return size_a < size_b ? -1 : (size_a > size_b ? 1 : 0);
}

// SQLite calls this with the collator pointer when it drops the collation, at the latest when the
// connection closes.
void CloseCollator(void* collator) { ucol_close(static_cast<UCollator*>(collator)); }

std::string CreateTableStatement() {
  std::string sql = "CREATE TABLE IF NOT EXISTS lines (";
  for (int i = 0; i < kOraclePieceColumns; ++i) {
    sql += "A" + std::to_string(i) + " TEXT COLLATE " + kCollationName + ", ";
  }
  sql += std::string("Text TEXT COLLATE ") + kCollationName + ")";
  return sql;
}

std::string ColumnName(int column) {
  return column < kOraclePieceColumns ? "A" + std::to_string(column) : "Text";
}

// Folds ASCII letters only, which is enough for A0 .. A20 and Text. A null name matches nothing.
bool SameNameIgnoringCase(const char* a, const std::string& b) {
  if (a == nullptr || std::strlen(a) != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void AppendStoredText(std::u16string_view text, std::string* stored) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t unit = text[i];
    if (unit < 0x80) {
      stored->push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      stored->push_back(static_cast<char>(0xC0 | (unit >> 6)));
      stored->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, stored as F0 9F 98 80. The
      // extra increment below skips the second half, which is already consumed.
      const char32_t c = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      stored->push_back(static_cast<char>(0xF0 | (c >> 18)));
      stored->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      stored->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      stored->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Surrogates without a partner land here too and are encoded like any other unit: DD81
      // becomes ED B6 81. Strict UTF-8 has no such sequence, but it lets the unit come back
      // unchanged.
      stored->push_back(static_cast<char>(0xE0 | (unit >> 12)));
      stored->push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      stored->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
}

void AppendTextFromStored(std::string_view stored, std::u16string* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(stored.data());
  const std::size_t n = stored.size();
  // Bytes past the end count as zero, so a sequence cut short is never read beyond the buffer.
  auto trail = [&](std::size_t at) -> char32_t { return at < n ? (p[at] & 0x3F) : 0; };
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      text->push_back(b);
      i += 1;
    } else if (b >= 0xF0) {
      // Undoes the pair encoding: F0 9F 98 80 gives 0x1F600, less 0x10000 is 0xF600, whose upper
      // and lower ten bits make D83D and DE00.
      char32_t c = ((b & 0x07) << 18) | (trail(i + 1) << 12) | (trail(i + 2) << 6) | trail(i + 3);
      c -= 0x10000;
      text->push_back(static_cast<char16_t>(0xD800 + ((c >> 10) & 0x3FF)));
      text->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      i += 4;
    } else if (b >= 0xE0) {
      text->push_back(
          static_cast<char16_t>(((b & 0x0F) << 12) | (trail(i + 1) << 6) | trail(i + 2)));
      i += 3;
    } else {
      text->push_back(static_cast<char16_t>(((b & 0x1F) << 6) | trail(i + 1)));
      i += 2;
    }
  }
}

// WorkAppender

WorkAppender::WorkAppender(WorkDatabase* db, sqlite3_stmt* insert)
    : db_(db),
      insert_(insert),
      values_(kWorkColumns),
      assigned_(kWorkColumns, false),
      bound_null_(kWorkColumns, true) {}

WorkAppender::~WorkAppender() {
  if (open_) {
    sqlite3_finalize(insert_);
    // The journal is off, so there is no rolling back; the rows stay until
    // the next "Delete from Lines".
    sqlite3_exec(db_->db_, "COMMIT", nullptr, nullptr, nullptr);
  }
}

void WorkAppender::SetText(int column, std::u16string_view text) {
  std::string& value = values_[static_cast<std::size_t>(column)];
  value.clear();
  AppendStoredText(text, &value);
  assigned_[static_cast<std::size_t>(column)] = true;
}

void WorkAppender::SetLine(std::u16string_view line) {
  const std::size_t n = line.size();
  if (n > kOracleLongLine) {
    for (int k = 0; k < kOraclePieceColumns; ++k) {
      SetText(k, line.substr(static_cast<std::size_t>(k) * kOraclePieceLength, kOraclePieceLength));
    }
    // At exactly 2667 characters the start equals the size, which substr allows, so Text is
    // assigned an empty text and not left NULL.
    SetText(kOraclePieceColumns, line.substr(kOraclePieceColumns * kOraclePieceLength));
    return;
  }
  // 127 characters give last = 0 and 128 give 1. Zero is handled apart because n - 1 would wrap
  // around in an unsigned type.
  const std::size_t last = n == 0 ? 0 : (n - 1) / kOraclePieceLength;
  for (std::size_t k = 0; k <= last; ++k) {
    SetText(static_cast<int>(k), line.substr(k * kOraclePieceLength, kOraclePieceLength));
  }
}

Status WorkAppender::Save() {
  for (int i = 0; i < kWorkColumns; ++i) {
    const auto at = static_cast<std::size_t>(i);
    int rc = SQLITE_OK;
    if (assigned_[at]) {
      if (values_[at].size() > static_cast<std::size_t>(INT_MAX)) {
        return Status::IOError("line too long for SQLite", db_->path());
      }
      // SQLITE_STATIC makes SQLite keep the pointer without copying, so the value must stay
      // untouched until the step below. SetText may change it afterwards, because it also marks
      // the column to be bound again.
      rc = sqlite3_bind_text(insert_, i + 1, values_[at].data(),
                             static_cast<int>(values_[at].size()), SQLITE_STATIC);
      bound_null_[at] = false;
      assigned_[at] = false;
    } else if (!bound_null_[at]) {
      // Bindings survive sqlite3_reset, so a column the previous row filled must be cleared
      // explicitly. After a 300-character line (A0 .. A2), a 5-character line binds A0 again and
      // sets A1 and A2 to NULL; the later columns are NULL already.
      rc = sqlite3_bind_null(insert_, i + 1);
      bound_null_[at] = true;
    }
    if (rc != SQLITE_OK) return db_->Failure(rc);
  }
  const int rc = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  if (rc != SQLITE_DONE) return db_->Failure(rc);
  return Status::OK();
}

Status WorkAppender::Close() {
  if (!open_) return Status::OK();
  // Cleared before the commit, so neither the destructor nor a second Close() finalizes the
  // statement again, even when the commit fails.
  open_ = false;
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  const int rc = sqlite3_exec(db_->db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return db_->Failure(rc);
  return Status::OK();
}

// WorkQuery

WorkQuery::WorkQuery(WorkDatabase* db, sqlite3_stmt* select)
    : db_(db), select_(select), columns_(sqlite3_column_count(select)) {}

WorkQuery::~WorkQuery() { sqlite3_finalize(select_); }

bool WorkQuery::Next() {
  if (done_) return false;
  const int rc = sqlite3_step(select_);
  if (rc == SQLITE_ROW) return true;
  // Latched because stepping a finished statement again would restart the query. A failure also
  // ends the rows, so callers have to look at status() after the loop.
  done_ = true;
  if (rc != SQLITE_DONE) status_ = db_->Failure(rc);
  return false;
}

bool WorkQuery::IsNull(int column) const {
  return sqlite3_column_type(select_, column) == SQLITE_NULL;
}

void WorkQuery::AppendText(int column, std::u16string* text) const {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(select_, column));
  if (bytes == nullptr) return;
  // Asked for after sqlite3_column_text, so that it counts the bytes of that UTF-8 text. The
  // explicit size also keeps zero bytes inside a text.
  const int size = sqlite3_column_bytes(select_, column);
  AppendTextFromStored(std::string_view(bytes, static_cast<std::size_t>(size)), text);
}

void WorkQuery::AppendLine(std::u16string* line) const {
  for (int column = 0; column < columns_; ++column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(select_, column));
    // The columns after the last piece of a line are all unassigned.
    if (bytes == nullptr) {
      if (column < kOraclePieceColumns) return;
      continue;
    }
    const int size = sqlite3_column_bytes(select_, column);
    // Columns are decoded one by one, yet a surrogate pair cut by a piece boundary becomes whole
    // again: each half comes back as its own unit, and the two end up side by side.
    AppendTextFromStored(std::string_view(bytes, static_cast<std::size_t>(size)), line);
  }
}

// WorkDatabase

WorkDatabase::~WorkDatabase() { sqlite3_close(db_); }

Status WorkDatabase::Failure(int rc) const {
  // The message is that of the connection's latest failed call, so this has to run before another
  // call replaces it.
  return Status::IOError(std::string("SQLite: ") + sqlite3_errstr(rc) + ": " +
                             (db_ != nullptr ? sqlite3_errmsg(db_) : ""),
                         path_);
}

Status WorkDatabase::Open(const std::string& path, std::unique_ptr<WorkDatabase>* result) {
  result->reset();
  // Owned from the start, so every early return closes the connection, including a handle that
  // sqlite3_open_v2 leaves behind when it fails.
  std::unique_ptr<WorkDatabase> database(new WorkDatabase(path));
  int rc =
      sqlite3_open_v2(path.c_str(), &database->db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return database->Failure(rc);
  sqlite3* db = database->db_;
  UErrorCode error = U_ZERO_ERROR;
  UCollator* collator = ucol_open("zh", &error);
  if (U_FAILURE(error)) {
    ucol_close(collator);
    return Status::IOError(std::string("no Chinese collator: ") + u_errorName(error), path);
  }
  rc = sqlite3_create_collation_v2(db, kCollationName, SQLITE_UTF8, collator, CompareChinese,
                                   CloseCollator);
  if (rc != SQLITE_OK) {
    // Unlike on success, SQLite does not run the destructor callback when registration fails, so
    // the collator is still ours to close.
    ucol_close(collator);
    return database->Failure(rc);
  }
  const std::string create = CreateTableStatement();
  // The table may already exist with rows, hence the final DELETE. A negative cache size counts
  // KiB, so this one is 64 MiB.
  for (const char* sql : {"PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF",
                          "PRAGMA cache_size=-65536", create.c_str(), "DELETE FROM lines"}) {
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return database->Failure(rc);
  }
  *result = std::move(database);
  return Status::OK();
}

Status WorkDatabase::Execute(std::string_view sql) {
  const std::string statement(sql);
  const int rc = sqlite3_exec(db_, statement.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Failure(rc);
  return Status::OK();
}

Status WorkDatabase::OpenAppend(std::string_view select, std::unique_ptr<WorkAppender>* result) {
  result->reset();
  const std::string statement(select);
  sqlite3_stmt* columns = nullptr;
  // Prepared only to learn the column names and never stepped.
  int rc = sqlite3_prepare_v2(db_, statement.c_str(), -1, &columns, nullptr);
  if (rc != SQLITE_OK) return Failure(rc);
  std::string insert = "INSERT INTO lines (";
  // The count is checked first, and the loop stops at the first mismatch, so no name is requested
  // beyond the columns there are.
  bool expected = sqlite3_column_count(columns) == kWorkColumns;
  for (int i = 0; expected && i < kWorkColumns; ++i) {
    expected = SameNameIgnoringCase(sqlite3_column_name(columns, i), ColumnName(i));
    insert += (i == 0 ? "" : ",") + ColumnName(i);
  }
  sqlite3_finalize(columns);
  if (!expected) return Status::IOError("the lines table has other columns", path_);
  insert += ") VALUES (";
  for (int i = 0; i < kWorkColumns; ++i) insert += i == 0 ? "?" : ",?";
  insert += ")";

  sqlite3_stmt* prepared = nullptr;
  rc = sqlite3_prepare_v3(db_, insert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
  if (rc != SQLITE_OK) return Failure(rc);
  // Without an explicit transaction each insert would commit by itself. SQLite does not nest
  // transactions, so this fails while another appender is open on the connection.
  rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(prepared);
    return Failure(rc);
  }
  result->reset(new WorkAppender(this, prepared));
  return Status::OK();
}

Status WorkDatabase::OpenQuery(std::string_view select, std::unique_ptr<WorkQuery>* result) {
  result->reset();
  const std::string statement(select);
  sqlite3_stmt* prepared = nullptr;
  const int rc = sqlite3_prepare_v2(db_, statement.c_str(), -1, &prepared, nullptr);
  if (rc != SQLITE_OK) return Failure(rc);
  // No row is fetched yet: errors in the SQL show up above, errors while running only through
  // Next() and status().
  result->reset(new WorkQuery(this, prepared));
  return Status::OK();
}

Status OracleSort(const std::vector<std::u16string>& lines, bool descending,
                  std::vector<std::u16string>* sorted) {
  sorted->clear();
  std::unique_ptr<WorkDatabase> db;
  Status s = WorkDatabase::Open(":memory:", &db);
  if (!s.ok()) return s;
  {
    std::unique_ptr<WorkAppender> rows;
    s = db->OpenAppend(kSelectLines, &rows);
    if (!s.ok()) return s;
    for (const std::u16string& line : lines) {
      rows->SetLine(line);
      s = rows->Save();
      if (!s.ok()) return s;
    }
    // Commits before the query is opened; the block then destroys the appender.
    s = rows->Close();
    if (!s.ok()) return s;
  }
  std::unique_ptr<WorkQuery> rows;
  s = db->OpenQuery(descending ? kDescending : kAscending, &rows);
  if (!s.ok()) return s;
  while (rows->Next()) {
    sorted->emplace_back();
    rows->AppendLine(&sorted->back());
  }
  // Next() returns false for a failure as well as for the end, so this status tells them apart.
  // After a failure *sorted may hold only some of the lines.
  return rows->status();
}

}  // namespace kelvaro::testing
