#include "operations/work_database.h"

#include <sqlite3.h>
#include <unicode/ucol.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/failure_reason.h"
#include "core/file_system.h"
#include "core/path_helpers.h"
#include "operations/work_database_files.h"

namespace kelvaro {

namespace {

constexpr const char* kCollationName = "zh";

// Ties of the collator (texts that differ only in what it ignores) are broken
// by the bytes, so the order of the lines is the same on every run.
int CompareChinese(void* collator, int size_a, const void* a, int size_b, const void* b) {
  UErrorCode error = U_ZERO_ERROR;
  UCollationResult order =
      ucol_strcollUTF8(static_cast<UCollator*>(collator), static_cast<const char*>(a), size_a,
                       static_cast<const char*>(b), size_b, &error);
  if (U_SUCCESS(error) && order != UCOL_EQUAL) return order == UCOL_LESS ? -1 : 1;
  int bytes = std::memcmp(a, b, static_cast<std::size_t>(size_a < size_b ? size_a : size_b));
  if (bytes != 0) return bytes;
  return size_a < size_b ? -1 : (size_a > size_b ? 1 : 0);
}

void CloseCollator(void* collator) { ucol_close(static_cast<UCollator*>(collator)); }

std::string CreateTableStatement() {
  std::string sql = "CREATE TABLE IF NOT EXISTS lines (";
  for (int i = 0; i < kPieceColumns; ++i) {
    sql += "A" + std::to_string(i) + " TEXT COLLATE " + kCollationName + ", ";
  }
  sql += std::string("Text TEXT COLLATE ") + kCollationName + ")";
  return sql;
}

std::string ColumnName(int column) {
  return column < kPieceColumns ? "A" + std::to_string(column) : "Text";
}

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

// Why a call on `db` that returned `rc` failed, in the words of every other
// failure: the system's reason when SQLite met an errno, else SQLite's result
// in Chinese.
std::string DatabaseReason(sqlite3* db, int rc) {
  if (db == nullptr) return "内存不足";
  const int code = (rc != SQLITE_OK ? rc : sqlite3_errcode(db)) & 0xFF;
  if (code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_FULL) {
    const std::string_view reason = ErrnoReason(sqlite3_system_errno(db));
    if (!reason.empty()) return std::string(reason);
  }
  switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "另一个程序正在使用它";
    case SQLITE_FULL:
      return std::string(ErrnoReason(ENOSPC));
    case SQLITE_IOERR:
      return std::string(ErrnoReason(EIO));
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return std::string(ErrnoReason(EACCES));
    case SQLITE_NOMEM:
      return std::string(ErrnoReason(ENOMEM));
    case SQLITE_READONLY:
      return "文件只能读取，不能写入";
    case SQLITE_CANTOPEN:
      return "无法打开文件";
    case SQLITE_CORRUPT:
      return "文件已损坏";
    case SQLITE_NOTADB:
      return "不是数据库文件";
    case SQLITE_TOOBIG:
      return "一行太长";
    default:
      // A statement SQLite refused: only its own text says which.
      return std::string(sqlite3_errmsg(db)) + "（错误码 " + std::to_string(code) + "）";
  }
}

// `action` is what the user would call the failed step: "打开", "写入", "读取".
Status DatabaseError(sqlite3* db, int rc, std::string_view action, const std::string& path) {
  std::string what = "排序工作数据库：";
  what += action;
  what += kFailedBecause;
  what += DatabaseReason(db, rc);
  return Status::IOError(what, path);
}

bool CannotWrite(int code) {
  code &= 0xFF;
  return code == SQLITE_CANTOPEN || code == SQLITE_READONLY || code == SQLITE_PERM;
}

bool IsDamage(int code) {
  code &= 0xFF;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Deletes the database file at `path` and the journals SQLite may have left
// beside it. Only a regular file (or a link) is deleted: SQLite opens nothing
// else as a database.
Status DeleteDatabaseFiles(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return Status::IOError("删除失败：不是普通文件", path);
  }
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string file = path + suffix;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      return Status::FromErrno("删除", file, errno);
    }
  }
  return Status::OK();
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Creates `folder` and the folders above it that are missing.
Status CreateFolders(FileSystem* fs, const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (!part.empty() && !fs->FolderExists(part)) {
      Status s = fs->CreateFolder(part);
      if (!s.ok()) return s;
    }
    if (slash == std::string::npos || slash + 1 >= folder.size()) return Status::OK();
  }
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
      const char32_t c = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      stored->push_back(static_cast<char>(0xF0 | (c >> 18)));
      stored->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      stored->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      stored->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      stored->push_back(static_cast<char>(0xE0 | (unit >> 12)));
      stored->push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      stored->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
}

