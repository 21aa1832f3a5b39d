// Line streams over any file, in every form.
//
// Input: an options byte, a count byte, that many piece sizes (see
// PieceSizes; here a piece is what one read of the file returns), then the
// file's bytes.
//   options bits 0-1  the form: 0 code page 936, 1 UTF-16LE, 2 UTF-16BE, 3 UTF-8
//   options bit 2     the file is an LF file written back with LF: a CR
//                     before an LF is the line's text, and lines end in LF
//
// Properties: the lines are those a plain reading of the terminators rules
// finds (CR LF or LF ends a line, the CR going with the LF unless it is text,
// a mark at the start is skipped, no empty line after a final terminator, LF
// only as a whole unit in the wide forms, whose odd last byte is in no line
// but the reader's odd byte);
// reads that return the file in pieces give the same lines as one read, by
// ReadLine and by ReadLineBytes alike, and consume the whole file; writing
// the lines back as text or as their bytes, then the odd byte, gives the
// same file, which reads back as the same lines and odd byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/charset.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "fuzz_support.h"

namespace kelvaro::fuzz {
namespace {

constexpr LineForm kForms[] = {LineForm::kAnsi, LineForm::kUnicode, LineForm::kUnicodeBigEndian,
                               LineForm::kUtf8};

class StringFile : public WritableFile {
 public:
  explicit StringFile(std::string* bytes) : bytes_(bytes) {}
  Status Append(std::string_view data) override {
    bytes_->append(data);
    return Status::OK();
  }
  Status Close() override { return Status::OK(); }

 private:
  std::string* bytes_;
};

// The terminators rules, read plainly: the bytes of each line.
std::vector<std::string_view> PlainLines(LineForm form, bool cr_is_text, std::string_view file,
                                         std::string_view* odd) {
  if (file.starts_with(CharsetMark(CharsetForForm(form)))) {
    file.remove_prefix(CharsetMark(CharsetForForm(form)).size());
  }
  *odd = {};
  const bool wide = form == LineForm::kUnicode || form == LineForm::kUnicodeBigEndian;
  if (wide && file.size() % 2 == 1) {
    *odd = file.substr(file.size() - 1);
    file.remove_suffix(1);
  }
  const std::string_view lf = form == LineForm::kUnicode            ? std::string_view("\n\0", 2)
                              : form == LineForm::kUnicodeBigEndian ? std::string_view("\0\n", 2)
                                                                    : std::string_view("\n");
  const std::string_view cr = form == LineForm::kUnicode            ? std::string_view("\r\0", 2)
                              : form == LineForm::kUnicodeBigEndian ? std::string_view("\0\r", 2)
                                                                    : std::string_view("\r");
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at + lf.size() <= file.size(); at += lf.size()) {
    if (file.substr(at, lf.size()) != lf) continue;
    std::string_view line = file.substr(start, at - start);
    if (!cr_is_text && line.ends_with(cr)) line.remove_suffix(cr.size());
    lines.push_back(line);
    start = at + lf.size();
  }
  if (start < file.size()) lines.push_back(file.substr(start));
  return lines;
}

std::unique_ptr<LineReader> Reader(LineForm form, LineEnds ends, std::string_view file,
                                   std::string_view sizes, bool whole) {
  return std::make_unique<LineReader>(std::make_unique<PieceFile>(file, PieceSizes(sizes), whole),
                                      "/fuzz/lines.txt", form, kIoBufferSize, ends);
}

bool SameLines(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!Same(a[i], b[i])) return false;
  }
  return true;
}

std::vector<std::u16string> ReadLines(LineReader* reader) {
  std::vector<std::u16string> lines;
  std::u16string line;
  while (!reader->AtEnd()) {
    FUZZ_CHECK(reader->ReadLine(&line));
    lines.push_back(line);
  }
  FUZZ_CHECK(!reader->ReadLine(&line));
  return lines;
}

std::vector<std::string> ReadLineBytes(LineReader* reader) {
  std::vector<std::string> lines;
  std::string_view bytes;
  while (reader->ReadLineBytes(&bytes)) lines.emplace_back(bytes);
  return lines;
}

// The file a writer makes of `lines`, given as text or as bytes.
template <typename Line, typename Write>
std::string WriteLines(LineForm form, LineEnd end, const std::vector<Line>& lines,
                       std::string_view odd, Write write) {
  std::string bytes;
  {
    LineWriter writer(std::make_unique<StringFile>(&bytes), "/fuzz/out.txt", form, end);
    for (const Line& line : lines) FUZZ_CHECK(write(writer, line).ok());
    FUZZ_CHECK(writer.WriteBytes(odd).ok());
    FUZZ_CHECK(writer.Close().ok());
  }
  return bytes;
}

}  // namespace
}  // namespace kelvaro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro;
  using namespace kelvaro::fuzz;
  FuzzInput input(data, size);
  const std::uint8_t options = input.Byte();
  const LineForm form = kForms[options & 3];
  const LineEnds ends = (options & 4) != 0 ? LineEnds{LineEnd::kLf, LineEnd::kLf} : LineEnds{};
  const std::string_view sizes = input.Bytes(input.Byte() % 16);
  const std::string_view file = input.Rest();
  const Charset charset = CharsetForForm(form);

  std::vector<std::string> plain;
  std::string_view odd;
  for (std::string_view line : PlainLines(form, ends.cr_is_text(), file, &odd))
    plain.emplace_back(line);
  std::vector<std::u16string> expected;
  for (std::string_view line : plain) expected.push_back(DecodeBytes(charset, line));

  auto whole = Reader(form, ends, file, sizes, /*whole=*/true);
  FUZZ_CHECK(SameLines(ReadLines(whole.get()), expected));
  FUZZ_CHECK(whole->status().ok());
  FUZZ_CHECK(whole->bytes_read() == file.size());
  FUZZ_CHECK(whole->odd_byte() == odd);

  auto pieces = Reader(form, ends, file, sizes, /*whole=*/false);
  FUZZ_CHECK(SameLines(ReadLines(pieces.get()), expected));
  FUZZ_CHECK(pieces->bytes_read() == file.size());

  auto byte_pieces = Reader(form, ends, file, sizes, /*whole=*/false);
  const std::vector<std::string> bytes = ReadLineBytes(byte_pieces.get());
  FUZZ_CHECK(bytes == plain);
  FUZZ_CHECK(byte_pieces->status().ok());
  FUZZ_CHECK(byte_pieces->bytes_read() == file.size());
  FUZZ_CHECK(byte_pieces->odd_byte() == odd);

  // Rewritten as a rewrite does: the lines, then the odd byte last.
  std::string rewritten(CharsetMark(charset));
  const std::string terminator = EncodeToBytes(charset, LineEndText(ends.written));
  for (std::string_view line : plain) rewritten.append(line).append(terminator);
  rewritten.append(odd);
  FUZZ_CHECK(
      WriteLines(form, ends.written, expected, odd, [](LineWriter& w, const std::u16string& line) {
        return w.WriteLine(line);
      }) == rewritten);
  FUZZ_CHECK(WriteLines(form, ends.written, bytes, odd, [](LineWriter& w, const std::string& line) {
               return w.WriteLineBytes(line);
             }) == rewritten);

  // What was written reads back as the same lines and the same odd byte:
  // every unit before it stayed whole.
  auto again = Reader(form, ends, rewritten, sizes, /*whole=*/false);
  FUZZ_CHECK(SameLines(ReadLines(again.get()), expected));
  FUZZ_CHECK(again->odd_byte() == odd);
  return 0;
}
