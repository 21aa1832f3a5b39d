// File splitting: every listed file cut into consecutive pieces of P lines,
// or into a number of pieces, each written as a new file into the output
// folder, with the first H lines (the header) repeated at the start of every
// piece. The sources are only read.
//
// Ansi files are split line by line (SplitAnsiFile: every written line ends
// with the source's line end). All other files are cut as byte ranges after
// every LF, without decoding (SplitByteRanges: each piece holds the source's
// bytes unchanged, so only a piece that starts the file or repeats a UTF-16
// header starts with a mark, and only the last piece can lack a final line
// end, where the source lacks one). Where the user asked for CR LF
// everywhere, an LF file's pieces get CR LF on both paths.
//
// Each piece is written complete and only then put in place under its name:
// a new piece whose name is known before its first byte is written once,
// where it goes, under no name until it is whole (core/new_output.h); any
// other goes through a work file. Files are read in blocks and lines in parts, so neither a
// whole file nor a whole line is ever held: a rule-1 name needs only the
// start of a line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/charset.h"
#include "core/codec.h"
#include "core/crlf_bytes.h"
#include "core/file_system.h"
#include "core/line_end.h"
#include "core/line_stream.h"
#include "core/path_helpers.h"
#include "core/same_file.h"
#include "core/status.h"
#include "core/stream_block.h"
#include "core/text_encoding.h"
#include "core/new_output.h"
#include "core/work_file.h"
#include "operations/control_declarations.h"
#include "operations/file_checks.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/settings_values.h"
#include "operations/text_paths.h"
#include "operations/trim_spaces.h"

namespace kelvaro {
namespace {

constexpr std::u16string_view kNoLineCountMessage = u"请输入以多少行作为一个拆分单元？";
constexpr std::u16string_view kNoPieceCountMessage = u"请输入每个文件拆分为多少份？";
constexpr std::u16string_view kNoFolderMessage = u"请选择分拆后新文件输出目录？";
constexpr std::u16string_view kNoNameLengthMessage =
    u"请输入提取新文件首行的前多少个字符作为文件名？";
constexpr std::u16string_view kNameTooLongMessage =
    u"分割后新文件名的长度超出Windows系统文件名长度限制！";
constexpr std::u16string_view kEnterAgainMessage = u"请重新输入！";

// The longest name length plus folder length that rule 1 accepts.
constexpr std::int64_t kMaxNameAndFolderLength = 250;
// The byte path names a rule-1 piece from this many characters of its text;
// kNameTextBytes always hold that many, whatever the charset.
constexpr std::size_t kNameTextUnits = 1024;
constexpr std::size_t kNameTextBytes = 4096;

enum class SplitNamingMode {
  SourceNameNumber = 0,     // base name, "-", piece number within the source
  FirstLineText = 1,        // up to N characters of the piece's text
  RunningNumber = 2,        // running number of the run
  PaddedRunningNumber = 3,  // running number with zeros up to D digits
};

// What the checks accepted; per file the boxes are read again and a value
// that has become unusable since falls back to these.
struct SplitSettings {
  bool by_piece_count = false;
  std::int32_t lines = 0;        // mode 0
  std::int32_t piece_count = 0;  // mode 1
  std::int32_t header_lines = 0;
  std::u16string folder;  // ends with "/"
};

struct Naming {
  SplitNamingMode mode = SplitNamingMode::SourceNameNumber;
  std::int32_t n = 0;  // FirstLineText
  int d = 0;           // PaddedRunningNumber
  std::int64_t running = 1;
};

struct Source {
  std::string path;
  TextEncodingKind kind = TextEncodingKind::None;
  LineEnds ends;       // found only where the pieces' bytes depend on it
  std::string folder;  // where its pieces go, with a final "/"
  std::int64_t pieces = 0;
};

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A text made into a name: "*" removed, spaces trimmed, the characters no
// name may hold removed, cut to its first n characters (never inside a
// surrogate pair). NUL is removed too: the kernel would end the name there.
//
// The text may come in pieces, and once full() no more of it can change the
// name, so a name is taken from the start of a line of any length.
class CleanNameBuilder {
 public:
  explicit CleanNameBuilder(std::int32_t n) : n_(static_cast<std::size_t>(std::max(n, 0))) {}

  void Add(std::u16string_view text) {
    constexpr std::u16string_view kRemoved = u"?\\/\t:\"|<>\r\n";
    for (char16_t c : text) {
      if (full()) return;
      if (c == u'*') continue;
      // Spaces count only once something follows them: the trim at the end.
      if (c == u' ') {
        if (begun_) ++spaces_;
        continue;
      }
      begun_ = true;
      if (spaces_ > 0) {
        name_.append(std::min(spaces_, n_ + 1 - name_.size()), u' ');
        spaces_ = 0;
        if (full()) return;
      }
      if (c != u'\0' && kRemoved.find(c) == std::u16string_view::npos) name_ += c;
    }
  }
  // One character beyond the cut tells whether the cut splits a pair.
  bool full() const { return name_.size() > n_; }

