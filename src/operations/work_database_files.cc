/*
 * Puts a layer over SQLite's default VFS that passes calls down to it, with two additions: a file
 * opened without a name gets one in the work-file folder, and a result that means a lack of room
 * is reported to the owner. The constructor registers the record, Open fills a File, and SQLite
 * then works through kMethods until Close. The record and its files carry the same owner pointer,
 * by which a failed write reaches full_folder_, so the owner must outlive the connection and its
 * files.
 */
#include "operations/work_database_files.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/path_helpers.h"

namespace kelvaro {

// SQLite's VFS record, the default VFS below it and the owner, which the
// files tell of a lack of room.
struct WorkDatabaseVfs {
  // Must stay the first member: Registered casts the sqlite3_vfs pointer that SQLite hands back to
  // the whole record.
  sqlite3_vfs vfs;
  sqlite3_vfs* below;
  WorkDatabaseFiles* owner;
};

namespace {

// One open file: what SQLite sees, followed in the same allocation by the
// default VFS's file.
struct File {
  sqlite3_file base;  // base.pMethods is kMethods, or null when there is no file
  WorkDatabaseFiles* owner;
  const char* path;  // null for a temporary file that the default VFS named
  char* owned_path;  // a temporary file's name made here, freed on close
};
// The default VFS's file that follows must be aligned for its pointers.
static_assert(sizeof(File) % alignof(std::max_align_t) == 0);

// Works only while base is File's first member, as SQLite knows the file by the address of base.
File* AsFile(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
// The default VFS's file starts right after File; the constructor's szOsFile makes SQLite allocate
// room for both.
sqlite3_file* Inner(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(File));
}
WorkDatabaseVfs* Registered(sqlite3_vfs* vfs) { return reinterpret_cast<WorkDatabaseVfs*>(vfs); }
sqlite3_vfs* Below(sqlite3_vfs* vfs) { return Registered(vfs)->below; }

// The low byte is the primary code of an extended one: SQLITE_IOERR_WRITE is 778, and 778 & 0xFF
// is 10, SQLITE_IOERR. SQLITE_FULL is enough by itself; the other two codes have many causes, so
// errno must confirm them.
bool IsNoRoom(int rc, int error_number) {
  return (rc & 0xFF) == SQLITE_FULL || ((rc & 0xFF) == SQLITE_IOERR && error_number == ENOSPC) ||
         ((rc & 0xFF) == SQLITE_CANTOPEN && error_number == ENOSPC);
}

// Passes the default VFS's result on, noting a lack of room.
int Noted(sqlite3_file* file, int rc) {
  // Read before anything else, since later library calls may change errno.
  const int error_number = errno;
  if (rc != SQLITE_OK && IsNoRoom(rc, error_number)) {
    AsFile(file)->owner->NoteNoRoom(AsFile(file)->path);
  }
  return rc;
}

int Close(sqlite3_file* file) {
  const int rc = Inner(file)->pMethods->xClose(Inner(file));
  // Freed only after the inner xClose, because a VFS may use the name it was opened with until
  // then. For a named file this is null, which sqlite3_free ignores.
  sqlite3_free(AsFile(file)->owned_path);
  AsFile(file)->owned_path = nullptr;
  return rc;
}
int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  return Inner(file)->pMethods->xRead(Inner(file), data, amount, offset);
}
int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  return Noted(file, Inner(file)->pMethods->xWrite(Inner(file), data, amount, offset));
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  return Noted(file, Inner(file)->pMethods->xTruncate(Inner(file), size));
}
int Sync(sqlite3_file* file, int flags) {
  // A file system that allocates blocks late may report a lack of room only here, after the writes
  // succeeded.
  return Noted(file, Inner(file)->pMethods->xSync(Inner(file), flags));
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Inner(file)->pMethods->xFileSize(Inner(file), size);
}
int Lock(sqlite3_file* file, int level) { return Inner(file)->pMethods->xLock(Inner(file), level); }
int Unlock(sqlite3_file* file, int level) {
  return Inner(file)->pMethods->xUnlock(Inner(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* reserved) {
  return Inner(file)->pMethods->xCheckReservedLock(Inner(file), reserved);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
  // A size hint reserves room ahead of the writes.
  return Noted(file, Inner(file)->pMethods->xFileControl(Inner(file), op, argument));
}
int SectorSize(sqlite3_file* file) { return Inner(file)->pMethods->xSectorSize(Inner(file)); }
int DeviceCharacteristics(sqlite3_file* file) {
  return Inner(file)->pMethods->xDeviceCharacteristics(Inner(file));
}
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
  const sqlite3_io_methods* m = Inner(file)->pMethods;
  // kMethods promises version 3 whatever the default VFS offers, so methods newer than version 1
  // must check the inner version before they touch its pointers.
  if (m->iVersion < 2) return SQLITE_IOERR;
  return Noted(file, m->xShmMap(Inner(file), region, size, extend, memory));
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
  const sqlite3_io_methods* m = Inner(file)->pMethods;
  return m->iVersion < 2 ? SQLITE_IOERR : m->xShmLock(Inner(file), offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) {
  const sqlite3_io_methods* m = Inner(file)->pMethods;
  if (m->iVersion >= 2) m->xShmBarrier(Inner(file));
}
int ShmUnmap(sqlite3_file* file, int delete_flag) {
  const sqlite3_io_methods* m = Inner(file)->pMethods;
  // Without shared memory ShmMap never succeeded, so there is nothing to undo.
  return m->iVersion < 2 ? SQLITE_OK : m->xShmUnmap(Inner(file), delete_flag);
}
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
  const sqlite3_io_methods* m = Inner(file)->pMethods;
  // A null pointer with SQLITE_OK means that nothing is mapped, and SQLite reads the page through
  // xRead instead.
  if (m->iVersion < 3) {
    *pointer = nullptr;
    return SQLITE_OK;
  }
  return m->xFetch(Inner(file), offset, amount, pointer);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  const sqlite3_io_methods* m = Inner(file)->pMethods;
  return m->iVersion < 3 ? SQLITE_OK : m->xUnfetch(Inner(file), offset, pointer);
}

constexpr sqlite3_io_methods kMethods = {
    .iVersion = 3,
    .xClose = Close,
    .xRead = Read,
    .xWrite = Write,
    .xTruncate = Truncate,
    .xSync = Sync,
    .xFileSize = FileSize,
    .xLock = Lock,
    .xUnlock = Unlock,
    .xCheckReservedLock = CheckReservedLock,
    .xFileControl = FileControl,
    .xSectorSize = SectorSize,
    .xDeviceCharacteristics = DeviceCharacteristics,
    .xShmMap = ShmMap,
    .xShmLock = ShmLock,
    .xShmBarrier = ShmBarrier,
    .xShmUnmap = ShmUnmap,
    .xFetch = Fetch,
    .xUnfetch = Unfetch,
};

// A fresh name in the work-file folder, ended by two NULs as SQLite's own
// temporary names are; null when the folder's name is too long for the VFS.
char* TemporaryName(sqlite3_vfs* below) {
  const std::string folder = GetTempFolder();
  unsigned char random[8];
  sqlite3_randomness(sizeof random, random);
  // The folder's text is joined as it is, so it must end with its separator. Eight random bytes
  // add 16 hex digits after the 5 characters of "~sort": a folder of 5 characters gives a name of
  // 26, or 28 bytes with both NULs.
  std::string name = folder + "~sort";
  for (unsigned char byte : random) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    name += hex;
  }
  if (name.size() + 2 > static_cast<std::size_t>(below->mxPathname)) return nullptr;
  // Allocated by SQLite because Close and Open release it with sqlite3_free.
  auto* owned = static_cast<char*>(sqlite3_malloc64(name.size() + 2));
  if (owned == nullptr) return nullptr;
  std::memcpy(owned, name.data(), name.size());
  owned[name.size()] = '\0';
  owned[name.size() + 1] = '\0';
  return owned;
}

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* below = Below(vfs);
  File* f = AsFile(file);
  // SQLite calls xClose on a file whose pMethods is set, even after a failed open, so it stays
  // null until there is something to close.
  f->base.pMethods = nullptr;
  f->owner = Registered(vfs)->owner;
  // Only the pointer is kept: SQLite keeps the name valid until xClose.
  f->path = name;
  f->owned_path = nullptr;
  if (name == nullptr) {
    // If no name can be made, the path stays null and the default VFS picks a name and place
    // itself.
    f->owned_path = TemporaryName(below);
    f->path = f->owned_path;
  }
  // Cleared so that the test after xOpen sees what this open did, not what the memory held before.
  Inner(file)->pMethods = nullptr;
  const int rc = below->xOpen(below, f->path, Inner(file), flags, out_flags);
  const int error_number = errno;
  // Must come before owned_path is freed below, as path may point to it.
  if (rc != SQLITE_OK && IsNoRoom(rc, error_number)) f->owner->NoteNoRoom(f->path);
  // Whatever the default VFS opened must be closed through this file.
  if (Inner(file)->pMethods != nullptr) {
    f->base.pMethods = &kMethods;
  } else {
    // No xClose will follow, so the name is released here.
    sqlite3_free(f->owned_path);
    f->owned_path = nullptr;
  }
  return rc;
}

