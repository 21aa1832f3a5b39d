// The journal of the replaces under way: how a copy over a user's file
// survives the program being killed in the middle of it.
//
// The new content is complete in its source (a work file, or a backup when
// undo restores) before the target is touched. Before the first byte of the
// target is overwritten, a record naming source and target is put in
// the recovery folder, and the copying process holds it locked until the copy
// is complete; then the record is removed. A record whose lock nobody holds
// belongs to a process that died: the next start of the program copies its
// source over its target once more (recovery.h), so the target ends as the
// complete new content, never as a mix of old and new.
//
// A record is written under a temporary name, locked, then renamed into
// place, so a record under its final name is always complete and was locked
// when it appeared.
//
// Power loss is covered unless flushing is turned off (durability.h): the
// work file and the record are on the disk before the target's first byte is
// overwritten, and the record goes only once the target's new content is on
// the disk.
//
// Format (bytes; each path is preceded by its length so that any byte may
// appear in it):
//
//   kelvaro-replace 2\n
//   source DEVICE INODE GENERATION SIZE LENGTH\n PATH \n
//   target EXISTED DEVICE INODE GENERATION OLD_SIZE LENGTH\n PATH \n
//   end\n
//
// Numbers are decimal. EXISTED is 1 when the target existed before the copy
// and 0 when the copy created it (exclusively); either way DEVICE, INODE and
// GENERATION are the target's identity as the copy opened it, and OLD_SIZE
// its size then (0 for a created one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/private_folder.h"
#include "core/status.h"

namespace kelvaro {

struct ReplaceRecord {
  std::string source;  // absolute
  std::uint64_t source_device = 0;
  std::uint64_t source_inode = 0;
  std::uint64_t source_generation = 0;  // FileIdentity::generation
  std::uint64_t source_size = 0;
  std::string target;  // absolute
  bool target_existed = false;
  std::uint64_t target_device = 0;
  std::uint64_t target_inode = 0;
  std::uint64_t target_generation = 0;
  std::uint64_t target_old_size = 0;
  bool operator==(const ReplaceRecord&) const = default;
};

std::string FormatReplaceRecord(const ReplaceRecord& record);
// InvalidArgument when `bytes` is not one whole record.
Status ParseReplaceRecord(std::string_view bytes, ReplaceRecord* record);
// The source a record names when its bytes up to the source's path are as
// written, however the rest was cut or damaged; empty otherwise. Only to
// tell the user where a new content may be kept: nothing is acted on from
// a record that does not parse whole.
std::string SourceNamedIn(std::string_view bytes);

// Where the records and the holds (file_hold.h) live, with a final "/":
// $XDG_STATE_HOME/Kelvaro/recovery/, else ~/.local/state/Kelvaro/recovery/;
// empty when neither names an absolute folder. Never a shared folder such as
// the temp folder: there another user could plant records for recovery to
// act on, or make the folder and watch what goes in.
std::string RecoveryFolderPath();
// Opens RecoveryFolderPath() as a private folder (private_folder.h),
// creating what is missing. A failure names the folder and why.
Status OpenRecoveryFolder(PrivateFolder* folder);

// Record files in the recovery folder start with this; those being written with
// kNewRecordPrefix.
inline constexpr std::string_view kRecordPrefix = "replace-";
inline constexpr std::string_view kNewRecordPrefix = "new-";

// One record on disk, held by this process while the object lives.
class ReplaceIntent {
 public:
  // Puts the record in place, locked, and on the disk with its name (unless
  // flushing is off) before returning. On failure nothing is left behind.
  static Status Write(const ReplaceRecord& record, std::unique_ptr<ReplaceIntent>* result);

  // The replace is complete or never touched its target: the record goes.
  ~ReplaceIntent();
  ReplaceIntent(const ReplaceIntent&) = delete;
  ReplaceIntent& operator=(const ReplaceIntent&) = delete;

  // The copy failed after the target was touched: the record stays, so that
  // recovery finishes the copy later.
  void Keep() { keep_ = true; }

 private:
  ReplaceIntent(PrivateFolder folder, int fd, std::string name)
      : folder_(std::move(folder)), fd_(fd), name_(std::move(name)) {}
  PrivateFolder folder_;
  int fd_;
  std::string name_;
  bool keep_ = false;
};

// `path` made absolute against the current folder, for a record read from
// another folder later.
std::string AbsolutePath(const std::string& path);

}  // namespace kelvaro