  std::u16string Finish() const {
    std::size_t keep = std::min(name_.size(), n_);
    if (keep > 0 && keep < name_.size() && IsHighSurrogate(name_[keep - 1]) &&
        IsLowSurrogate(name_[keep])) {
      --keep;
    }
    return name_.substr(0, keep);
  }

 private:
  std::size_t n_;
  std::u16string name_;
  bool begun_ = false;      // a character other than a space or "*" was seen
  std::size_t spaces_ = 0;  // spaces seen since the last other character
};

std::u16string CleanFileNameText(std::u16string_view text, std::int32_t n) {
  CleanNameBuilder name(n);
  name.Add(text);
  return name.Finish();
}

// From the last dot of the last component, or nothing: a dot in a folder
// name is no extension.
std::string PieceExtension(std::string_view path) {
  const std::size_t slash = path.rfind(kPathSeparator);
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < start) return {};
  return std::string(path.substr(dot));
}

// The name of the source's next piece. `cleaned` is the name rule 1 takes
// from the piece's text (CleanFileNameText), `extension` what follows it.
std::string NextPieceName(Naming* naming, Source* source, std::u16string_view cleaned,
                          std::string_view extension) {
  ++source->pieces;
  switch (naming->mode) {
    case SplitNamingMode::FirstLineText: {
      const std::string name = TextToUtf8(cleaned) + std::string(extension);
      // "." or ".." would name a folder, not a new file.
      if (!cleaned.empty() && name != "." && name != "..") return source->folder + name;
      break;
    }
    case SplitNamingMode::RunningNumber:
      return source->folder + std::to_string(naming->running++) + PieceExtension(source->path);
    case SplitNamingMode::PaddedRunningNumber: {
      std::string number = std::to_string(naming->running++);
      if (number.size() < static_cast<std::size_t>(naming->d)) {
        number.insert(0, static_cast<std::size_t>(naming->d) - number.size(), '0');
      }
      return source->folder + number + PieceExtension(source->path);
    }
    case SplitNamingMode::SourceNameNumber:
      break;
  }
  return source->folder + BaseNamePart(source->path) + "-" + std::to_string(source->pieces) +
         PieceExtension(source->path);
}

// The smallest whole number not below count / pieces, the quotient kept in
// single precision (so beyond 2^24 it is rounded before the ceiling is
// taken). At least 1, so that a cut every P lines is defined.
std::int64_t LinesPerPiece(std::int64_t count, std::int32_t pieces) {
  const float quotient =
      static_cast<float>(static_cast<double>(count) / static_cast<double>(pieces));
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(quotient)));
}

// A piece that could not be written, told as a failure of its source that
// names the piece. A failure to read the source is the source's own.
Status PieceFailure(const Status& status, const std::string& piece, const std::string& source) {
  if (status.path() == source) return status;
  std::string what = "未能写出拆分文件“" + piece + "”：" + status.what();
  if (!status.path().empty() && status.path() != piece) what += "（" + status.path() + "）";
  Status failure = Status::IOError(what, source);
  if (!status.kept_path().empty()) failure.WithKeptPath(status.kept_path());
  return failure;
}

// Appends `bytes` to `out`, through `crlf` when it is given.
Status AppendBytes(std::string_view bytes, CrLfBytes* crlf, std::string* widened,
                   WritableFile* out) {
  if (crlf == nullptr) return out->Append(bytes);
  widened->clear();
  crlf->Append(bytes, widened);
  return out->Append(*widened);
}

// Appends the whole file at `path` to `out`, through `crlf` when it is given.
Status AppendFile(FileSystem* fs, const std::string& path, AlignedBuffer* buffer, WritableFile* out,
                  CrLfBytes* crlf = nullptr) {
  std::unique_ptr<SequentialFile> file;
  Status s = fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  std::string widened;
  for (;;) {
    std::size_t got = 0;
    s = ReadFull(file.get(), buffer->size(), buffer->data(), &got);
    if (!s.ok() || got == 0) return s;
    s = AppendBytes(std::string_view(buffer->data(), got), crlf, &widened, out);
    if (!s.ok()) return s;
  }
}

// How the source at `path` is cut and its pieces ended: by its own line end,
// or with CR LF where the user asked for it everywhere. A file that is no
// text (empty or binary) is a CR LF file, and so is one that cannot be read
// now (splitting it fails and names it).
LineEnds SourceLineEnds(RunContext& run, const std::string& path, TextEncodingKind kind) {
  LineEnd end = LineEnd::kCrLf;
  if (kind != TextEncodingKind::None &&
      !DetectLineEnd(run.fs, path, CharsetOnPath(TextPath::kLines, kind), &end).ok()) {
    end = LineEnd::kCrLf;
  }
  return LineEndsForRun(run.host, end);
}

// A piece's name and the source it is cut from.
struct PieceName {
  std::string name;
  std::string source;
};

