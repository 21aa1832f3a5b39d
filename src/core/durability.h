// Durability: what reaches the disk before the program relies on it.
//
// A killed process leaves the kernel's page cache intact; a power cut does
// not. Every step of a file's protocol that a later step relies on (the new
// content before the record that points at it, the record before the first
// overwritten byte, the target's new content before the record goes) is
// flushed first, file and folder, unless the user turned flushing off with
// KELVARO_FSYNC=0 for speed over power-loss safety.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

namespace kelvaro {

inline constexpr const char* kFlushVariable = "KELVARO_FSYNC";

// False only when KELVARO_FSYNC is "0"; read once.
bool FlushToDisk();

// Puts the open file's bytes and size on the disk (fdatasync). OK without
// doing anything when flushing is off.
Status SyncFile(int fd, const std::string& path);
// Starts putting `length` bytes of the open file from `offset` on the disk
// and returns without waiting, so that a later SyncFile of a file written in
// steps waits for the last step alone. Nothing to report: SyncFile tells.
void StartFlush(int fd, std::int64_t offset, std::int64_t length);
// Puts the names in the folder (created, renamed, removed entries) on the
// disk. `folder` may end in "/". A folder this user may not read is left
// to the file system (OK): it cannot be opened to be flushed.
Status SyncFolder(const std::string& folder);
// SyncFolder of the folder open as `fd`; `path` names it in a failure.
Status SyncOpenFolder(int fd, const std::string& path);
// SyncFolder of the folder holding `path`.
Status SyncFolderOf(const std::string& path);

}  // namespace kelvaro
