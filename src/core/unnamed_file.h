// The kernel's file without a name (O_TMPFILE) behind
// FileSystem::NewUnnamedFile: a new output written once, in its own folder,
// and named only when it is whole and on the disk.
#pragma once

#include <memory>
#include <string>

#include "core/status.h"

namespace kelvaro {

class WritableFile;

// Opens a file without a name in the folder of `path`, for the owner's
// umask as any new file. *result is null, with OK, where the folder's file
// system makes no such files, or where the file could not be named by its
// descriptor alone (no /proc): those go through a work file instead.
Status NewUnnamedPosixFile(const std::string& path, std::unique_ptr<WritableFile>* result);

}  // namespace kelvaro
