// The work database of line sorting: the SQLite file "sort.dll" with one
// table, `lines`, into which a file's lines are loaded and from which they are
// read back in order. The table is scratch: it is emptied before and after
// each file, so nothing in it outlives the sorting of one file.
//
// Schema: the 21 columns A0 .. A20 hold consecutive 127-character pieces of a
// line, the column Text whatever follows character 2667. Every column is
// TEXT with the collation "zh" (ICU's Chinese collator: pinyin order for
// Chinese, Latin letters alphabetical with case as a tertiary difference, so
// a < B < c), named in the column definitions so that the ordering statements
// need no COLLATE clause. A column that a row leaves unassigned is NULL, which
// SQLite sorts first ascending and last descending.
//
// Where the file lives (WorkDatabasePlaces, OpenRunWorkDatabase):
//   - the path in the environment variable KELVARO_SORT_DATABASE when it is set
//     and not empty (tests point it into a temporary folder; an installation
//     may keep the file elsewhere);
//   - otherwise sort.dll in the program's folder;
//   - when that folder cannot be written (an installed program), sort.dll in
//     the user's data folder, $XDG_DATA_HOME/Kelvaro or ~/.local/share/Kelvaro.
// The file and its table are created when missing.
//
// One connection serves one run. It holds the database's lock from its
// opening to its closing, so a second copy of the program cannot mix its
// lines into the table while a run sorts; that copy's open fails as busy.
// The journal is off: a crash can only cost the scratch table. Pages that
// the emptied table no longer needs go back to the file system (auto vacuum),
// so the file stays small between files.
//
// Since nothing in it outlives a run, a database that a crash or a kill left
// damaged is not kept: the open empties the table and checks the file, and a
// file that SQLite finds damaged is deleted, with any journal beside it, and
// made anew. SQLite's temporary files go to the work-file folder
// (work_database_files.h); a failure for want of room there or in the
// database's folder is told as a full folder, naming it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kelvaro {

class FileSystem;
class WorkDatabase;
class WorkDatabaseFiles;

inline constexpr int kPieceColumns = 21;                // A0 .. A20
inline constexpr int kWorkColumns = kPieceColumns + 1;  // and Text
inline constexpr std::size_t kPieceLength = 127;
// A line longer than this fills every piece column and keeps the rest in Text.
inline constexpr std::size_t kLongLine = kPieceColumns * kPieceLength - 1;  // 2666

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
  // How long an open waits for another copy of the program to let go of the
  // database before it fails as busy.
  static constexpr int kDefaultBusyTimeoutMs = 3000;

  // Opens the database file at `path`, creating it and its table when they
  // are missing, takes its lock and empties the table. A file that SQLite
  // finds damaged (SQLITE_CORRUPT, SQLITE_NOTADB, a failed integrity check)
  // is deleted with its journal files and made anew. On failure *result is
  // null and the status names `path`, or, when a folder had no room left,
  // tells so with the folder in its text; *cannot_write (when given) tells
  // that the file could not be created or written there, so another place
  // may serve.
  static Status Open(const std::string& path, std::unique_ptr<WorkDatabase>* result,
                     int busy_timeout_ms = kDefaultBusyTimeoutMs, bool* cannot_write = nullptr);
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
  explicit WorkDatabase(std::string path);
  static Status OpenOnce(const std::string& path, int busy_timeout_ms,
                         std::unique_ptr<WorkDatabase>* result, bool* cannot_write, bool* damaged);
  // The failure of a step that returned `rc`, `action` being what the user
  // would call it ("打开", "写入", "读取"): a full folder when a file found
  // no room, else a fault of the database naming its path.
  Status Failure(int rc, std::string_view action) const;

  std::string path_;
  std::unique_ptr<WorkDatabaseFiles> files_;
  sqlite3* db_ = nullptr;  // closed by the destructor, before files_ goes
};

// The places tried for the database, in order: the variable's path alone when
// KELVARO_SORT_DATABASE is set; else the program's folder, then the user's
// data folder (missing when neither XDG_DATA_HOME nor HOME names one).
std::vector<std::string> WorkDatabasePlaces();

// Opens the database at the first of `places` that can be written; the
// folders of the places after the first are created when missing.
Status OpenWorkDatabaseAt(FileSystem* fs, const std::vector<std::string>& places,
                          std::unique_ptr<WorkDatabase>* result);

// OpenWorkDatabaseAt(fs, WorkDatabasePlaces(), result).
Status OpenRunWorkDatabase(FileSystem* fs, std::unique_ptr<WorkDatabase>* result);

// The form a text takes in the table: UTF-8, with a surrogate that has no
// partner (a piece boundary may fall inside a pair; the decoders keep
// undecodable bytes as lone surrogates) written as its own three bytes, so that
// every text comes back unchanged.
void AppendStoredText(std::u16string_view text, std::string* stored);
void AppendTextFromStored(std::string_view stored, std::u16string* text);

}  // namespace kelvaro
