/*
 * Loads a file whole into UTF-16 text, splits and joins that text by lines, and writes it back
 * encoded. Replacement goes through a work file that is complete and closed before the target is
 * touched, while appending writes to the target directly. No state is kept between calls, and file
 * failures come back as a Status.
 */
#include "core/text_file.h"

#include <algorithm>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/work_file.h"

namespace kelvaro {

Status ReadAllText(FileSystem* fs, const std::string& path, TextEncodingKind kind,
                   std::u16string* text, std::u16string* odd_tail) {
  return ReadAllText(fs, path, CharsetForKind(kind), text, odd_tail);
}

Status ReadAllText(FileSystem* fs, const std::string& path, Charset charset, std::u16string* text,
                   std::u16string* odd_tail) {
  // Both outputs are cleared before the read, so a failed read leaves them empty rather than
  // stale.
  text->clear();
  if (odd_tail) odd_tail->clear();
  std::string bytes;
  Status s = ReadFileToString(fs, path, &bytes);
  if (!s.ok()) return s;
  std::string_view view(bytes);
  std::string_view mark = CharsetMark(charset);
  if (!mark.empty() && view.starts_with(mark)) view.remove_prefix(mark.size());
  const bool wide = charset == Charset::Unicode || charset == Charset::UnicodeBigEndian;
  // The marks of the wide charsets are whole units, so the view's length has
  // the file's parity.
  if (wide && view.size() % 2 != 0) {
    // Taken before the suffix is cut. With Unicode, FF FE 41 00 42 leaves three bytes after the
    // mark: 42 goes to the tail and 41 00 decodes to "A".
    if (odd_tail) *odd_tail = DecodeBytes(charset, view.substr(view.size() - 1));
    view.remove_suffix(1);
  }
  Decoder decoder(charset);
  text->reserve(wide ? view.size() / 2 + 1 : view.size());
  decoder.Decode(view, /*last=*/true, text);
  return Status::OK();
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  ForEachSplitLine(text, [&lines](std::u16string_view line) { lines.emplace_back(line); });
  return lines;
}

std::u16string JoinLines(const std::vector<std::u16string>& lines, std::size_t size_hint) {
  std::u16string buffer(size_hint, u' ');
  std::size_t position = 0;
  auto put = [&](std::u16string_view piece) {
    if (position < size_hint) {
      std::size_t n = std::min(piece.size(), size_hint - position);
      std::copy_n(piece.data(), n, buffer.data() + position);
    }
    // Advances even when the piece was cut or dropped, so position ends as the full joined length
    // plus one CR LF. Lines "ab" and "c" give 7, hence 5 characters if the hint allows.
    position += piece.size();
  };
  for (const std::u16string& line : lines) {
    put(line);
    put(u"\r\n");
  }
  if (position < 2) return std::u16string();
  // The last piece's CR LF goes; beyond the hint the pieces were dropped, and
  // what the hint left unfilled is not text of the lines.
  buffer.resize(std::min(position - 2, size_hint));
  return buffer;
}

std::string EncodeForKind(TextEncodingKind kind, std::u16string_view text) {
  Charset charset = CharsetForKind(kind);
  std::string bytes;
  // Utf8 shares its charset with Utf8Bom, so only the kind can tell that the mark must be left
  // out.
  if (kind != TextEncodingKind::Utf8) bytes.assign(CharsetMark(charset));
  EncodeText(charset, text, &bytes);
  return bytes;
}

Status ReplaceFileBytes(FileSystem* fs, const std::string& path, std::string_view bytes,
                        const std::function<void()>& before_replace) {
  std::unique_ptr<WorkFile> work;
  Status s = WorkFile::Create(fs, &work);
  if (!s.ok()) return s;
  {
    std::unique_ptr<WritableFile> writer = work->TakeWriter();
    s = writer->Append(bytes);
    // Close runs even after a failed append, but the append's error is the one reported.
    Status closed = writer->Close();
    if (s.ok()) s = closed;
  }
  if (!s.ok()) return s;
  if (before_replace) before_replace();
  return work->ReplaceTarget(path);
}

Status ReplaceFileText(FileSystem* fs, const std::string& path, std::u16string_view text,
                       TextEncodingKind kind, const std::function<void()>& before_replace) {
  // The encoded temporary lives until the call returns, so the view passed on stays valid
  // throughout.
  return ReplaceFileBytes(fs, path, EncodeForKind(kind, text), before_replace);
}

Status AppendBytesToFile(FileSystem* fs, const std::string& path, std::string_view bytes) {
  std::unique_ptr<WritableFile> file;
  Status s = fs->NewWritableFile(path, OpenForWrite::kAppend, &file);
  if (!s.ok()) return s;
  s = file->Append(bytes);
  Status closed = file->Close();
  return s.ok() ? closed : s;
}

}  // namespace kelvaro
