// RewritePieces: the whole-text rewrite of a file in place, in blocks. A
// transform reads the file's pieces (core/text_pieces.h) and writes what
// becomes of them; when the text ended with a line end, so does the last
// piece written (none, when no piece was); the odd last byte of a UTF-16
// file follows last. The
// result is what rewriting the decoded whole text gives (ReplaceFileText),
// and, as there, the target is replaced only after everything was read and
// written, so a failure at any point leaves it as it was.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/charset.h"
#include "core/file_system.h"
#include "core/text_pieces.h"
#include "core/work_file.h"

namespace kelvaro {

// `transform(PieceReader& in, PieceWriter& out)` returns a Status; a failed
// one stops the rewrite, and so does a failed read. `before_replace` runs
// between writing and replacing (the window repaints there).
// `ends` are the file's (core/line_end.h).
template <typename Transform>
Status RewritePieces(FileSystem* fs, const std::string& path, TextEncodingKind kind,
                     LineEnds ends, Transform&& transform,
                     const std::function<void()>& before_replace = {}) {
  std::unique_ptr<PieceReader> reader;
  Status s = PieceReader::Open(fs, path, CharsetForKind(kind), &reader, ends);
  if (!s.ok()) return s;
  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(fs, &work);
  if (!s.ok()) return s;
  PieceWriter writer(work->TakeWriter(), work->path(), kind, ends.written);
  s = transform(*reader, writer);
  if (s.ok()) s = reader->status();
  if (s.ok() && reader->ended_with_line_end()) s = writer.EndLastPiece();
  if (s.ok()) s = writer.Write(reader->odd_tail());
  Status closed = writer.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  if (before_replace) before_replace();
  return work->ReplaceTarget(path);
}

// Calls take(piece) for every piece of the file at `path`, decoded through
// `charset`, in order.
template <typename Take>
Status ForEachPiece(FileSystem* fs, const std::string& path, Charset charset, LineEnds ends,
                    Take&& take) {
  std::unique_ptr<PieceReader> reader;
  Status s = PieceReader::Open(fs, path, charset, &reader, ends);
  if (!s.ok()) return s;
  std::u16string piece;
  while (reader->Next(&piece)) take(std::u16string_view(piece));
  return reader->status();
}

}  // namespace kelvaro