void AppendTextFromStored(std::string_view stored, std::u16string* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(stored.data());
  const std::size_t n = stored.size();
  auto trail = [&](std::size_t at) -> char32_t { return at < n ? (p[at] & 0x3F) : 0; };
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      text->push_back(b);
      i += 1;
    } else if (b >= 0xF0) {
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
  if (n > kLongLine) {
    for (int k = 0; k < kPieceColumns; ++k) {
      SetText(k, line.substr(static_cast<std::size_t>(k) * kPieceLength, kPieceLength));
    }
    SetText(kPieceColumns, line.substr(kPieceColumns * kPieceLength));
    return;
  }
  const std::size_t last = n == 0 ? 0 : (n - 1) / kPieceLength;
  for (std::size_t k = 0; k <= last; ++k) {
    SetText(static_cast<int>(k), line.substr(k * kPieceLength, kPieceLength));
  }
}

Status WorkAppender::Save() {
  for (int i = 0; i < kWorkColumns; ++i) {
    const auto at = static_cast<std::size_t>(i);
    int rc = SQLITE_OK;
    if (assigned_[at]) {
      if (values_[at].size() > static_cast<std::size_t>(INT_MAX)) {
        return Status::IOError("排序工作数据库：写入失败：一行太长", db_->path());
      }
      rc = sqlite3_bind_text(insert_, i + 1, values_[at].data(),
                             static_cast<int>(values_[at].size()), SQLITE_STATIC);
      bound_null_[at] = false;
      assigned_[at] = false;
    } else if (!bound_null_[at]) {
      rc = sqlite3_bind_null(insert_, i + 1);
      bound_null_[at] = true;
    }
    if (rc != SQLITE_OK) return db_->Failure(rc, "写入");
  }
  const int rc = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  if (rc != SQLITE_DONE) return db_->Failure(rc, "写入");
  return Status::OK();
}

Status WorkAppender::Close() {
  if (!open_) return Status::OK();
  open_ = false;
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  const int rc = sqlite3_exec(db_->db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return db_->Failure(rc, "写入");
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
  done_ = true;
  if (rc != SQLITE_DONE) status_ = db_->Failure(rc, "读取");
  return false;
}

bool WorkQuery::IsNull(int column) const {
  return sqlite3_column_type(select_, column) == SQLITE_NULL;
}

void WorkQuery::AppendText(int column, std::u16string* text) const {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(select_, column));
  if (bytes == nullptr) return;
  const int size = sqlite3_column_bytes(select_, column);
  AppendTextFromStored(std::string_view(bytes, static_cast<std::size_t>(size)), text);
}

void WorkQuery::AppendLine(std::u16string* line) const {
  for (int column = 0; column < columns_; ++column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(select_, column));
    // The columns after the last piece of a line are all unassigned.
    if (bytes == nullptr) {
      if (column < kPieceColumns) return;
      continue;
    }
    const int size = sqlite3_column_bytes(select_, column);
    AppendTextFromStored(std::string_view(bytes, static_cast<std::size_t>(size)), line);
  }
}

// WorkDatabase

WorkDatabase::WorkDatabase(std::string path)
    : path_(std::move(path)), files_(std::make_unique<WorkDatabaseFiles>()) {}

WorkDatabase::~WorkDatabase() {
  // Its appenders and queries, which point to it, are gone by now, so the
  // connection closes at once and leaves nothing open on the VFS that goes
  // with files_.
  sqlite3_close(db_);
}

