#include "operations/file_checks.h"

#include <cstdint>

#include "core/file_system.h"

namespace kelvaro {

bool IsVanished(FileSystem* fs, const std::string& path, TextEncodingKind kind) {
  return kind == TextEncodingKind::None && !fs->FileExists(path);
}

bool IsEmptyFile(FileSystem* fs, const std::string& path) {
  std::uint64_t size = 0;
  return fs->FileExists(path) && fs->GetFileSize(path, &size).ok() && size == 0;
}

}  // namespace kelvaro
