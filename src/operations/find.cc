// Line search: lists the lines in which a keyword occurs exactly N times.
// Files are only read.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/aligned_buffer.h"
#include "core/byte_search.h"
#include "core/charset.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_parts.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "core/text_pieces.h"
#include "operations/control_declarations.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/keyword_count.h"
#include "operations/operation_settings.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/settings_values.h"
#include "operations/text_paths.h"

namespace kelvaro {

namespace {

constexpr std::string_view kResultBox = "txtSearchResult";

// The results reach the box in chunks of about 1 MB, so that they are never
// held whole here.
constexpr std::size_t kResultChunkBytes = 1024 * 1024;
std::size_t g_result_chunk = 0;

std::size_t ResultChunkBytes() { return g_result_chunk != 0 ? g_result_chunk : kResultChunkBytes; }

struct Search {
  OperationSettings& settings;
  KeywordCounter counter;
  KeywordPartCounter part_counter;
  std::u16string keyword;
  bool ignore_case;
  std::string ansi_keyword;  // the keyword's bytes in code page 936
  // Made for the first UTF-8 file: ignoring case, it walks every code point.
  std::optional<Utf8KeywordFilter> utf8_filter;
  std::int32_t n;
  // Listed lines not yet in the box, in one of two forms: a UTF-8 file's
  // lines go as their own bytes, the others as text.
  std::u16string pending = {};
  std::string pending_utf8 = {};
  std::int64_t matches = 0;
  std::u16string line = {};  // a tested line's text
};

template <typename Integer, typename Text>
void AppendDecimal(Integer value, Text* text) {
  for (char c : std::to_string(value)) *text += static_cast<typename Text::value_type>(c);
}

// Hands what was listed to the box; the box's contract asks that no chunk
// end inside a CR LF or a character, and none does: a chunk ends after a
// listed line, or inside a long line's text, where PartDecoder keeps pairs
// whole and a piece has no CR LF.
void HandOver(Search& search) {
  if (!search.pending.empty()) {
    search.settings.AppendText(kResultBox, search.pending);
    search.pending.clear();
  }
  if (!search.pending_utf8.empty()) {
    search.settings.AppendUtf8Text(kResultBox, search.pending_utf8);
    search.pending_utf8.clear();
  }
}

void HandOverWhenFull(Search& search) {
  if (search.pending.size() * 2 >= ResultChunkBytes() ||
      search.pending_utf8.size() >= ResultChunkBytes()) {
    HandOver(search);
  }
}

void StartListing(Search& search, std::u16string_view path, std::uint64_t number) {
  // What came before in the other form goes first.
  if (!search.pending_utf8.empty()) HandOver(search);
  search.pending += u"文件：";
  search.pending += path;
  search.pending += u" 第";
  AppendDecimal(number, &search.pending);
  search.pending += u"行找到：";
}

void EndListing(Search& search) {
  search.pending += u"\r\n";
  ++search.matches;
  HandOverWhenFull(search);
}

void ListLine(Search& search, std::u16string_view path, std::uint64_t number,
              std::u16string_view line) {
  StartListing(search, path, number);
  search.pending += line;
  EndListing(search);
}

// A listed line of a UTF-8 file as its bytes, which are the UTF-8 of its
// text (core/codec.h); `path` is the UTF-8 of the shown path.
void ListUtf8Line(Search& search, std::string_view path, std::uint64_t number,
                  std::string_view bytes) {
  if (!search.pending.empty()) HandOver(search);
  std::string& out = search.pending_utf8;
  out += "文件：";
  out += path;
  out += " 第";
  AppendDecimal(number, &out);
  out += "行找到：";
  out += bytes;
  out += "\r\n";
  ++search.matches;
  HandOverWhenFull(search);
}

// A listed line read back from the file by `copy(put)`, which hands its
// bytes to put(std::string_view) block by block: a line of any length is
// decoded and handed over a block at a time.
template <typename Copy>
Status ListLongLine(Search& search, std::u16string_view path, std::uint64_t number, Charset charset,
                    Copy copy) {
  StartListing(search, path, number);
  PartDecoder decoder(charset);
  Status s = copy([&](std::string_view block) {
    search.pending += decoder.Decode(block, /*last=*/false);
    HandOverWhenFull(search);
    return Status::OK();
  });
  if (!s.ok()) return s;
  search.pending += decoder.Decode({}, /*last=*/true);
  EndListing(search);
  return Status::OK();
}

void TestLine(Search& search, std::u16string_view path, std::uint64_t number,
              std::u16string_view line) {
  if (search.counter.Matches(line, search.n, kExactly)) ListLine(search, path, number, line);
}

// Searches the lines a reader gives in parts (core/line_parts.h): a line
// that came whole is tested whole, a longer one is counted part by part and
// read back from the file only when it is listed.
template <typename Reader, typename NextPart>
Status SearchInParts(Reader& reader, NextPart next_part, Charset charset,
                     std::u16string_view shown_path, Search& search,
                     std::uint64_t (Reader::*offset)() const) {
  PartDecoder decoder(charset);
  std::string_view part;
  bool last = false;
  std::uint64_t before = 0;  // the line's bytes in the parts before this one
  std::uint64_t number = 0;
  search.part_counter.Start();
  while (next_part(&part, &last)) {
    if (last && before == 0) {
      ++number;
      search.line.clear();
      Decoder(charset).Decode(part, /*last=*/true, &search.line);
      TestLine(search, shown_path, number, search.line);
      continue;
    }
    search.part_counter.Take(decoder.Decode(part, last), search.n);
    before += part.size();
    if (!last) continue;
    ++number;
    if (search.part_counter.Matches(search.n, kExactly)) {
      Status s = ListLongLine(search, shown_path, number, charset, [&](const auto& put) {
        return reader.CopyRange((reader.*offset)(), before, put);
      });
      if (!s.ok()) return s;
    }
    before = 0;
    search.part_counter.Start();
  }
  return reader.status();
}

// How a file's bytes are cut into the lines that are searched. A last line
// without a line end is a line; nothing after a final line end is.
enum class LineCut {
  // A CR LF file's line stream: LF ends a line, a CR just before it is not
  // part of it.
  kLineFeed,
  // An LF file, on either path: every LF ends a line, a CR before it is
  // text of the line.
  kLfOnly,
  // A CR LF file's whole text: every CR LF ends a piece.
  kCrLf,
};

// How the lines of a file with `ends` are cut on the line stream or, when
// `whole_text`, on the whole-text path.
LineCut CutOf(LineEnds ends, bool whole_text) {
  if (ends.lf_ends_line() && ends.cr_is_text()) return LineCut::kLfOnly;
  return whole_text && !ends.lf_ends_line() ? LineCut::kCrLf : LineCut::kLineFeed;
}

std::uint64_t CountLineEnds(LineCut cut, const char* begin, const char* end) {
  return cut == LineCut::kCrLf ? CountCrLf(begin, end) : CountLineFeeds(begin, end);
}

// Where the line that holds `at` starts; `begin` starts a line.
const char* LineStart(LineCut cut, const char* begin, const char* at) {
  for (const char* p = at;;) {
    const void* feed = memrchr(begin, '\n', static_cast<std::size_t>(p - begin));
    if (feed == nullptr) return begin;
    const char* f = static_cast<const char*>(feed);
    if (cut != LineCut::kCrLf || (f > begin && f[-1] == '\r')) return f + 1;
    p = f;
  }
}

// The end of the bytes of the line that starts at `start` and holds `at`,
// and where the next line starts; a line that no line end closes ends at
// `end`.
void LineStop(LineCut cut, const char* start, const char* at, const char* end, const char** stop,
              const char** next) {
  for (const char* p = at;;) {
    const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (feed == nullptr) {
      *stop = *next = end;
      return;
    }
    const char* f = static_cast<const char*>(feed);
    const bool after_cr = f > start && f[-1] == '\r';
    if (cut != LineCut::kCrLf || after_cr) {
      *stop = after_cr && cut != LineCut::kLfOnly ? f - 1 : f;
      *next = f + 1;
      return;
    }
    p = f + 1;
  }
}

// Where the last whole line of [begin, end) ends, after its line end;
// `begin` when no line end is there.
std::size_t WholeLinesEnd(LineCut cut, const char* data, std::size_t begin, std::size_t end) {
  for (std::size_t p = end;;) {
    const void* feed = memrchr(data + begin, '\n', p - begin);
    if (feed == nullptr) return begin;
    const auto f = static_cast<std::size_t>(static_cast<const char*>(feed) - data);
    if (cut != LineCut::kCrLf || (f > begin && data[f - 1] == '\r')) return f + 1;
    p = f;
  }
}

// The search of a file on its bytes, for a charset in which a line's text
// holds the keyword only where its bytes hold what `filter` finds: the file
// is read in blocks, `filter` points out the lines to test, and only those
// are tested (test(bytes, &text) says whether the line is listed, and gives
// its text when it has decoded it); the others are only counted as lines. A
// listed line goes to the result as its bytes when `utf8_path` (the UTF-8 of
// the shown path) is given, as the text the test gave otherwise. A
// line longer than the part size is counted in parts and read back from the
// file when it is listed. `mark` is skipped at the start of the file.
template <typename Filter, typename Test>
Status SearchBlocks(RunContext& run, const std::string& path, std::u16string_view shown_path,
                    const std::string* utf8_path, LineCut cut, Charset charset,
                    std::string_view mark, Filter& filter, Test test, Search& search) {
  std::unique_ptr<SequentialFile> file;
  Status s = run.fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  // Blocks of the part size: a full block without a line end holds a line
  // too long to test whole.
  std::string buffer(std::max<std::size_t>(LinePartSize(), 16), '\0');
  std::size_t size = 0;             // bytes in the buffer
  std::size_t start = 0;            // where the lines still to search start
  std::uint64_t buffer_offset = 0;  // where the buffer's first byte is in the file
  std::uint64_t number = 0;         // lines that ended before `start`
  bool end_of_file = false;
  bool mark_seen = mark.empty();

  // A line that fills the buffer, from its start: read on to its end in
  // parts, each part all but the last byte, which may start its line end.
  const auto search_long_line = [&]() -> Status {
    const std::uint64_t line_offset = buffer_offset;
    std::uint64_t line_size = 0;
    PartDecoder decoder(charset);
    search.part_counter.Start();
    std::size_t next = 0;
    for (;;) {
      const char* data = buffer.data();
      const void* found =
          cut == LineCut::kCrLf ? memmem(data, size, "\r\n", 2) : std::memchr(data, '\n', size);
      if (found != nullptr || end_of_file) {
        std::size_t stop = size;
        next = size;
        if (found != nullptr) {
          const auto f = static_cast<std::size_t>(static_cast<const char*>(found) - data);
          stop = cut == LineCut::kLineFeed && f > 0 && data[f - 1] == '\r' ? f - 1 : f;
          next = cut == LineCut::kCrLf ? f + 2 : f + 1;
        }
        search.part_counter.Take(decoder.Decode({data, stop}, /*last=*/true), search.n);
        line_size += stop;
        break;
      }
      search.part_counter.Take(decoder.Decode({data, size - 1}, /*last=*/false), search.n);
      line_size += size - 1;
      buffer[0] = buffer[size - 1];
      buffer_offset += size - 1;
      size = 1;
      std::size_t got = 0;
      Status read = file->Read(buffer.size() - size, buffer.data() + size, &got);
      if (!read.ok()) return read;
      size += got;
      end_of_file = got == 0;
    }
    ++number;
    if (search.part_counter.Matches(search.n, kExactly)) {
      std::string scratch;
      Status listed = ListLongLine(search, shown_path, number, charset, [&](const auto& put) {
        return CopyFileRange(file.get(), path, line_offset, line_size, &scratch, put);
      });
      if (!listed.ok()) return listed;
    }
    std::memmove(buffer.data(), buffer.data() + next, size - next);
    buffer_offset += next;
    size -= next;
    return Status::OK();
  };

  for (;;) {
    if (!end_of_file && size < buffer.size()) {
      std::size_t got = 0;
      s = file->Read(buffer.size() - size, buffer.data() + size, &got);
      if (!s.ok()) return s;
      size += got;
      end_of_file = got == 0;
    }
    if (!mark_seen) {
      if (size < mark.size() && !end_of_file) continue;
      if (std::string_view(buffer.data(), size).starts_with(mark)) start = mark.size();
      mark_seen = true;
    }
    const char* const data = buffer.data();
    const std::size_t whole = end_of_file ? size : WholeLinesEnd(cut, data, start, size);
    const char* const end = data + whole;
    filter.NewRegion();
    for (const char* p = data + start; p < end;) {
      const char* hit = filter.Find(p, end);
      if (hit == nullptr) {
        number += CountLineEnds(cut, p, end);
        break;
      }
      const char* line_start = LineStart(cut, p, hit);
      number += CountLineEnds(cut, p, line_start) + 1;
      const char* stop = nullptr;
      const char* next = nullptr;
      LineStop(cut, line_start, hit, end, &stop, &next);
      const std::string_view bytes(line_start, static_cast<std::size_t>(stop - line_start));
      std::u16string_view text;
      if (test(bytes, &text)) {
        if (utf8_path != nullptr) {
          ListUtf8Line(search, *utf8_path, number, bytes);
        } else {
          ListLine(search, shown_path, number, text);
        }
      }
      p = next;
    }
    if (end_of_file) return Status::OK();
    std::memmove(buffer.data(), data + whole, size - whole);
    buffer_offset += whole;
    size -= whole;
    start = 0;
    if (size == buffer.size()) {
      s = search_long_line();
      if (!s.ok()) return s;
    }
  }
}

// A line's text decoded into search.line and counted there.
auto DecodeAndCount(Search& search, Charset charset) {
  return [&search, charset](std::string_view bytes, std::u16string_view* text) {
    search.line.clear();
    Decoder(charset).Decode(bytes, /*last=*/true, &search.line);
    if (!search.counter.Matches(search.line, search.n, kExactly)) return false;
    *text = search.line;
    return true;
  };
}

// The filter of the case-sensitive search of an Ansi file: code page 936
// encodes each character on its own, so a line whose text holds the keyword
// holds the keyword's bytes.
class AnsiFilter {
 public:
  explicit AnsiFilter(std::string_view keyword) : pattern_(keyword, /*ignore_ascii_case=*/false) {}
  const char* Find(const char* begin, const char* end) const { return pattern_.Find(begin, end); }
  void NewRegion() {}