// What one run of the operation keeps from file to file.
class Splitter {
 public:
  // With `names_only`, the splitter only names the pieces: each is written
  // into its work file as the run would write it, then dropped, and its name
  // added to *names_only; no folder is made and nothing is put in place.
  Splitter(RunContext& run, const SplitSettings& settings, const Naming& naming,
           std::vector<PieceName>* names_only = nullptr)
      : run_(run),
        settings_(settings),
        naming_(naming),
        copy_buffer_(kIoBufferSize),
        names_only_(names_only) {}

  Status SplitFile(const std::string& path);

 private:
  // A piece being written, the header first.
  struct Piece {
    std::unique_ptr<NewOutput> output;
    std::unique_ptr<WritableFile> file;
  };

  Status CreateFolders(const std::string& folder);
  // `name`: the piece's, when it is known before its first byte.
  Status StartPiece(const WorkFile* header, const std::string& name, Piece* piece);
  Status FinishPiece(Piece* piece, const std::string& name, const Source& source);

  Status SplitAnsiFile(Source* source, std::int64_t lines_per_piece, std::int32_t header_lines);
  Status SplitByteRanges(Source* source, std::int32_t header_lines);
  Status CopyWholeFile(Source* source, std::string_view head, CrLfBytes* crlf);
  // P: the txtLines box, or the source's lines after the header shared out
  // over the pieces of txtSplitFilesCount.
  Status LinesPerPieceOf(const Source& source, std::int32_t header_lines,
                         std::int64_t* lines_per_piece);
  // The lines of the file as the line streams of its kind cut them: one per
  // line end, and a last one without. The empty text after a final line end
  // is no line.
  Status CountLines(const std::string& path, TextEncodingKind kind, std::int64_t* lines);
  // Rule 1's name from the first bytes of a piece (or of the file).
  std::u16string NameText(TextEncodingKind kind, std::string_view bytes, bool skip_mark) const;

  // A box read again for this file; the checked value when it no longer holds
  // a usable count.
  std::int32_t Reread(std::string_view control, std::int32_t checked, std::int32_t least) const {
    const std::u16string text = run_.settings.Text(control);
    if (TrimSpaces(text).empty()) return least == 0 ? 0 : checked;
    const std::optional<std::int32_t> value = ToInt32(text);
    return value && *value >= least ? *value : checked;
  }

  RunContext& run_;
  const SplitSettings& settings_;
  Naming naming_;
  AlignedBuffer copy_buffer_;
  // The pieces this run put where nothing was before: only those may be
  // removed when they could not be written completely.
  std::set<std::string> created_;
  std::vector<PieceName>* names_only_;
};

Status Splitter::CreateFolders(const std::string& folder) {
  if (names_only_ != nullptr || run_.fs->FolderExists(folder)) return Status::OK();
  for (std::size_t slash = folder.find(kPathSeparator, 1); slash != std::string::npos;
       slash = folder.find(kPathSeparator, slash + 1)) {
    const std::string component = folder.substr(0, slash);
    if (!run_.fs->FolderExists(component)) {
      Status s = run_.fs->CreateFolder(component);
      if (!s.ok()) return s;
    }
  }
  return Status::OK();
}

Status Splitter::StartPiece(const WorkFile* header, const std::string& name, Piece* piece) {
  // A piece only named, never put in place, and a name that leads to
  // something other than a file, go through a work file, as does one that
  // exists (NewOutput).
  const bool in_place =
      names_only_ == nullptr && !name.empty() && !IsOtherThanRegularFile(run_.fs, name);
  Status s = NewOutput::Create(run_.fs, in_place ? name : std::string(), &piece->output);
  if (!s.ok()) return s;
  piece->file = piece->output->TakeWriter();
  if (header == nullptr) return Status::OK();
  return AppendFile(run_.fs, header->path(), &copy_buffer_, piece->file.get());
}

Status Splitter::FinishPiece(Piece* piece, const std::string& name, const Source& source) {
  Status s = piece->file ? piece->file->Close() : Status::OK();
  piece->file.reset();
  if (!s.ok()) return PieceFailure(s, name, source.path);
  if (names_only_ != nullptr) {
    piece->output.reset();
    names_only_->push_back({name, source.path});
    return Status::OK();
  }
  // The source is still being read: written over, its remaining lines would
  // be lost.
  if (IsSameFile(name, source.path)) {
    return Status::IOError("写入失败：分割出的文件会覆盖正在分割的文件", name);
  }
  // Looked at before anything opens it: opening a FIFO to write into it
  // would wait for a reader.
  if (IsOtherThanRegularFile(run_.fs, name)) {
    return PieceFailure(Status::IOError("不是普通文件", name), name, source.path);
  }
  const bool made_by_this_run = created_.contains(name) || !run_.fs->FileExists(name);
  std::unique_ptr<NewOutput> output = std::move(piece->output);
  s = output->Finish(name);
  if (s.ok()) {
    if (made_by_this_run) created_.insert(name);
    return s;
  }
  // Whatever is at the name now was put there by someone else.
  if (!made_by_this_run || output->in_place()) return PieceFailure(s, name, source.path);
  // A piece this run made that holds less than it should (a full disk
  // leaves it empty) goes, and so does the work file that holds it whole:
  // the source still holds every byte of it. A file that was there before
  // the run is left as it is.
  std::string what = s.what();
  if (run_.fs->FileExists(name)) {
    Status removed = run_.fs->DeleteFile(name);
    if (!removed.ok()) what += "；不完整的文件" + removed.what();
  }
  if (!s.kept_path().empty()) run_.fs->DeleteFile(s.kept_path());
  return PieceFailure(Status::IOError(what, s.path()), name, source.path);
}

