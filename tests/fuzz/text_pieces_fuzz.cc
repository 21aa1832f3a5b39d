// The whole-text reader over any file, in every charset and way of cutting.
//
// Input: an options byte, a sizes byte, that many piece sizes (see
// PieceSizes; here a piece is what one read of the file returns), then the
// file's bytes.
//   options bits 0-1  the charset: 0 code page 936, 1 UTF-16LE, 2 UTF-16BE,
//                     3 UTF-8
//   options bits 2-3  the line ends: 0 and 3 a CR LF file, 1 an LF file
//                     kept with LF, 2 an LF file written with CR LF
//   options bits 4-7  the reader's block (1 to 16 bytes); its part size is
//                     the same number, or the usual one when that is 16
//
// Properties: the pieces are those a plain reading of the file's bytes finds
// (a mark at the start skipped; cut at CR LF units in a CR LF file, at every
// LF unit in an LF file, the CR before it dropped when written with CR LF;
// whole units only in UTF-16, whose odd last byte is in no piece but the
// reader's odd byte; no piece after a final line end, which the reader
// tells instead); NextBytes, Next and NextPart agree, whatever the reads
// return at a time, and NextPart's parts join to the pieces, each before a
// piece's last being neither empty nor longer than a part (two bytes at least).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/charset.h"
#include "core/codec.h"
#include "core/line_end.h"
#include "core/line_parts.h"
#include "core/text_pieces.h"
#include "fuzz_support.h"

namespace kelvaro::fuzz {
namespace {

constexpr Charset kCharsets[] = {Charset::Gb2312, Charset::Unicode, Charset::UnicodeBigEndian,
                                 Charset::Utf8};
constexpr LineEnds kEnds[] = {
    {LineEnd::kCrLf, LineEnd::kCrLf},
    {LineEnd::kLf, LineEnd::kLf},
    {LineEnd::kLf, LineEnd::kCrLf},
    {LineEnd::kCrLf, LineEnd::kCrLf},
};

struct Plain {
  std::vector<std::string_view> pieces;
  bool ended = false;
  std::string_view odd;
};

// The cutting rules, read plainly on the bytes.
Plain PlainPieces(Charset charset, LineEnds ends, std::string_view file) {
  Plain plain;
  if (file.starts_with(CharsetMark(charset))) file.remove_prefix(CharsetMark(charset).size());
  const bool wide = charset == Charset::Unicode || charset == Charset::UnicodeBigEndian;
  if (wide && file.size() % 2 == 1) {
    plain.odd = file.substr(file.size() - 1);
    file.remove_suffix(1);
  }
  const std::size_t unit = wide ? 2 : 1;
  const std::string_view lf = charset == Charset::Unicode            ? std::string_view("\n\0", 2)
                              : charset == Charset::UnicodeBigEndian ? std::string_view("\0\n", 2)
                                                                     : std::string_view("\n");
  const std::string_view cr = charset == Charset::Unicode            ? std::string_view("\r\0", 2)
                              : charset == Charset::UnicodeBigEndian ? std::string_view("\0\r", 2)
                                                                     : std::string_view("\r");
  std::size_t start = 0;
  bool cut = false;
  for (std::size_t at = 0; at + unit <= file.size(); at += unit) {
    if (file.substr(at, unit) != lf) continue;
    std::string_view piece = file.substr(start, at - start);
    const bool after_cr = piece.ends_with(cr);
    if (!ends.lf_ends_line() && !after_cr) continue;
    if (!ends.cr_is_text() && after_cr) piece.remove_suffix(unit);
    plain.pieces.push_back(piece);
    start = at + unit;
    cut = true;
  }
  if (start < file.size()) {
    plain.pieces.push_back(file.substr(start));
  } else {
    plain.ended = cut;
  }
  return plain;
}

std::unique_ptr<PieceReader> Reader(Charset charset, LineEnds ends, std::string_view file,
                                    std::string_view sizes, std::size_t block) {
  return std::make_unique<PieceReader>(std::make_unique<PieceFile>(file, PieceSizes(sizes), false),
                                       "/fuzz/pieces.txt", charset, block, ends);
}

}  // namespace
}  // namespace kelvaro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro;
  using namespace kelvaro::fuzz;
  FuzzInput input(data, size);
  const std::uint8_t options = input.Byte();
  const Charset charset = kCharsets[options & 3];
  const LineEnds ends = kEnds[(options >> 2) & 3];
  const std::size_t block = (options >> 4) + 1;
  const std::string_view sizes = input.Bytes(input.Byte() % 16);
  const std::string_view file = input.Rest();
  const Plain plain = PlainPieces(charset, ends, file);

  auto by_bytes = Reader(charset, ends, file, sizes, block);
  std::vector<std::string> copies;
  std::string_view bytes;
  while (by_bytes->NextBytes(&bytes)) copies.emplace_back(bytes);
  FUZZ_CHECK(by_bytes->status().ok());
  FUZZ_CHECK(copies.size() == plain.pieces.size());
  for (std::size_t i = 0; i < copies.size(); ++i) FUZZ_CHECK(copies[i] == plain.pieces[i]);
  FUZZ_CHECK(by_bytes->ended_with_line_end() == plain.ended);
  FUZZ_CHECK(by_bytes->odd_byte() == plain.odd);
  FUZZ_CHECK(by_bytes->bytes_read() == file.size());

  auto by_text = Reader(charset, ends, file, sizes, block);
  std::u16string text;
  std::size_t n = 0;
  while (by_text->Next(&text)) {
    FUZZ_CHECK(n < plain.pieces.size());
    FUZZ_CHECK(Same(text, DecodeBytes(charset, plain.pieces[n])));
    ++n;
  }
  FUZZ_CHECK(n == plain.pieces.size());
  FUZZ_CHECK(by_text->ended_with_line_end() == plain.ended);

  SetLinePartSizeForTesting(block == 16 ? 0 : block);
  auto by_parts = Reader(charset, ends, file, sizes, block);
  std::string piece;
  bool last = false;
  n = 0;
  while (by_parts->NextPart(&bytes, &last)) {
    FUZZ_CHECK(last || !bytes.empty());
    FUZZ_CHECK(last || bytes.size() <= std::max<std::size_t>(LinePartSize(), 2));
    piece.append(bytes);
    if (!last) continue;
    FUZZ_CHECK(n < plain.pieces.size());
    FUZZ_CHECK(piece == plain.pieces[n]);
    piece.clear();
    ++n;
  }
  SetLinePartSizeForTesting(0);
  FUZZ_CHECK(by_parts->status().ok());
  FUZZ_CHECK(piece.empty());
  FUZZ_CHECK(n == plain.pieces.size());
  FUZZ_CHECK(by_parts->ended_with_line_end() == plain.ended);
  FUZZ_CHECK(by_parts->odd_byte() == plain.odd);
  return 0;
}
