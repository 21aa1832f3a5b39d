/*
 * Turns short reads into full blocks or whole strings, and writes strings out, purely through the
 * file interfaces.
 */
#include "core/file_system.h"

#include "core/aligned_buffer.h"

namespace kelvaro {

Status ReadFull(SequentialFile* file, std::size_t n, char* scratch, std::size_t* got) {
  *got = 0;
  while (*got < n) {
    std::size_t more = 0;
    Status s = file->Read(n - *got, scratch + *got, &more);
    if (!s.ok()) return s;
    // A short read, say 6 of 10 bytes, asks again for the other 4; only 0 means the end.
    if (more == 0) break;
    *got += more;
  }
  return Status::OK();
}

Status ReadFileToString(FileSystem* fs, const std::string& path, std::string* bytes) {
  bytes->clear();
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  std::uint64_t size = 0;
  // Only a hint against regrowth: its failure is ignored, and the loop reads to the real end.
  if (fs->GetFileSize(path, &size).ok()) bytes->reserve(size);
  AlignedBuffer buffer(kIoBufferSize);
  for (;;) {
    std::size_t got = 0;
    s = file->Read(buffer.size(), buffer.data(), &got);
    if (!s.ok() || got == 0) break;
    bytes->append(buffer.data(), got);
  }
  return s;
}

Status WriteStringToFile(FileSystem* fs, std::string_view bytes, const std::string& path) {
  std::unique_ptr<WritableFile> file;
  Status s = fs->NewWritableFile(path, OpenForWrite::kTruncate, &file);
  if (s.ok()) s = file->Append(bytes);
  // Closed even after a failed Append, whose error wins over this one.
  Status closed = file ? file->Close() : Status::OK();
  return s.ok() ? closed : s;
}

}  // namespace kelvaro
