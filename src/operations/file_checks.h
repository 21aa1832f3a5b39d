// What the operations make of a file that the encoding detector calls None:
// one that is missing, empty, unreadable or binary.
#pragma once

#include <string>

#include "core/text_encoding.h"

namespace kelvaro {

class FileSystem;

// True when the detector's None means that the file is not there: a listed
// file that vanished since it was listed takes no part in a run.
bool IsVanished(FileSystem* fs, const std::string& path, TextEncodingKind kind);

// True for a file that is there and holds no bytes. Operations that rewrite
// lines go on with such a None file as code page 936 text without lines, and
// leave a missing, binary or unreadable one alone.
bool IsEmptyFile(FileSystem* fs, const std::string& path);

}  // namespace kelvaro
