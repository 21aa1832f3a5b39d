// What the operations make of a file that the encoding detector calls None
// (one that is missing, empty, unreadable or binary), and of a path named as
// an output that is not a regular file.
#pragma once

#include <string>
#include <string_view>

#include "core/text_encoding.h"

namespace kelvaro {

class FileSystem;
struct RunContext;

// True when the detector's None means that the file is not there: a listed
// file that vanished since it was listed takes no part in a run.
bool IsVanished(FileSystem* fs, const std::string& path, TextEncodingKind kind);

// True for a file that is there and holds no bytes. Operations that rewrite
// lines go on with such a None file as code page 936 text without lines, and
// leave a missing, binary or unreadable one alone.
bool IsEmptyFile(FileSystem* fs, const std::string& path);

// True when something other than a regular file is at `path`, links
// followed: a folder, a FIFO, a device or a socket. No output may go there:
// opening a FIFO for writing waits for a reader, and the others do not hold
// a file's bytes. False when nothing is there, or a regular file.
bool IsOtherThanRegularFile(FileSystem* fs, const std::string& path);

// True when something other than a folder is at `path`, links followed.
bool IsOtherThanFolder(FileSystem* fs, const std::string& path);

// "输出文件“path”不是普通文件，请另选一个文件。"
std::u16string NotRegularFileMessage(const std::string& path);

// Before anything is written: when the output `path`, typed into the box
// `box`, is IsOtherThanRegularFile, shows NotRegularFileMessage with the
// information icon, moves the focus into the box and returns true (the run
// is refused).
bool RefuseOutputThatIsNotAFile(RunContext& run, const std::string& path, std::string_view box);

}  // namespace kelvaro