Status Splitter::SplitFile(const std::string& path) {
  // A file that vanished since it was listed leaves no trace, not even its
  // subfolder.
  if (!run_.fs->FileExists(path)) return Status::OK();
  Source source;
  source.path = path;

  std::u16string folder = run_.settings.Text("txtSplitOutDir");
  if (TrimSpaces(folder).empty()) folder = settings_.folder;
  if (!folder.ends_with(u'/')) folder += u'/';
  source.folder = TextToUtf8(folder);
  if (run_.settings.Checked("ChkSplitOutSubFolder")) {
    source.folder += BaseNamePart(path);
    source.folder += kPathSeparator;
  }
  Status s = CreateFolders(source.folder);
  if (!s.ok()) return s;

  const std::int32_t header_lines = Reread("txtHeadLines", settings_.header_lines, 0);
  source.kind = DetectRewritableEncoding(path, run_.fs);
  // Byte ranges are copied as they are unless CR LF is asked for everywhere:
  // only then is the search for the first line end worth making there.
  if (source.kind == TextEncodingKind::Ansi || run_.host.CrLfEverywhere()) {
    source.ends = SourceLineEnds(run_, path, source.kind);
  }
  if (source.kind != TextEncodingKind::Ansi) return SplitByteRanges(&source, header_lines);

  std::int64_t lines_per_piece = 0;
  s = LinesPerPieceOf(source, header_lines, &lines_per_piece);
  if (!s.ok()) return s;
  return SplitAnsiFile(&source, lines_per_piece, header_lines);
}

Status Splitter::LinesPerPieceOf(const Source& source, std::int32_t header_lines,
                                 std::int64_t* lines_per_piece) {
  if (!settings_.by_piece_count) {
    *lines_per_piece = Reread("txtLines", settings_.lines, 1);
    return Status::OK();
  }
  std::int64_t lines = 0;
  Status s = CountLines(source.path, source.kind, &lines);
  if (!s.ok()) return s;
  *lines_per_piece =
      LinesPerPiece(lines - header_lines, Reread("txtSplitFilesCount", settings_.piece_count, 1));
  return Status::OK();
}

// The line path on the lines' bytes (see core/line_stream.h), taken in parts
// so that a line of any length passes through a block. A rule-1 name needs
// only the start of the piece's first line, so the piece is named once that
// start is known, at the latest when the line ends.
Status Splitter::SplitAnsiFile(Source* source, std::int64_t lines_per_piece,
                               std::int32_t header_lines) {
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(run_.fs, source->path, LineForm::kAnsi, &reader, StreamBlockBytes(),
                              source->ends);
  if (!s.ok()) return s;
  std::string_view part;
  bool line_ends = false;

  std::unique_ptr<WorkFile> header;
  if (header_lines > 0) {
    s = WorkFile::Create(run_.fs, &header);
    if (!s.ok()) return s;
    LineWriter writer(header->TakeWriter(), header->path(), LineForm::kAnsi, source->ends.written);
    for (std::int32_t i = 0;
         i < header_lines && s.ok() && reader->ReadLinePart(&part, &line_ends);) {
      s = line_ends ? writer.WriteLineBytes(part) : writer.WriteBytes(part);
      if (line_ends) ++i;
    }
    Status closed = writer.Close();
    if (s.ok()) s = reader->status();
    if (s.ok()) s = closed;
    if (!s.ok()) return s;
  }

  Piece piece;
  // Takes over the piece's file, after its header.
  std::unique_ptr<LineWriter> writer;
  std::string name;
  bool named = true;
  std::optional<CleanNameBuilder> name_text;
  Decoder decoder(Charset::Gb2312);
  std::u16string decoded;
  // Names the piece from the start of its first line: `part` of it, the line
  // ending after it when `last`.
  auto take_name_text = [&](std::string_view bytes, bool last) {
    if (named) return;
    if (name_text) {
      decoded.clear();
      decoder.Decode(bytes, last, &decoded);
      name_text->Add(decoded);
      if (!last && !name_text->full()) return;
    }
    name = NextPieceName(&naming_, source, name_text ? name_text->Finish() : std::u16string(),
                         PieceExtension(source->path));
    named = true;
  };
  // The name of a piece that failed before its name was known: the rest of
  // its first line's start is read for it.
  auto settle_name = [&]() {
    while (!named && reader->ReadLinePart(&part, &line_ends)) take_name_text(part, line_ends);
    take_name_text({}, true);
  };
  auto finish = [&]() -> Status {
    Status closed = writer->Close();
    if (!closed.ok()) return PieceFailure(closed, name, source->path);
    return FinishPiece(&piece, name, *source);
  };
  std::int64_t number = 0;  // of the data line being read
  bool line_begins = true;
  while (reader->ReadLinePart(&part, &line_ends)) {
    if (line_begins && number % lines_per_piece == 0) {
      if (writer) {
        s = finish();
        if (!s.ok()) return s;
      }
      named = false;
      name.clear();
      if (naming_.mode == SplitNamingMode::FirstLineText) {
        name_text.emplace(naming_.n);
        decoder = Decoder(Charset::Gb2312);
      } else {
        name_text.reset();
      }
      take_name_text({}, false);
      s = StartPiece(header.get(), named ? name : std::string(), &piece);
      if (!s.ok()) {
        take_name_text(part, line_ends);
        settle_name();
        return PieceFailure(s, name, source->path);
      }
      writer = std::make_unique<LineWriter>(std::move(piece.file), piece.output->path(),
                                            LineForm::kAnsi, source->ends.written);
    }
    take_name_text(part, line_ends);
    s = line_ends ? writer->WriteLineBytes(part) : writer->WriteBytes(part);
    if (!s.ok()) {
      if (!line_ends) settle_name();
      return PieceFailure(s, name, source->path);
    }
    line_begins = line_ends;
    if (line_ends) ++number;
  }
  if (!reader->status().ok()) return reader->status();
  return writer ? finish() : Status::OK();
}