// The default VFS gets its own record, not this one, as its methods expect; the same holds for the
// calls below.
int Delete(sqlite3_vfs* vfs, const char* name, int sync_folder) {
  return Below(vfs)->xDelete(Below(vfs), name, sync_folder);
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  return Below(vfs)->xAccess(Below(vfs), name, flags, result);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return Below(vfs)->xFullPathname(Below(vfs), name, size, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) { return Below(vfs)->xDlOpen(Below(vfs), name); }
void DlError(sqlite3_vfs* vfs, int size, char* message) {
  Below(vfs)->xDlError(Below(vfs), size, message);
}
// Returns a pointer to a function, the type SQLite declares for xDlSym.
void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return Below(vfs)->xDlSym(Below(vfs), handle, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* handle) { Below(vfs)->xDlClose(Below(vfs), handle); }
int Randomness(sqlite3_vfs* vfs, int size, char* out) {
  return Below(vfs)->xRandomness(Below(vfs), size, out);
}
int Sleep(sqlite3_vfs* vfs, int microseconds) {
  return Below(vfs)->xSleep(Below(vfs), microseconds);
}
int CurrentTime(sqlite3_vfs* vfs, double* now) { return Below(vfs)->xCurrentTime(Below(vfs), now); }
int GetLastError(sqlite3_vfs* vfs, int size, char* message) {
  return Below(vfs)->xGetLastError(Below(vfs), size, message);
}

}  // namespace

