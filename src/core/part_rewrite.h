// Rewrites of a file's lines (the line stream, core/line_rewrite.h) or of its
// whole-text pieces (core/piece_rewrite.h) by a transform that takes each
// line as the texts of its parts (core/line_parts.h), so that a line of any
// length is rewritten in bounded memory. A line that comes whole in one part
// is handed over whole, and one that the transform leaves as it was goes back
// as the bytes it came from: every charset decodes and encodes back to the
// very same bytes (core/codec.h), so that is what writing its text gives.
//
// A transform of lines in units of `Unit` (char16_t: their decoded text;
// char: their UTF-8 bytes as they are, for a transform that gives the same
// on them) offers, with View = std::basic_string_view<Unit>:
//
//   View Whole(View line);
//     What a line in one part becomes: a view of `line` itself, of its size,
//     when it stays as it was. Valid until the next call.
//   template <typename Put> Status Start(Put& put);
//     Before the first part of a line that comes in parts.
//   template <typename Put> Status Take(View text, bool last, Put& put);
//     Each part's text in order; `last` ends the line.
//
// Start and Take write what the line becomes through put(View) as soon as it
// is known; a failed write stops the rewrite, and so does a failed read.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/charset.h"
#include "core/file_system.h"
#include "core/line_parts.h"
#include "core/line_rewrite.h"
#include "core/line_stream.h"
#include "core/piece_rewrite.h"
#include "core/status.h"
#include "core/text_encoding.h"
#include "core/text_pieces.h"

namespace kelvaro {

namespace part_rewrite {

// Where the lines go in the line stream: each ended with the writer's line end.
class LineSink {
 public:
  explicit LineSink(LineWriter& out) : out_(out), put_(out) {}
  Status StartLine() { return Status::OK(); }
  Status WholeBytes(std::string_view bytes) { return out_.WriteLineBytes(bytes); }
  Status Whole(std::u16string_view text) { return out_.WriteLine(text); }
  PartTextWriter& put() { return put_; }
  Status EndLine() { return put_.EndLine(); }

 private:
  LineWriter& out_;
  PartTextWriter put_;
};

// Where the pieces go in a whole-text rewrite: the line end between them.
template <typename Unit>
class PieceSink {
 public:
  explicit PieceSink(PieceWriter& out) : out_(out), put_{out} {}
  Status StartLine() { return out_.StartPiece(); }
  Status WholeBytes(std::string_view bytes) { return out_.WriteBytes(bytes); }
  Status Whole(std::basic_string_view<Unit> units) { return put_(units); }
  auto& put() { return put_; }
  Status EndLine() { return Status::OK(); }

 private:
  struct Put {
    PieceWriter& out;
    Status operator()(std::basic_string_view<Unit> units) {
      if constexpr (std::is_same_v<Unit, char>) {
        return out.WriteBytes(units);
      } else {
        return out.Write(units);
      }
    }
  };
  PieceWriter& out_;
  Put put_;
};

// Every line that next_part(std::string_view*, bool*) hands out in parts,
// through `transform` into `sink`.
template <typename Unit, typename NextPart, typename Sink, typename Transform>
Status TransformParts(NextPart&& next_part, Charset charset, Sink& sink, Transform& transform) {
  PartDecoder decoder(charset);
  std::string_view part;
  bool last = false;
  Status s;
  for (bool first = true; s.ok() && next_part(&part, &last); first = last) {
    if (first) s = sink.StartLine();
    if (!s.ok()) break;
    std::basic_string_view<Unit> text;
    if constexpr (std::is_same_v<Unit, char>) {
      text = part;
    } else {
      text = decoder.Decode(part, last);
    }
    if (first && last) {
      // The usual line, whole in one part.
      const std::basic_string_view<Unit> result = transform.Whole(text);
      s = result.data() == text.data() && result.size() == text.size() ? sink.WholeBytes(part)
                                                                       : sink.Whole(result);
      continue;
    }
    if (first) s = transform.Start(sink.put());
    if (s.ok()) s = transform.Take(text, last, sink.put());
    if (s.ok() && last) s = sink.EndLine();
  }
  return s;
}

}  // namespace part_rewrite

// The line-stream rewrite of the file at `path`, read and written in `form`,
// every line through `transform` (on its text) and ended with ends.written.
template <typename Transform>
Status RewriteLinesInParts(FileSystem* fs, const std::string& path, LineForm form,
                           LineEnds ends, Transform& transform) {
  return RewriteThroughLines(fs, path, form, ends, [&](LineReader& in, LineWriter& out) {
    part_rewrite::LineSink sink(out);
    return part_rewrite::TransformParts<char16_t>(
        [&in](std::string_view* bytes, bool* last) { return in.ReadLinePart(bytes, last); },
        CharsetForForm(form), sink, transform);
  });
}

// The whole-text rewrite of the file at `path` (RewritePieces), every piece
// through `transform`, on its text or, for Unit char, on the bytes of a UTF-8
// file.
template <typename Unit = char16_t, typename Transform>
Status RewritePiecesInParts(FileSystem* fs, const std::string& path, TextEncodingKind kind,
                            LineEnds ends, Transform& transform,
                            const std::function<void()>& before_replace = {}) {
  return RewritePieces(
      fs, path, kind, ends,
      [&](PieceReader& in, PieceWriter& out) {
        part_rewrite::PieceSink<Unit> sink(out);
        return part_rewrite::TransformParts<Unit>(
            [&in](std::string_view* bytes, bool* last) { return in.NextPart(bytes, last); },
            CharsetForKind(kind), sink, transform);
      },
      before_replace);
}

}  // namespace kelvaro