std::u16string Splitter::NameText(TextEncodingKind kind, std::string_view bytes,
                                  bool skip_mark) const {
  const Charset charset = CharsetForKind(kind);
  if (skip_mark && bytes.starts_with(CharsetMark(charset))) {
    bytes.remove_prefix(CharsetMark(charset).size());
  }
  std::u16string text = DecodeBytes(charset, bytes);
  if (text.size() > kNameTextUnits) {
    std::size_t keep = kNameTextUnits;
    if (IsHighSurrogate(text[keep - 1]) && IsLowSurrogate(text[keep])) --keep;
    text.resize(keep);
  }
  return CleanFileNameText(text, naming_.n);
}

Status Splitter::CountLines(const std::string& path, TextEncodingKind kind, std::int64_t* lines) {
  *lines = 0;
  bool unterminated = false;
  std::unique_ptr<SequentialFile> file;
  Status s = run_.fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  // Blocks of an even size: a UTF-16 code unit never straddles two reads.
  AlignedBuffer buffer(StreamBlockBytes());
  // Lines end where the line streams of the kind end them.
  const LineForm form = LineFormForKind(kind);
  for (;;) {
    std::size_t got = 0;
    s = ReadFull(file.get(), buffer.size(), buffer.data(), &got);
    if (!s.ok()) return s;
    std::size_t at = 0;
    std::size_t last_end = 0;
    while ((at = FindLineEnd(form, buffer.data(), got, at)) != std::string::npos) {
      ++*lines;
      last_end = at;
    }
    if (got > 0) unterminated = last_end != got;
    if (got < buffer.size()) break;
  }
  if (unterminated) ++*lines;
  return Status::OK();
}

// The whole source as one piece: a file that is all header, or empty, or
// holds fewer line ends than one piece takes.
Status Splitter::CopyWholeFile(Source* source, std::string_view head, CrLfBytes* crlf) {
  const std::string name =
      NextPieceName(&naming_, source, NameText(source->kind, head, /*skip_mark=*/true), ".txt");
  Piece piece;
  Status s = StartPiece(nullptr, name, &piece);
  if (s.ok()) s = AppendFile(run_.fs, source->path, &copy_buffer_, piece.file.get(), crlf);
  if (!s.ok()) return PieceFailure(s, name, source->path);
  s = FinishPiece(&piece, name, *source);
  if (s.ok()) run_.host.ProcessEvents();
  return s;
}

