// The files of one work database connection, as SQLite reaches them: a VFS
// of the connection's own over SQLite's default one. It does two things the
// default one does not:
//   - SQLite's temporary files (the runs through which a large ordered query
//     sorts, made without a name) are made in the work-file folder
//     (GetTempFolder), beside the program's other work files, rather than in
//     a folder of SQLite's choosing;
//   - a write, truncation or creation that finds no room (SQLITE_FULL, or an
//     I/O error with ENOSPC) notes the folder of its file, so that a full
//     folder is told as such, naming the folder that filled up, and not as a
//     fault of the database.
#pragma once

#include <memory>
#include <string>

namespace kelvaro {

struct WorkDatabaseVfs;  // what is registered with SQLite

class WorkDatabaseFiles {
 public:
  // Registers the VFS (never as the default) over SQLite's default VFS of
  // this moment.
  WorkDatabaseFiles();
  // Unregisters it: the connection that used it must be closed.
  ~WorkDatabaseFiles();
  WorkDatabaseFiles(const WorkDatabaseFiles&) = delete;
  WorkDatabaseFiles& operator=(const WorkDatabaseFiles&) = delete;

  // The name to open the connection with (sqlite3_open_v2's zVfs).
  const char* name() const { return name_.c_str(); }

  // The folder, with its final "/", of the last file that found no room;
  // empty while none did.
  const std::string& full_folder() const { return full_folder_; }

  // Called by the files: the file at `path` found no room.
  void NoteNoRoom(const char* path);

 private:
  std::unique_ptr<WorkDatabaseVfs> registration_;
  std::string name_;
  std::string full_folder_;
};

}  // namespace kelvaro
