// SQLite's files in one folder as if its disk were nearly full. While a
// FullFolderVfs lives it is SQLite's default VFS, over the one that was: a
// write into a file in `folder` that would take the bytes written there past
// `room` fails with SQLITE_FULL and writes nothing, as a full disk fails a
// write. Only connections opened while it lives go through it.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvaro::testing {

// Copies the record of SQLite's default VFS, puts its own functions in it and registers the copy
// as the default, so that SQLite opens files through Open. Open sets a File in front of the
// platform's file and gives SQLite a method table that passes calls on to that inner file; Write
// alone looks at the folder and the room first. Files share the counters of the object they came
// from, so a database and its journal use up the same room. The object must outlive the
// connections opened through it, as their files point back to it.
class FullFolderVfs {
 public:
  FullFolderVfs(std::string folder, std::uint64_t room) : folder_(std::move(folder)), room_(room) {
    below_ = sqlite3_vfs_find(nullptr);
    vfs_ = *below_;
    // Version 1 keeps SQLite from calling the later entries, which the copy took over as they were
    // and which would be handed this record in place of the platform's.
    vfs_.iVersion = 1;
    // SQLite allocates this many bytes for a file, so there must be space for File and for the
    // platform's own record right behind it.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + below_->szOsFile;
    vfs_.zName = "kelvaro-test-full-folder";
    vfs_.pAppData = this;
    vfs_.xOpen = Open;
    // The platform's other calls take the platform's record, not this one.
    vfs_.xDelete = [](sqlite3_vfs* v, const char* name, int sync) {
      return Self(v)->below_->xDelete(Self(v)->below_, name, sync);
    };
    vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
      return Self(v)->below_->xAccess(Self(v)->below_, name, flags, out);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int n, char* out) {
      return Self(v)->below_->xFullPathname(Self(v)->below_, name, n, out);
    };
    vfs_.xRandomness = [](sqlite3_vfs* v, int n, char* out) {
      return Self(v)->below_->xRandomness(Self(v)->below_, n, out);
    };
    vfs_.xSleep = [](sqlite3_vfs* v, int us) {
      return Self(v)->below_->xSleep(Self(v)->below_, us);
    };
    vfs_.xCurrentTime = [](sqlite3_vfs* v, double* now) {
      return Self(v)->below_->xCurrentTime(Self(v)->below_, now);
    };
    vfs_.xGetLastError = [](sqlite3_vfs* v, int n, char* out) {
      return Self(v)->below_->xGetLastError(Self(v)->below_, n, out);
    };
    vfs_.xDlOpen = nullptr;
    vfs_.xDlError = nullptr;
    vfs_.xDlSym = nullptr;
    vfs_.xDlClose = nullptr;
    sqlite3_vfs_register(&vfs_, /*makeDflt=*/1);
  }
  ~FullFolderVfs() {
    sqlite3_vfs_unregister(&vfs_);
    // Registering a VFS that SQLite already knows is allowed and makes it the default, whatever
    // others stand in the list.
    sqlite3_vfs_register(below_, /*makeDflt=*/1);
  }
  FullFolderVfs(const FullFolderVfs&) = delete;
  FullFolderVfs& operator=(const FullFolderVfs&) = delete;

  // Bytes written into the folder, and writes refused there.
  std::uint64_t written() const { return written_; }
  int refused() const { return refused_; }

 private:
  struct File {
    // Has to come first, since SQLite knows a File only by a pointer to its sqlite3_file.
    sqlite3_file base;
    FullFolderVfs* owner;
    bool in_folder;
    void* padding;  // keeps the platform's file that follows aligned
  };
  // Inner starts exactly sizeof(File) bytes in. With 8-byte pointers that is 8 + 8 + 8 + 8 = 32, a
  // multiple of 16; without the last member it would be 24.
  static_assert(sizeof(File) % alignof(std::max_align_t) == 0);

  static FullFolderVfs* Self(sqlite3_vfs* vfs) {
    return static_cast<FullFolderVfs*>(vfs->pAppData);
  }
  static File* AsFile(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
  static sqlite3_file* Inner(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(File));
  }

  static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* out_flags) {
    FullFolderVfs* self = Self(vfs);
    File* f = AsFile(file);
    f->base.pMethods = nullptr;
    f->owner = self;
    // A plain comparison of the path's first characters, so subfolders count too. A temporary file
    // has no name and counts as outside.
    f->in_folder = name != nullptr && std::string(name).starts_with(self->folder_);
    Inner(file)->pMethods = nullptr;
    const int rc = self->below_->xOpen(self->below_, name, Inner(file), flags, out_flags);
    // SQLite closes a file whose methods are set even when opening failed, so the table is set
    // exactly when the platform set its own.
    if (Inner(file)->pMethods != nullptr) f->base.pMethods = &kMethods;
    return rc;
  }

  static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    File* f = AsFile(file);
    if (f->in_folder) {
      FullFolderVfs* self = f->owner;
      // With a room of 10000, two writes of 4096 make 8192; a third would make 12288 and is
      // refused, but a later one of 1000 still passes. Filling the room to the last byte is
      // allowed.
      if (self->written_ + static_cast<std::uint64_t>(amount) > self->room_) {
        ++self->refused_;
        return SQLITE_FULL;
      }
      self->written_ += static_cast<std::uint64_t>(amount);
    }
    return Inner(file)->pMethods->xWrite(Inner(file), data, amount, offset);
  }

  // Version 3 announces the shared-memory and mapping calls; WAL mode needs the former. Like
  // xTruncate, they go straight to the inner file and leave the count alone.
  static constexpr sqlite3_io_methods kMethods = {
      .iVersion = 3,
      .xClose = [](sqlite3_file* f) { return Inner(f)->pMethods->xClose(Inner(f)); },
      .xRead = [](sqlite3_file* f, void* data, int n,
                  sqlite3_int64 at) { return Inner(f)->pMethods->xRead(Inner(f), data, n, at); },
      .xWrite = Write,
      .xTruncate = [](sqlite3_file* f,
                      sqlite3_int64 size) { return Inner(f)->pMethods->xTruncate(Inner(f), size); },
      .xSync = [](sqlite3_file* f,
                  int flags) { return Inner(f)->pMethods->xSync(Inner(f), flags); },
      .xFileSize =
          [](sqlite3_file* f, sqlite3_int64* size) {
            return Inner(f)->pMethods->xFileSize(Inner(f), size);
          },
      .xLock = [](sqlite3_file* f,
                  int level) { return Inner(f)->pMethods->xLock(Inner(f), level); },
      .xUnlock = [](sqlite3_file* f,
                    int level) { return Inner(f)->pMethods->xUnlock(Inner(f), level); },
      .xCheckReservedLock =
          [](sqlite3_file* f, int* out) {
            return Inner(f)->pMethods->xCheckReservedLock(Inner(f), out);
          },
      .xFileControl = [](sqlite3_file* f, int op,
                         void* arg) { return Inner(f)->pMethods->xFileControl(Inner(f), op, arg); },
      .xSectorSize = [](sqlite3_file* f) { return Inner(f)->pMethods->xSectorSize(Inner(f)); },
      .xDeviceCharacteristics =
          [](sqlite3_file* f) { return Inner(f)->pMethods->xDeviceCharacteristics(Inner(f)); },
      .xShmMap =
          [](sqlite3_file* f, int region, int size, int extend, void volatile** memory) {
            return Inner(f)->pMethods->xShmMap(Inner(f), region, size, extend, memory);
          },
      .xShmLock =
          [](sqlite3_file* f, int offset, int n, int flags) {
            return Inner(f)->pMethods->xShmLock(Inner(f), offset, n, flags);
          },
      .xShmBarrier = [](sqlite3_file* f) { Inner(f)->pMethods->xShmBarrier(Inner(f)); },
      .xShmUnmap =
          [](sqlite3_file* f, int delete_flag) {
            return Inner(f)->pMethods->xShmUnmap(Inner(f), delete_flag);
          },
      .xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n,
                   void** p) { return Inner(f)->pMethods->xFetch(Inner(f), at, n, p); },
      .xUnfetch = [](sqlite3_file* f, sqlite3_int64 at,
                     void* p) { return Inner(f)->pMethods->xUnfetch(Inner(f), at, p); },
  };

  std::string folder_;
  std::uint64_t room_;
  // Grows only: writing the same page twice counts twice, and truncating or deleting a file gives
  // nothing back.
  std::uint64_t written_ = 0;
  int refused_ = 0;
  sqlite3_vfs* below_ = nullptr;
  sqlite3_vfs vfs_{};
};

}  // namespace kelvaro::testing
