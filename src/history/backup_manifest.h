// The manifest of one run's backup: which files the run changed, where their
// originals were put, and what the run wrote, so that undo can put the
// originals back only over content the run itself left there.
//
// The file is a journal, appended to while the run goes: every record is one
// line, written with one call before the run goes on, so a run that dies at
// any point leaves a manifest that tells everything done up to that point.
// (Rewriting a whole manifest after each file would cost time quadratic in
// the number of files.) Undo appends its own records to it.
//
// Format (UTF-8 text, "\n" after every line):
//
//   kelvaro-backup 1                      the first line, always
//   run STARTED                           when the run started
//   original PATH NAME                    the original of PATH, about to be
//                                         changed, was copied to NAME in the
//                                         run's folder
//   created PATH                          PATH did not exist and is about to
//                                         be written
//   folder PATH                           the run created the folder PATH
//   writing PATH SIZE SHA256 [FILE]       the run is about to copy content of
//                                         that size and digest over PATH (a
//                                         copy killed half-way is finished at
//                                         the next start, and then PATH holds
//                                         it)
//   wrote PATH SIZE MTIME SHA256 [FILE]   the run put content in PATH: its
//                                         size in bytes, the file's
//                                         modification time (nanoseconds since
//                                         1970) and the content's digest, 64
//                                         hex digits
//
// FILE is "DEVICE INODE GENERATION" (core/file_system.h FileIdentity) of the
// file that holds the content; runs before it was recorded have none.
//   removed PATH                          the run deleted PATH or moved it away
//   undone PATH                           undo dealt with PATH
//   state STATE TIME                      the run ended (STATE completed,
//                                         stopped or failed) or was undone
//                                         (STATE undone)
//
// Times are in seconds since 1970. Fields are separated by one space. In a
// field, every byte that is a control character, a space, DEL or "%", and
// every byte that is not part of a well-formed UTF-8 sequence is written as
// "%" and two uppercase hex digits, so any byte string survives and a name in
// Chinese stays readable. Later records about a path add to earlier ones. A
// line that cannot be read (the torn last line of a run that died while
// writing it) and records of unknown kinds are skipped; every record is such
// that skipping it makes undo do less, never overwrite more.
//
// What no run of ours writes makes the manifest damaged, and undo then acts
// on none of it: a PATH that is not absolute or holds a NUL byte, or a NAME
// that is not the next of the numbers the run gives its originals ("1",
// "2"..., rising, no leading zero), since undo reads the original from
// NAME in the run's folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <optional>

#include "core/file_system.h"
#include "core/sha256.h"
#include "core/status.h"

namespace kelvaro {

class BackupFile;

enum class RunState {
  kUnfinished,  // no state record: the run is going on, or died
  kCompleted,
  kStopped,
  kFailed,
  kUndone,
};

struct WrittenContent {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970
  Sha256::Digest digest{};
  // The file the content was put in: device, inode and generation only.
  // None in runs from before it was recorded, and for a file the run was
  // about to create.
  std::optional<FileIdentity> file;
  bool operator==(const WrittenContent&) const = default;
};

// The device, inode and generation of `identity`: what a manifest keeps.
FileIdentity FileOf(const FileIdentity& identity);

// What the run did to one file.
struct BackupEntry {
  enum class After {
    kUnconfirmed,  // no write was confirmed: the copy failed or the run died in it
    kWritten,      // the run's last act on the file was a write
    kRemoved,      // the run's last act on the file was to delete or move it
  };

  std::string path;
  // The original's file name in the run's folder; empty when the run created
  // the file.
  std::string backup;
  // Every content the run put there or was about to put there ("writing"),
  // in order; `modified` is 0 for the latter.
  std::vector<WrittenContent> writes;
  After after = After::kUnconfirmed;
  bool undone = false;

  bool created() const { return backup.empty(); }
  bool operator==(const BackupEntry&) const = default;
};

struct BackupManifest {
  std::int64_t started = 0;
  RunState state = RunState::kUnfinished;
  std::int64_t ended = 0;  // when `state` was recorded
  // In the order the run first touched them.
  std::vector<BackupEntry> files;
  // The folders the run created, in the order it created them.
  std::vector<std::string> folders;
};

// Reads a manifest's text. InvalidArgument, saying why, when it does not
// start with the manifest's first line or is damaged (see above).
Status ParseBackupManifest(std::string_view text, BackupManifest* manifest);
// Whether `text` is what a run that died while making its manifest leaves:
// nothing, or part of the first line.
bool IsUnwrittenManifest(std::string_view text);

// A field as the manifest writes it, and back. Unescape fails on a "%" that
// is not followed by two hex digits.
std::string EscapeManifestField(std::string_view bytes);
bool UnescapeManifestField(std::string_view field, std::string* bytes);

// Appends records to a manifest; each record reaches the file (the kernel)
// before the call returns, and the disk at the next Sync.
class ManifestWriter {
 public:
  // Writes the first two lines into the new, empty `file`.
  static Status Create(std::unique_ptr<BackupFile> file, std::int64_t started,
                       std::unique_ptr<ManifestWriter>* result);
  // More records for an existing manifest whose text is `text`. A torn last
  // line is ended first, so that it stays one unreadable line.
  static Status Append(std::unique_ptr<BackupFile> file, std::string_view text,
                       std::unique_ptr<ManifestWriter>* result);

  ~ManifestWriter();
  ManifestWriter(const ManifestWriter&) = delete;
  ManifestWriter& operator=(const ManifestWriter&) = delete;

  Status Original(std::string_view path, std::string_view backup);
  Status Created(std::string_view path);
  Status Folder(std::string_view path);
  Status Writing(std::string_view path, const WrittenContent& content);
  Status Wrote(std::string_view path, const WrittenContent& content);
  Status Removed(std::string_view path);
  Status Undone(std::string_view path);
  Status State(RunState state, std::int64_t time);
  // Puts the records so far on the disk.
  Status Sync();
  Status Close();

 private:
  explicit ManifestWriter(std::unique_ptr<BackupFile> file);
  Status Record(std::string line);

  std::unique_ptr<BackupFile> file_;
};

// Seconds since 1970, now.
std::int64_t SecondsNow();

}  // namespace kelvaro