Status WorkDatabase::Failure(int rc, std::string_view action) const {
  const int primary = rc & 0xFF;
  const bool no_room = primary == SQLITE_FULL || !files_->full_folder().empty() ||
                       (primary == SQLITE_IOERR && sqlite3_system_errno(db_) == ENOSPC);
  if (no_room) {
    // Which folder filled up is the user's to know, not which file of the
    // database was being written. The status names no path: the file being
    // sorted when it happened is the one to name.
    const std::string folder =
        files_->full_folder().empty() ? FolderPart(path_) : files_->full_folder();
    return Status::IOError("临时文件夹空间不足：" + folder, "");
  }
  return DatabaseError(db_, rc, action, path_);
}

Status WorkDatabase::OpenOnce(const std::string& path, int busy_timeout_ms,
                              std::unique_ptr<WorkDatabase>* result, bool* cannot_write,
                              bool* damaged) {
  *cannot_write = false;
  *damaged = false;
  std::unique_ptr<WorkDatabase> database(new WorkDatabase(path));
  const int rc = sqlite3_open_v2(path.c_str(), &database->db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 database->files_->name());
  if (rc != SQLITE_OK) {
    *cannot_write = CannotWrite(rc);
    return database->Failure(rc, "打开");
  }
  sqlite3* db = database->db_;
  if (sqlite3_db_readonly(db, "main") == 1) {
    *cannot_write = true;
    return Status::IOError("排序工作数据库：打开失败：文件只能读取，不能写入", path);
  }
  sqlite3_busy_timeout(db, busy_timeout_ms);

  UErrorCode error = U_ZERO_ERROR;
  UCollator* collator = ucol_open("zh", &error);
  if (U_FAILURE(error)) {
    ucol_close(collator);
    return Status::IOError(
        std::string("排序工作数据库：打开失败：无法载入中文排序规则（") + u_errorName(error) + "）",
        path);
  }
  const int made = sqlite3_create_collation_v2(db, kCollationName, SQLITE_UTF8, collator,
                                               CompareChinese, CloseCollator);
  if (made != SQLITE_OK) {
    ucol_close(collator);
    return database->Failure(made, "打开");
  }

  // The lock is taken at once and kept until the connection closes
  // (exclusive locking mode), so no other copy of the program can touch
  // the table during the run. Emptying the table walks every page it holds,
  // so damage there shows now, not half-way through a file; the rest of the
  // file, then small, is checked whole.
  const std::string create = CreateTableStatement();
  for (const char* sql :
       {"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF",
        "PRAGMA cache_size=-65536", "PRAGMA auto_vacuum=FULL", "BEGIN EXCLUSIVE", create.c_str(),
        "DELETE FROM lines", "COMMIT"}) {
    const int step = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (step != SQLITE_OK) {
      *cannot_write = CannotWrite(step);
      *damaged = IsDamage(step);
      return database->Failure(step, "打开");
    }
  }
  sqlite3_stmt* check = nullptr;
  int step = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
  std::string verdict;
  if (step == SQLITE_OK) {
    step = sqlite3_step(check);
    if (step == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
      verdict = text != nullptr ? text : "";
      step = SQLITE_OK;
    }
  }
  sqlite3_finalize(check);
  if (step != SQLITE_OK) {
    *damaged = IsDamage(step);
    return database->Failure(step, "打开");
  }
  if (verdict != "ok") {
    *damaged = true;
    return Status::IOError("排序工作数据库：打开失败：文件已损坏（" + verdict + "）", path);
  }
  *result = std::move(database);
  return Status::OK();
}

Status WorkDatabase::Open(const std::string& path, std::unique_ptr<WorkDatabase>* result,
                          int busy_timeout_ms, bool* cannot_write) {
  result->reset();
  bool unwritable = false;
  bool damaged = false;
  Status s = OpenOnce(path, busy_timeout_ms, result, &unwritable, &damaged);
  if (!s.ok() && damaged) {
    // Nothing in the file outlives a run, so a damaged one is made anew
    // rather than stopping every later sort until someone deletes it.
    Status deleted = DeleteDatabaseFiles(path);
    if (deleted.ok()) {
      s = OpenOnce(path, busy_timeout_ms, result, &unwritable, &damaged);
    } else {
      // Another place may serve where this one cannot be cleared.
      unwritable = true;
      s = Status::IOError(s.what() + "，无法重建：" + deleted.what(), path);
    }
  }
  if (cannot_write != nullptr) *cannot_write = unwritable;
  return s;
}

