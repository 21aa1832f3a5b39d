#include "operations/file_checks.h"

#include <sys/stat.h>

#include <cstdint>

#include "core/shown_text.h"
#include "core/file_system.h"
#include "operations/host.h"
#include "operations/operation.h"

namespace kelvaro {

bool IsVanished(FileSystem* fs, const std::string& path, TextEncodingKind kind) {
  return kind == TextEncodingKind::None && !fs->FileExists(path);
}

bool IsEmptyFile(FileSystem* fs, const std::string& path) {
  std::uint64_t size = 0;
  return fs->FileExists(path) && fs->GetFileSize(path, &size).ok() && size == 0;
}

bool IsOtherThanRegularFile(FileSystem* fs, const std::string& path) {
  if (fs->FileExists(path)) return false;
  if (fs->FolderExists(path)) return true;
  // Neither: nothing at all, or a FIFO, a device or a socket, which the file
  // system service does not tell apart. Only the kernel's stat does, and it
  // never opens what it looks at.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool IsOtherThanFolder(FileSystem* fs, const std::string& path) {
  if (fs->FolderExists(path)) return false;
  if (fs->FileExists(path)) return true;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::u16string NotRegularFileMessage(const std::string& path) {
  return u"输出文件“" + ShownText(path) + u"”不是普通文件，请另选一个文件。";
}

bool RefuseOutputThatIsNotAFile(RunContext& run, const std::string& path, std::string_view box) {
  if (!IsOtherThanRegularFile(run.fs, path)) return false;
  run.host.ShowMessage(NotRegularFileMessage(path), MessageIcon::kInformation);
  run.host.SetFocus(box);
  return true;
}

}  // namespace kelvaro