Status Splitter::SplitByteRanges(Source* source, std::int32_t header_lines) {
  std::int64_t lines_per_piece = 0;
  Status s = LinesPerPieceOf(*source, header_lines, &lines_per_piece);
  if (!s.ok()) return s;

  std::unique_ptr<SequentialFile> file;
  s = run_.fs->NewSequentialFile(source->path, &file);
  if (!s.ok()) return s;

  // The header: the bytes up to the header_lines-th line end (the whole file
  // when it has fewer). A UTF-8 mark stays out of it, so no piece that
  // repeats the header starts with one; a UTF-16 mark stays in.
  std::unique_ptr<WorkFile> header;
  std::unique_ptr<WritableFile> header_file;
  if (header_lines > 0) {
    s = WorkFile::Create(run_.fs, &header);
    if (!s.ok()) return s;
    header_file = header->TakeWriter();
  }
  const std::size_t skipped_mark = source->kind == TextEncodingKind::Utf8Bom ? 3 : 0;
  std::int64_t header_ends = 0;
  bool in_header = header_lines > 0;

  const LineForm form = LineFormForKind(source->kind);
  // The bytes are copied as they are unless an LF file is to get CR LF; the
  // header and the pieces are the source's bytes in order, so one CrLfBytes
  // sees every CR before an LF.
  std::optional<CrLfBytes> crlf;
  if (source->ends.file == LineEnd::kLf && source->ends.written == LineEnd::kCrLf) {
    crlf.emplace(form);
  }
  CrLfBytes* const widen = crlf ? &*crlf : nullptr;
  std::string widened;
  // Blocks of an even size: a UTF-16 code unit never straddles two reads.
  AlignedBuffer buffer(StreamBlockBytes());
  std::string head;        // the file's first bytes
  std::string piece_head;  // the current piece's first data bytes
  Piece piece;
  bool cut = false;  // a piece boundary was found
  std::int64_t data_ends = 0;
  std::uint64_t offset = 0;  // of buffer[0] in the file

  // The current piece's name where none of its bytes decide it, taken as it
  // starts so that it is written where it goes; once for each piece, as
  // piece_name would take it.
  std::string known_name;
  // The names as they were before the first piece, for a file that turns
  // out to be one piece (CopyWholeFile names it).
  const Naming naming_before = naming_;
  const std::int64_t pieces_before = source->pieces;
  // Names the current piece, from what it holds so far.
  auto piece_name = [&]() -> std::string {
    if (!known_name.empty()) return std::exchange(known_name, std::string());
    const bool first_bytes_of_file = header_lines == 0;
    return naming_.mode == SplitNamingMode::FirstLineText
               ? NextPieceName(&naming_, source,
                               NameText(source->kind, piece_head, first_bytes_of_file), ".txt")
               : NextPieceName(&naming_, source, {}, {});
  };
  auto finish = [&]() -> Status {
    const std::string name = piece_name();
    piece_head.clear();
    Status result = FinishPiece(&piece, name, *source);
    if (result.ok()) run_.host.ProcessEvents();
    return result;
  };

  for (;;) {
    std::size_t got = 0;
    s = ReadFull(file.get(), buffer.size(), buffer.data(), &got);
    if (!s.ok()) return s;
    const char* data = buffer.data();
    if (head.size() < kNameTextBytes) {
      head.append(data, std::min(got, kNameTextBytes - head.size()));
    }
    std::size_t pos = 0;
    while (pos < got) {
      if (in_header) {
        const std::size_t end = FindLineEnd(form, data, got, pos);
        const std::size_t stop = end == std::string::npos ? got : end;
        std::size_t from = pos;
        if (offset + from < skipped_mark) {
          from = std::min<std::size_t>(stop, static_cast<std::size_t>(skipped_mark - offset));
        }
        s = AppendBytes(std::string_view(data + from, stop - from), widen, &widened,
                        header_file.get());
        if (!s.ok()) return s;
        pos = stop;
        if (end != std::string::npos && ++header_ends == header_lines) {
          in_header = false;
          s = header_file->Close();
          header_file.reset();
          if (!s.ok()) return s;
        }
        continue;
      }
      if (!piece.output) {
        if (naming_.mode != SplitNamingMode::FirstLineText) {
          known_name = NextPieceName(&naming_, source, {}, {});
        }
        s = StartPiece(header.get(), known_name, &piece);
        if (!s.ok()) return PieceFailure(s, piece_name(), source->path);
      }
      std::size_t stop = got;
      bool boundary = false;
      for (std::size_t at = pos; (at = FindLineEnd(form, data, got, at)) != std::string::npos;) {
        if (++data_ends % lines_per_piece == 0) {
          stop = at;
          boundary = true;
          break;
        }
      }
      const std::string_view bytes(data + pos, stop - pos);
      if (piece_head.size() < kNameTextBytes) {
        piece_head.append(bytes.substr(0, kNameTextBytes - piece_head.size()));
      }
      s = AppendBytes(bytes, widen, &widened, piece.file.get());
      if (!s.ok()) return PieceFailure(s, piece_name(), source->path);
      pos = stop;
      if (boundary) {
        cut = true;
        s = finish();
        if (!s.ok()) return s;
      }
    }
    offset += got;
    if (got < buffer.size()) break;
  }
  if (header_file) {
    s = header_file->Close();
    if (!s.ok()) return s;
  }

  if (!cut) {
    // Whatever was started is dropped unnamed, and so is its name.
    piece = Piece();
    naming_ = naming_before;
    source->pieces = pieces_before;
    if (crlf) *crlf = CrLfBytes(form);
    return CopyWholeFile(source, head, widen);
  }
  return piece.output ? finish() : Status::OK();
}

// The count in `control`, from 0 up: nothing, after the number box's message
// and focus, when its text is none.
std::optional<std::int32_t> ReadCount(RunContext& run, std::string_view control) {
  std::optional<std::int32_t> value = ReadInt32OrRefuse(run, control);
  if (value && *value < 0) {
    run.host.ShowMessage(kInvalidNumberMessage, MessageIcon::kInformation);
    run.host.SetFocus(control);
    return std::nullopt;
  }
  return value;
}

