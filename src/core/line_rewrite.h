// RewriteLines: the line-stream rewrite of a file in place. Every line of the
// file is handed to a transform that writes what it wants into the work file;
// the odd last byte of a UTF-16 file follows last. The target is replaced only
// after the last line was read and written, so a failure at any point leaves
// it as it was. RewriteThroughLines is the same frame for a transform that
// reads the lines itself (in parts, core/part_rewrite.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/work_file.h"

namespace kelvaro {

// The frame of every line-stream rewrite: `body(LineReader& in, LineWriter&
// out)` reads the file's lines from `in` and writes what becomes of them into
// `out`, returning a Status; a failed body or read stops the rewrite. Then the
// odd last byte of a UTF-16 file follows, and `before_replace` runs between
// writing and replacing (the window repaints there).
// `ends` are the file's (core/line_end.h): how its lines are cut, and what
// `out` ends them with.
template <typename Body>
Status RewriteThroughLines(FileSystem* fs, const std::string& path, LineForm form,
                           LineEnds ends, Body&& body,
                           const std::function<void()>& before_replace = {}) {
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(fs, path, form, ends, &reader);
  if (!s.ok()) return s;
  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(fs, &work);
  if (!s.ok()) return s;
  LineWriter writer(work->TakeWriter(), work->path(), form, ends.written);
  if (s = body(*reader, writer); !s.ok()) return s;
  if (s = reader->status(); !s.ok()) return s;
  if (s = writer.WriteBytes(reader->odd_byte()); !s.ok()) return s;
  if (s = writer.Close(); !s.ok()) return s;
  if (before_replace) before_replace();
  return work->ReplaceTarget(path);
}

// `transform(const std::u16string& line, LineWriter& out)` returns a Status;
// a failed one stops the rewrite.
template <typename Transform>
Status RewriteLines(FileSystem* fs, const std::string& path, LineForm form, LineEnds ends,
                    Transform&& transform, const std::function<void()>& before_replace = {}) {
  return RewriteThroughLines(
      fs, path, form, ends,
      [&transform](LineReader& in, LineWriter& out) {
        std::u16string line;
        while (in.ReadLine(&line)) {
          Status s = transform(static_cast<const std::u16string&>(line), out);
          if (!s.ok()) return s;
        }
        return Status::OK();
      },
      before_replace);
}

}  // namespace kelvaro
