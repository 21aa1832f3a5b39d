// RewriteLines: the line-stream rewrite of a file in place. Every line of the
// file is handed to a transform that writes what it wants into the work file;
// the odd last byte of a UTF-16 file follows last. The target is replaced only
// after the last line was read and written, so a failure at any point leaves
// it as it was.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/work_file.h"

namespace kelvaro {

// `transform(const std::u16string& line, LineWriter& out)` returns a Status;
// a failed one stops the rewrite. `before_replace` runs between writing and
// replacing (the window repaints there).
template <typename Transform>
Status RewriteLines(FileSystem* fs, const std::string& path, LineForm form, Transform&& transform,
                    const std::function<void()>& before_replace = {}) {
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(fs, path, form, &reader);
  if (!s.ok()) return s;
  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), form);
  std::u16string line;
  while (reader->ReadLine(&line)) {
    s = transform(static_cast<const std::u16string&>(line), writer);
    if (!s.ok()) return s;
  }
  if (s = reader->status(); !s.ok()) return s;
  if (s = writer.WriteBytes(reader->odd_byte()); !s.ok()) return s;
  if (s = writer.Close(); !s.ok()) return s;
  if (before_replace) before_replace();
  return work->ReplaceTarget(path);
}

}  // namespace kelvaro