Status WorkDatabase::Execute(std::string_view sql) {
  const std::string statement(sql);
  const int rc = sqlite3_exec(db_, statement.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Failure(rc, "写入");
  return Status::OK();
}

Status WorkDatabase::OpenAppend(std::string_view select, std::unique_ptr<WorkAppender>* result) {
  result->reset();
  const std::string statement(select);
  sqlite3_stmt* columns = nullptr;
  int rc = sqlite3_prepare_v2(db_, statement.c_str(), -1, &columns, nullptr);
  if (rc != SQLITE_OK) return Failure(rc, "写入");
  std::string insert = "INSERT INTO lines (";
  bool expected = sqlite3_column_count(columns) == kWorkColumns;
  for (int i = 0; expected && i < kWorkColumns; ++i) {
    expected = SameNameIgnoringCase(sqlite3_column_name(columns, i), ColumnName(i));
    insert += (i == 0 ? "" : ",") + ColumnName(i);
  }
  sqlite3_finalize(columns);
  if (!expected) {
    return Status::IOError("排序工作数据库：写入失败：表 lines 的列不是 A0 到 A20 和 Text", path_);
  }
  insert += ") VALUES (";
  for (int i = 0; i < kWorkColumns; ++i) insert += i == 0 ? "?" : ",?";
  insert += ")";

  sqlite3_stmt* prepared = nullptr;
  rc = sqlite3_prepare_v3(db_, insert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
  if (rc != SQLITE_OK) return Failure(rc, "写入");
  rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(prepared);
    return Failure(rc, "写入");
  }
  result->reset(new WorkAppender(this, prepared));
  return Status::OK();
}

Status WorkDatabase::OpenQuery(std::string_view select, std::unique_ptr<WorkQuery>* result) {
  result->reset();
  const std::string statement(select);
  sqlite3_stmt* prepared = nullptr;
  const int rc = sqlite3_prepare_v2(db_, statement.c_str(), -1, &prepared, nullptr);
  if (rc != SQLITE_OK) return Failure(rc, "读取");
  result->reset(new WorkQuery(this, prepared));
  return Status::OK();
}

std::vector<std::string> WorkDatabasePlaces() {
  const std::string chosen = EnvironmentValue("KELVARO_SORT_DATABASE");
  if (!chosen.empty()) return {chosen};
  std::vector<std::string> places = {ProgramFolder() + "sort.dll"};
  std::string data = EnvironmentValue("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME does not count (the XDG base directory rules).
  if (data.empty() || data.front() != '/') {
    const std::string home = EnvironmentValue("HOME");
    data = home.empty() ? std::string() : home + "/.local/share";
  }
  if (!data.empty()) {
    if (data.back() != '/') data += '/';
    places.push_back(data + "Kelvaro/sort.dll");
  }
  return places;
}

Status OpenRunWorkDatabase(FileSystem* fs, std::unique_ptr<WorkDatabase>* result) {
  return OpenWorkDatabaseAt(fs, WorkDatabasePlaces(), result);
}

Status OpenWorkDatabaseAt(FileSystem* fs, const std::vector<std::string>& places,
                          std::unique_ptr<WorkDatabase>* result) {
  result->reset();
  Status s = Status::NotFound("排序工作数据库：打开失败：没有可以存放 sort.dll 的地方", "sort.dll");
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i > 0) {
      // Only a fallback folder is made: the chosen file's and the program's
      // folders are what they are.
      Status made = CreateFolders(fs, FolderPart(places[i]));
      if (!made.ok()) return made;
    }
    bool cannot_write = false;
    s = WorkDatabase::Open(places[i], result, WorkDatabase::kDefaultBusyTimeoutMs, &cannot_write);
    // A full folder names no file; the place is the one to name here.
    if (!s.ok() && s.path().empty()) s = Status::IOError(s.what(), places[i]);
    if (s.ok() || !cannot_write) return s;
  }
  return s;
}

}  // namespace kelvaro
