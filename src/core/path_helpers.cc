/*
 * Cuts paths at their last separator or dot, and finds the temp and program folders. Folders come
 * back with their final "/", so callers can append a file name directly.
 */
#include "core/path_helpers.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/file_system.h"

namespace kelvaro {

namespace {

std::string WithFinalSeparator(std::string folder) {
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
  return folder;
}

}  // namespace

std::string FolderPart(std::string_view path) {
  const std::size_t slash = path.rfind(kPathSeparator);
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string ExtensionPart(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::string(path);
  return std::string(path.substr(dot));
}

std::string BaseNamePart(std::string_view path) {
  const std::size_t slash = path.rfind(kPathSeparator);
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A dot before `start` belongs to a folder name: "/a.b/c" gives "c", while "/a.b/c.txt" gives
  // "c".
  if (dot == std::string_view::npos || dot < start) return std::string(path.substr(start));
  return std::string(path.substr(start, dot - start));
}

std::string GetTempFolder() {
  FileSystem* fs = FileSystem::Default();
  for (const char* name : {"tmp", "temp", "TMPDIR"}) {
    const char* value = std::getenv(name);
    // A variable that is unset, empty or names no existing folder is passed over, and the next one
    // is tried.
    if (value != nullptr && *value != '\0' && fs->FolderExists(value)) {
      return WithFinalSeparator(value);
    }
  }
  if (fs->FolderExists("/tmp")) return "/tmp/";
  return ProgramFolder();
}

std::string ProgramFolder() {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t got = readlink("/proc/self/exe", target.data(), target.size());
    if (got < 0) return "./";  // no /proc: the working folder is the best guess left
    // readlink cuts a long name without an error and adds no terminating NUL. Only a count below
    // the buffer size proves the name complete; exactly 256 bytes in the first buffer means
    // another try with 512.
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      break;
    }
    target.resize(target.size() * 2);  // the name may have been cut: try a larger buffer
  }
  const std::string folder = FolderPart(target);
  return folder.empty() ? "./" : folder;
}

}  // namespace kelvaro