SplitNamingMode SelectedNamingMode(const OperationSettings& settings) {
  for (int i = 0; i < 4; ++i) {
    if (settings.Checked("OptNewName(" + std::to_string(i) + ")")) {
      return static_cast<SplitNamingMode>(i);
    }
  }
  return SplitNamingMode::SourceNameNumber;
}

// The checks, in their order; each refusal shows its own message. Numbers
// are converted here, so that one beyond 32 bits is refused before any file
// is touched.
std::optional<SplitSettings> CheckSettings(RunContext& run, Naming* naming) {
  OperationSettings& settings = run.settings;
  Host& host = run.host;
  SplitSettings checked;
  checked.by_piece_count = settings.Checked("OptSplitMode(1)");

  if (!checked.by_piece_count) {
    // A count of 0 would cut nowhere; it is refused like a missing one.
    auto refuse = [&] {
      host.ShowMessage(kNoLineCountMessage, MessageIcon::kInformation);
      host.SetFocus("txtLines");
      return std::nullopt;
    };
    if (TrimSpaces(settings.Text("txtLines")).empty()) return refuse();
    const std::optional<std::int32_t> lines = ReadCount(run, "txtLines");
    if (!lines) return std::nullopt;
    if (*lines == 0) return refuse();
    checked.lines = *lines;
  }

  const std::u16string piece_count(TrimSpaces(settings.Text("txtSplitFilesCount")));
  settings.SetText("txtSplitFilesCount", piece_count);
  if (checked.by_piece_count) {
    auto refuse = [&] {
      host.ShowMessage(kNoPieceCountMessage, MessageIcon::kInformation);
      host.SetFocus("txtSplitFilesCount");
      return std::nullopt;
    };
    if (piece_count.empty()) return refuse();
    const std::optional<std::int32_t> count = ReadCount(run, "txtSplitFilesCount");
    if (!count) return std::nullopt;
    if (*count == 0) return refuse();
    checked.piece_count = *count;
  }

  if (TrimSpaces(settings.Text("txtSplitOutDir")).empty()) {
    host.ShowMessage(kNoFolderMessage, MessageIcon::kQuestion);
    host.OpenPicker("CmdSplitOutDir");
    return std::nullopt;
  }
  checked.folder = settings.Text("txtSplitOutDir");
  if (!checked.folder.ends_with(u'/')) {
    checked.folder += u'/';
    settings.SetText("txtSplitOutDir", checked.folder);
  }

  naming->mode = SelectedNamingMode(settings);
  if (naming->mode == SplitNamingMode::FirstLineText) {
    if (settings.Text("txtNewName").empty()) {
      host.ShowMessage(kNoNameLengthMessage, MessageIcon::kInformation);
      return std::nullopt;
    }
    const std::optional<std::int32_t> n = ReadCount(run, "txtNewName");
    if (!n) return std::nullopt;
    if (*n + static_cast<std::int64_t>(checked.folder.size()) > kMaxNameAndFolderLength) {
      host.ShowMessage(kNameTooLongMessage, MessageIcon::kInformation);
      host.ShowMessage(kEnterAgainMessage, MessageIcon::kInformation);
      settings.SetText("txtNewName", u"");
      host.SetFocus("txtNewName");
      return std::nullopt;
    }
    naming->n = *n;
  }
  if (naming->mode == SplitNamingMode::PaddedRunningNumber) {
    // The list holds the digit counts 2 to 9.
    const int index = settings.SelectedIndex("CmbNewNameMaskLength");
    naming->d = index >= 0 && index <= 7 ? index + 2 : 0;
  }

  if (!TrimSpaces(settings.Text("txtHeadLines")).empty()) {
    const std::optional<std::int32_t> header_lines = ReadCount(run, "txtHeadLines");
    if (!header_lines) return std::nullopt;
    checked.header_lines = *header_lines;
  }
  return checked;
}

// The first folder on the way to `folder` (which ends with "/") where
// something other than a folder stands; empty when there is none.
std::string FirstNonFolderOnTheWay(FileSystem* fs, const std::string& folder) {
  for (std::size_t slash = folder.find(kPathSeparator, 1); slash != std::string::npos;
       slash = folder.find(kPathSeparator, slash + 1)) {
    const std::string component = folder.substr(0, slash);
    if (IsOtherThanFolder(fs, component)) return component;
  }
  return {};
}