// The record is on the heap and zeroed: SQLite keeps its address while it is registered, and
// fields not set below stay null.
WorkDatabaseFiles::WorkDatabaseFiles() : registration_(new WorkDatabaseVfs{}) {
  sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(this));
  // The object's address keeps the name distinct from those of other live objects, so each
  // connection finds its own VFS.
  name_ = std::string("kelvaro-work-") + address;
  registration_->below = below;
  registration_->owner = this;
  sqlite3_vfs& vfs = registration_->vfs;
  // Version 1: SQLite asks the clock through xCurrentTime then.
  vfs.iVersion = 1;
  vfs.szOsFile = static_cast<int>(sizeof(File)) + below->szOsFile;
  vfs.mxPathname = below->mxPathname;
  // SQLite keeps this pointer, so name_ must not change while the VFS is registered.
  vfs.zName = name_.c_str();
  vfs.xOpen = Open;
  vfs.xDelete = Delete;
  vfs.xAccess = Access;
  vfs.xFullPathname = FullPathname;
  vfs.xDlOpen = DlOpen;
  vfs.xDlError = DlError;
  vfs.xDlSym = DlSym;
  vfs.xDlClose = DlClose;
  vfs.xRandomness = Randomness;
  vfs.xSleep = Sleep;
  vfs.xCurrentTime = CurrentTime;
  vfs.xGetLastError = GetLastError;
  sqlite3_vfs_register(&vfs, /*makeDflt=*/0);
}

// The body runs before the members are destroyed, so SQLite lets go of the record and its name
// while both still exist.
WorkDatabaseFiles::~WorkDatabaseFiles() { sqlite3_vfs_unregister(&registration_->vfs); }

void WorkDatabaseFiles::NoteNoRoom(const char* path) {
  // The latest failure replaces an earlier one, and later successes do not clear it.
  full_folder_ = path != nullptr ? FolderPart(path) : GetTempFolder();
  // A path without a folder part is relative to the current folder; "./" also keeps the text from
  // being empty, which would mean that no file lacked room.
  if (full_folder_.empty()) full_folder_ = "./";
}

}  // namespace kelvaro
