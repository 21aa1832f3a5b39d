// The SQLite engine that line sorting once went through, kept as the oracle
// of the differential test of its own engine (sort_keys.h, external_sort.h):
// a database with one table, `lines`, into which a file's lines are loaded
// and from which they are read back by an ordered query.
//
// Schema: the 21 columns A0 .. A20 hold consecutive 127-character pieces of a
// line, the column Text whatever follows character 2667. Every column is
// TEXT with the collation "zh" (ICU's Chinese collator, ties broken by the
// bytes of the stored form), named in the column definitions so that the
// ordering statements need no COLLATE clause. A column that a row leaves
// unassigned is NULL, which SQLite sorts first ascending and last
// descending.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kelvaro::testing {

// The oracle's own, so that it shares nothing with what it checks.
inline constexpr int kOraclePieceColumns = 21;                // A0 .. A20
inline constexpr int kWorkColumns = kOraclePieceColumns + 1;  // and Text
inline constexpr std::size_t kOraclePieceLength = 127;
inline constexpr std::size_t kOracleLongLine = 21 * kOraclePieceLength - 1;  // 2666

class WorkDatabase;

// Rows appended to the table through one prepared statement, all within one
// transaction that Close() commits.
class WorkAppender {
 public:
  ~WorkAppender();
  WorkAppender(const WorkAppender&) = delete;
  WorkAppender& operator=(const WorkAppender&) = delete;

  // Assigns column `column` (0 .. kWorkColumns - 1) of the row being built.
  void SetText(int column, std::u16string_view text);
  // Assigns the columns for one line (n characters): for n >= 2667 the 21
  // pieces and the rest, possibly empty, in Text; otherwise the pieces A0 up
  // to A((n - 1) / 127), the last one shorter, so that an empty line stores
  // the empty text in A0, and the columns after it stay unassigned.
  void SetLine(std::u16string_view line);
  // Stores the row being built, its unassigned columns NULL, and starts an
  // empty one.
  Status Save();
  // Commits the saved rows. Without it, they are not kept.
  Status Close();

 private:
  friend class WorkDatabase;
  WorkAppender(WorkDatabase* db, sqlite3_stmt* insert);

  WorkDatabase* db_;
  sqlite3_stmt* insert_;
  bool open_ = true;
  std::vector<std::string> values_;  // the stored form of each column's text
  std::vector<bool> assigned_;
  std::vector<bool> bound_null_;  // what the statement holds from the last row
};

// The rows of a query, one at a time, forward only.
class WorkQuery {
 public:
  ~WorkQuery();
  WorkQuery(const WorkQuery&) = delete;
  WorkQuery& operator=(const WorkQuery&) = delete;

  // Moves to the next row. False at the end or on a failure (see status()).
  bool Next();
  int column_count() const { return columns_; }
  bool IsNull(int column) const;
  // Appends the column's text to *text; nothing for NULL.
  void AppendText(int column, std::u16string* text) const;
  // The line a row stands for: its pieces up to the first unassigned column,
  // then Text.
  void AppendLine(std::u16string* line) const;
  const Status& status() const { return status_; }

 private:
  friend class WorkDatabase;
  WorkQuery(WorkDatabase* db, sqlite3_stmt* select);

  WorkDatabase* db_;
  sqlite3_stmt* select_;
  int columns_;
  bool done_ = false;
  Status status_;
};

class WorkDatabase {
 public:
  // Opens the database file at `path` (":memory:" for one in memory),
  // creating it and its table when they are missing, and empties the table.
  // On failure *result is null and the status names `path`.
  static Status Open(const std::string& path, std::unique_ptr<WorkDatabase>* result);
  ~WorkDatabase();
  WorkDatabase(const WorkDatabase&) = delete;
  WorkDatabase& operator=(const WorkDatabase&) = delete;

  const std::string& path() const { return path_; }

  // The appenders and queries below point to their database and must be
  // destroyed before it.

  // Runs a statement that returns no rows ("Delete from Lines").
  Status Execute(std::string_view sql);

  // Opens `select` ("Select * from lines") for appending rows: the statement
  // tells the table's columns, which must be A0 .. A20 and Text, and one
  // insert statement is prepared for them. A transaction is open until the
  // appender is closed.
  Status OpenAppend(std::string_view select, std::unique_ptr<WorkAppender>* result);

  // Opens a query for reading its rows in order.
  Status OpenQuery(std::string_view select, std::unique_ptr<WorkQuery>* result);

 private:
  friend class WorkAppender;
  friend class WorkQuery;
  explicit WorkDatabase(std::string path) : path_(std::move(path)) {}
  // The failure of a step that returned `rc`.
  Status Failure(int rc) const;

  std::string path_;
  sqlite3* db_ = nullptr;
};

// The statements the sort sent, and its two ordered queries.
inline constexpr std::string_view kDeleteLines = "Delete from Lines";
inline constexpr std::string_view kSelectLines = "Select * from lines";
inline constexpr std::string_view kAscending =
    "Select * from lines Order by "
    "A0,A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,Text ASC";
inline constexpr std::string_view kDescending =
    "Select * from lines Order by A0 DESC,A1 DESC,A2 DESC,A3 DESC,A4 DESC,A5 DESC,A6 DESC,"
    "A7 DESC,A8 DESC,A9 DESC,A10 DESC,A11 DESC,A12 DESC,A13 DESC,A14 DESC,A15 DESC,A16 DESC,"
    "A17 DESC,A18 DESC,A19 DESC,A20 DESC,Text DESC";

// The lines sorted as the ordered query returns them.
Status OracleSort(const std::vector<std::u16string>& lines, bool descending,
                  std::vector<std::u16string>* sorted);

// The form a text takes in the table: UTF-8, with a surrogate that has no
// partner written as its own three bytes, so that every text comes back
// unchanged.
void AppendStoredText(std::u16string_view text, std::string* stored);
void AppendTextFromStored(std::string_view stored, std::u16string* text);

}  // namespace kelvaro::testing