// Before anything is written: the output folder, and with
// ChkSplitOutSubFolder the subfolder of each source, must be folders where
// they exist. Otherwise shows the message naming what stands there, moves
// the focus into txtSplitOutDir and returns true (the run is refused).
bool RefuseOutputFoldersThatAreNotFolders(RunContext& run, const SplitSettings& settings) {
  const std::string folder = TextToUtf8(settings.folder);
  std::vector<std::string> folders = {folder};
  if (run.settings.Checked("ChkSplitOutSubFolder")) {
    for (const std::string& source : run.files) {
      if (run.fs->FileExists(source)) folders.push_back(folder + BaseNamePart(source) + "/");
    }
  }
  for (const std::string& each : folders) {
    const std::string in_the_way = FirstNonFolderOnTheWay(run.fs, each);
    if (in_the_way.empty()) continue;
    run.host.ShowMessage(
        u"输出文件夹“" + Utf8ToText(in_the_way) + u"”不是文件夹，请另选一个文件夹。",
        MessageIcon::kInformation);
    run.host.SetFocus("txtSplitOutDir");
    return true;
  }
  return false;
}

// Before the first piece is written: a piece whose name is taken by a FIFO,
// a device, a folder or a file this user may not write would stop the run
// with the pieces before it written. Which names the pieces take is known
// only from the sources' lines, so they are worked out, by a split that puts
// nothing in place, only when something of the kind stands in an output
// folder; a name that only the text of a piece gives is known that way too.
// The failure names the piece and its source, as the write of it would.
Status CheckPiecesInTheWay(RunContext& run, const SplitSettings& settings, const Naming& naming) {
  const std::string folder = TextToUtf8(settings.folder);
  std::set<std::string> folders = {folder};
  if (run.settings.Checked("ChkSplitOutSubFolder")) {
    for (const std::string& source : run.files) folders.insert(folder + BaseNamePart(source) + "/");
  }
  std::map<std::string, Status> in_the_way;
  for (const std::string& each : folders) {
    std::vector<std::string> names;
    if (!run.fs->ListFolder(each, &names).ok()) continue;
    for (const std::string& name : names) {
      const std::string path = each + name;
      if (IsOtherThanRegularFile(run.fs, path)) {
        in_the_way.emplace(path, Status::IOError("不是普通文件", path));
      } else if (Status s = run.fs->CheckWritable(path); !s.ok()) {
        in_the_way.emplace(path, s);
      }
    }
  }
  if (in_the_way.empty()) return Status::OK();
  std::vector<PieceName> pieces;
  Splitter namer(run, settings, naming, &pieces);
  for (const std::string& source : run.files) {
    // A source that cannot be read fails in the run itself, where it is met.
    if (!namer.SplitFile(source).ok()) break;
  }
  for (const PieceName& piece : pieces) {
    const auto found = in_the_way.find(piece.name);
    if (found != in_the_way.end()) return PieceFailure(found->second, piece.name, piece.source);
  }
  return Status::OK();
}

}  // namespace

OperationResult RunSplit(RunContext& run) {
  Naming naming;
  const std::optional<SplitSettings> settings = CheckSettings(run, &naming);
  if (!settings) return OperationResult::kRefused;
  if (RefuseOutputFoldersThatAreNotFolders(run, *settings)) return OperationResult::kRefused;
  if (Status s = CheckPiecesInTheWay(run, *settings, naming); !s.ok()) {
    return ReportFailure(run, s);
  }

  Splitter splitter(run, *settings, naming);
  return ForEachListedFile(run, {}, [&splitter](const std::string& path, std::size_t) -> FileStep {
    return splitter.SplitFile(path);
  });
}

// The option button, its panel and what the run reads.
namespace {

constexpr OptionMember kOptSplitMode[] = {{0, "OptSplitMode(0)"}, {1, "OptSplitMode(1)"}};
constexpr OptionMember kOptNewName[] = {
    {0, "OptNewName(0)"}, {1, "OptNewName(1)"}, {2, "OptNewName(2)"}, {3, "OptNewName(3)"}};
constexpr ControlSpec kSplitControls[] = {
    control::Options("OptSplitMode", kOptSplitMode, 1,
                     control::Saved(StoredAs::kNonZeroOption, "1")),
    control::Text("txtLines", u"", control::Saved(StoredAs::kText, "")),
    control::Text("txtSplitFilesCount", u"", control::Saved(StoredAs::kText, "")),
    // A missing key leaves the box as the panel built it.
    control::Text("txtHeadLines", u"0", control::Saved(StoredAs::kText, nullptr)),
    control::Text("txtSplitOutDir"),
    control::Check("ChkSplitOutSubFolder", control::Saved(StoredAs::kCheck, "0")),
    control::Options("OptNewName", kOptNewName, 1, control::Saved(StoredAs::kCodedOption, "1")),
    control::Text("txtNewName", u"", control::Saved(StoredAs::kText, "")),
    // Items "2" to "9": the initial index 1 is three digits.
    control::List("CmbNewNameMaskLength", 8, 1, control::Saved(StoredAs::kList, "1")),
    control::Label("lblNewNameMaskLength", u"位格式化数字序号，如：001.txt"),
};

}  // namespace

KELVARO_OPERATION(split) = {
    .id = 0,
    .cli_name = "split",
    .caption = u"文本文件拆分",
    .rewrites_listed_files = false,
    .run = RunSplit,
    .controls = kSplitControls,
};

}  // namespace kelvaro