 private:
  BytePattern pattern_;
};

// Ansi and UTF-16LE files are read as the line stream reads them.
constexpr TextPaths kFindPaths = {
    .ansi = TextPath::kLines,
    .utf8 = TextPath::kWholeText,
    .utf8_bom = TextPath::kWholeText,
    .utf16_le = TextPath::kLines,
    .utf16_be = TextPath::kWholeText,
    .none = TextPath::kWholeText,
    .none_files = NoneFiles::kPresent,
};

Status SearchLines(RunContext& run, const std::string& path, std::u16string_view shown_path,
                   TextEncodingKind kind, LineEnds ends, Search& search) {
  if (kind == TextEncodingKind::Ansi && !search.ignore_case) {
    AnsiFilter filter(search.ansi_keyword);
    return SearchBlocks(run, path, shown_path, nullptr, CutOf(ends, /*whole_text=*/false),
                        Charset::Gb2312, {}, filter, DecodeAndCount(search, Charset::Gb2312),
                        search);
  }
  const LineForm form = LineFormForKind(kind);
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(run.fs, path, form, ends, &reader);
  if (!s.ok()) return s;
  return SearchInParts(
      *reader, [&](std::string_view* b, bool* l) { return reader->ReadLinePart(b, l); },
      CharsetForForm(form), shown_path, search, &LineReader::line_offset);
}

// Every kind but Ansi and UTF-16LE is read through its own charset (a
// UTF-16BE file as big-endian) and cut at every line end, as a whole text is;
// UTF-8 on its bytes, decoding only the pieces its filter points out, and
// not even those when the keyword's bytes can be counted. The detector says
// None for a missing file too; that one is skipped.
Status SearchText(RunContext& run, const std::string& path, std::u16string_view shown_path,
                  TextEncodingKind kind, LineEnds ends, Search& search) {
  const Charset charset = CharsetForKind(kind);
  const LineCut cut = CutOf(ends, /*whole_text=*/true);
  if (kind == TextEncodingKind::Utf8 || kind == TextEncodingKind::Utf8Bom) {
    if (!search.utf8_filter) search.utf8_filter.emplace(search.keyword, search.ignore_case);
    Utf8KeywordFilter& filter = *search.utf8_filter;
    const std::string_view mark = CharsetMark(Charset::Utf8);
    const std::string utf8_path = TextToUtf8(shown_path);
    if (filter.counts_on_bytes()) {
      const std::int32_t n = search.n;
      return SearchBlocks(
          run, path, shown_path, &utf8_path, cut, Charset::Utf8, mark, filter,
          [&filter, n](std::string_view bytes, std::u16string_view*) {
            return filter.CountKeyword(bytes, n) == n;
          },
          search);
    }
    return SearchBlocks(run, path, shown_path, &utf8_path, cut, Charset::Utf8, mark, filter,
                        DecodeAndCount(search, Charset::Utf8), search);
  }
  std::unique_ptr<PieceReader> reader;
  Status s = PieceReader::Open(run.fs, path, charset, &reader, ends);
  if (!s.ok()) return s;
  return SearchInParts(
      *reader, [&](std::string_view* b, bool* l) { return reader->NextPart(b, l); }, charset,
      shown_path, search, &PieceReader::piece_offset);
}

// A file is searched as it is: the line ends the run would write
// (Host::CrLfEverywhere) are no concern of a search, which writes none.
LineEnds AsRead(LineEnds ends) { return {.file = ends.file, .written = ends.file}; }

Status SearchFile(RunContext& run, const std::string& path, Search& search) {
  const std::u16string shown_path = Utf8ToText(path);
  return TakeTextPath(
      run, path, kFindPaths,
      [&](TextEncodingKind kind, LineEnds ends) {
        return SearchLines(run, path, shown_path, kind, AsRead(ends), search);
      },
      [&](TextEncodingKind kind, LineEnds ends) {
        return SearchText(run, path, shown_path, kind, AsRead(ends), search);
      });
}

}  // namespace

void SetFindResultChunkForTesting(std::size_t bytes) { g_result_chunk = bytes; }

OperationResult RunFind(RunContext& run) {
  run.completion_message = u"查找完成！";
  const std::u16string keyword = run.settings.Text("txtSearchKey");
  if (keyword.empty()) {
    run.host.ShowMessage(u"请输入要查询的内容！", MessageIcon::kInformation);
    run.host.SetFocus("txtSearchKey");
    return OperationResult::kRefused;
  }
  const std::optional<std::int32_t> n = ReadInt32OrRefuse(run, "txtSearchCount");
  if (!n) return OperationResult::kRefused;
  // A line without the keyword is never listed: N counts from 1.
  if (*n < 1) return OperationResult::kRefused;

  const bool ignore_case = run.settings.Checked("ChkTxtCompare");
  Search search{.settings = run.settings,
                .counter = KeywordCounter(keyword, ignore_case),
                .part_counter = KeywordPartCounter(keyword, ignore_case),
                .keyword = keyword,
                .ignore_case = ignore_case,
                .ansi_keyword = EncodeToBytes(Charset::Gb2312, keyword),
                .utf8_filter = std::nullopt,
                .n = *n};
  run.settings.SetText(kResultBox, u"查找结果：\r\n");
  FileLoop loop;
  // However the run ends, the box shows what was found so far.
  loop.before_ending = [&](OperationResult) { HandOver(search); };
  const OperationResult result =
      ForEachListedFile(run, loop, [&](const std::string& path, std::size_t) -> FileStep {
        return SearchFile(run, path, search);
      });
  if (result != OperationResult::kCompleted) return result;
  run.completion_message = u"查找完成！\r\n共找到匹配行：";
  AppendDecimal(search.matches, &run.completion_message);
  return result;
}

// The option button, its panel and what the run reads.
namespace {

constexpr ControlSpec kFindControls[] = {
    control::Text("txtSearchKey", u"", control::Saved(StoredAs::kText, "")),
    control::Text("txtSearchCount", u"1", control::Saved(StoredAs::kText, "1")),
    control::Check("ChkTxtCompare", control::Saved(StoredAs::kCheck, "0")),
    control::Text(kResultBox),
};

}  // namespace

KELVARO_OPERATION(find) = {
    .id = 3,
    .cli_name = "find",
    .caption = u"查找特定行",
    .rewrites_listed_files = false,
    .run = RunFind,
    .process_label = u"查找",
    .result_box = kResultBox,
    .controls = kFindControls,
};

}  // namespace kelvaro
