// Line search: lists the lines in which a keyword occurs exactly N times.
// Files are only read.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/aligned_buffer.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_parts.h"
#include "core/line_stream.h"
#include "core/piece_rewrite.h"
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

struct Search {
  KeywordCounter counter;
  KeywordPartCounter part_counter;
  bool ignore_case;
  std::string ansi_keyword;  // the keyword's bytes in code page 936
  // The keyword's bytes in UTF-8 when a line's text can hold it only where
  // its bytes hold them: empty when the keyword has a surrogate, which may
  // be half of a pair or an escape of the line.
  std::string utf8_keyword;
  std::int32_t n;
  std::u16string result;  // the text of txtSearchResult
  std::int64_t matches = 0;
};

template <typename Integer>
void AppendDecimal(Integer value, std::u16string* text) {
  for (char c : std::to_string(value)) *text += static_cast<char16_t>(c);
}

void ListLine(Search& search, std::u16string_view path, std::uint64_t number,
              std::u16string_view line) {
  search.result += u"文件：";
  search.result += path;
  search.result += u" 第";
  AppendDecimal(number, &search.result);
  search.result += u"行找到：";
  search.result += line;
  search.result += u"\r\n";
  ++search.matches;
}

void TestLine(Search& search, std::u16string_view path, std::uint64_t number,
              std::u16string_view line) {
  if (search.counter.Matches(line, search.n, kExactly)) ListLine(search, path, number, line);
}

// Searches the lines a reader gives in parts (core/line_parts.h): a line
// that came whole is tested whole (when `may_hold` says its bytes may hold
// the keyword), a longer one is counted part by part and read back from the
// file only when it is listed.
template <typename Reader, typename NextPart, typename MayHold>
Status SearchInParts(Reader& reader, NextPart next_part, Charset charset,
                     std::u16string_view shown_path, Search& search, MayHold may_hold,
                     std::uint64_t (Reader::*offset)() const) {
  PartDecoder decoder(charset);
  std::u16string line;
  std::string_view part;
  bool last = false;
  std::uint64_t before = 0;  // the line's bytes in the parts before this one
  std::uint64_t number = 0;
  search.part_counter.Start();
  while (next_part(&part, &last)) {
    if (last && before == 0) {
      ++number;
      if (!may_hold(part)) continue;
      line.clear();
      Decoder(charset).Decode(part, /*last=*/true, &line);
      TestLine(search, shown_path, number, line);
      continue;
    }
    search.part_counter.Take(decoder.Decode(part, last), search.n);
    before += part.size();
    if (!last) continue;
    ++number;
    if (search.part_counter.Matches(search.n, kExactly)) {
      std::string bytes;
      Status s = reader.CopyRange((reader.*offset)(), before, [&bytes](std::string_view b) {
        bytes += b;
        return Status::OK();
      });
      if (!s.ok()) return s;
      line.clear();
      Decoder(charset).Decode(bytes, /*last=*/true, &line);
      ListLine(search, shown_path, number, line);
    }
    before = 0;
    search.part_counter.Start();
  }
  return reader.status();
}

bool AnyBytes(std::string_view) { return true; }

// Eight bytes at a time: a byte of x = word ^ LFs is zero where an LF is,
// ~(((x & 7F..) + 7F..) | x | 7F..) has the high bit of exactly those bytes
// set, and the multiplication adds up those bits in the top byte (without
// relying on a popcount instruction).
std::uint64_t CountLineFeeds(const char* p, const char* end) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  constexpr std::uint64_t kFeeds = 0x0A0A0A0A0A0A0A0A;
  std::uint64_t n = 0;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t x = word ^ kFeeds;
    const std::uint64_t feeds = ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;
    n += (feeds * 0x0101010101010101) >> 56;
  }
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

// The case-sensitive search of an Ansi file, on its bytes. Code page 936
// encodes each character on its own, so a line whose text holds the keyword
// holds the keyword's bytes: only the lines whose bytes hold them are
// decoded and counted, the others are only counted as lines. The lines are
// those of the line stream: LF ends a line, a CR just before it is not part
// of it, a last line without LF is a line.
//
// A line longer than the part size would be held whole here: *too_long is
// then set, nothing is listed for the file, and the caller searches it
// again in parts.
Status SearchAnsiBytes(RunContext& run, const std::string& path, std::u16string_view shown_path,
                       std::string_view needle, Search& search, bool* too_long) {
  *too_long = false;
  const std::size_t result_before = search.result.size();
  const std::int64_t matches_before = search.matches;
  std::unique_ptr<SequentialFile> file;
  Status s = run.fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  Decoder decoder(Charset::Gb2312);
  std::u16string line;
  std::string buffer(kIoBufferSize, '\0');
  std::size_t held = 0;      // the start of a line that the last read cut
  std::uint64_t number = 0;  // lines before the held bytes
  for (bool end_of_file = false; !end_of_file;) {
    if (held == buffer.size()) {
      if (held >= LinePartSize()) {
        search.result.resize(result_before);
        search.matches = matches_before;
        *too_long = true;
        return Status::OK();
      }
      buffer.resize(buffer.size() * 2);
    }
    std::size_t got = 0;
    s = file->Read(buffer.size() - held, buffer.data() + held, &got);
    if (!s.ok()) return s;
    end_of_file = got == 0;
    const char* const data = buffer.data();
    const std::size_t size = held + got;
    // Whole lines only; the rest waits for the next read.
    std::size_t whole = size;
    if (!end_of_file) {
      const void* last_feed = memrchr(data, '\n', size);
      whole = last_feed == nullptr ? 0 : static_cast<const char*>(last_feed) - data + 1;
    }
    const char* const end = data + whole;
    for (const char* p = data; p < end;) {
      const void* found =
          memmem(p, static_cast<std::size_t>(end - p), needle.data(), needle.size());
      if (found == nullptr) {
        number += CountLineFeeds(p, end);
        break;
      }
      const char* hit = static_cast<const char*>(found);
      const char* start = hit;
      while (start > p && start[-1] != '\n') --start;
      number += CountLineFeeds(p, start) + 1;
      const void* feed = std::memchr(hit, '\n', static_cast<std::size_t>(end - hit));
      const char* stop = feed == nullptr ? end : static_cast<const char*>(feed);
      std::string_view bytes(start, static_cast<std::size_t>(stop - start));
      if (feed != nullptr && !bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
      line.clear();
      decoder.Decode(bytes, /*last=*/true, &line);
      TestLine(search, shown_path, number, line);
      p = feed == nullptr ? end : stop + 1;
    }
    held = size - whole;
    std::memmove(buffer.data(), data + whole, held);
  }
  return Status::OK();
}

// Every kind but Ansi and UTF-16LE is read through its own charset (a
// UTF-16BE file as big-endian) and cut at every CR LF, as a whole text is. The detector says None
// for a missing file too; that one is skipped.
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
                   TextEncodingKind kind, Search& search) {
  if (kind == TextEncodingKind::Ansi && !search.ignore_case) {
    bool too_long = false;
    Status s = SearchAnsiBytes(run, path, shown_path, search.ansi_keyword, search, &too_long);
    if (!s.ok() || !too_long) return s;
  }
  const LineForm form = LineFormForKind(kind);
  std::unique_ptr<LineReader> reader;
  Status s = LineReader::Open(run.fs, path, form, &reader);
  if (!s.ok()) return s;
  return SearchInParts(
      *reader, [&](std::string_view* b, bool* l) { return reader->ReadLinePart(b, l); },
      CharsetForForm(form), shown_path, search, AnyBytes, &LineReader::line_offset);
}

// In UTF-8 every character is its own sequence of bytes, so, as in code page
// 936, a case-sensitive search decodes only the pieces whose bytes hold the
// keyword's.
Status SearchText(RunContext& run, const std::string& path, std::u16string_view shown_path,
                  TextEncodingKind kind, Search& search) {
  const bool utf8 = kind == TextEncodingKind::Utf8 || kind == TextEncodingKind::Utf8Bom;
  const Charset charset = CharsetForKind(kind);
  std::unique_ptr<PieceReader> reader;
  Status s = PieceReader::Open(run.fs, path, charset, &reader);
  if (!s.ok()) return s;
  const auto next = [&](std::string_view* b, bool* l) { return reader->NextPart(b, l); };
  if (utf8 && !search.ignore_case && !search.utf8_keyword.empty()) {
    const std::string_view needle = search.utf8_keyword;
    return SearchInParts(
        *reader, next, charset, shown_path, search,
        [needle](std::string_view bytes) {
          return memmem(bytes.data(), bytes.size(), needle.data(), needle.size()) != nullptr;
        },
        &PieceReader::piece_offset);
  }
  return SearchInParts(*reader, next, charset, shown_path, search, AnyBytes,
                       &PieceReader::piece_offset);
}

Status SearchFile(RunContext& run, const std::string& path, Search& search) {
  const std::u16string shown_path = Utf8ToText(path);
  return TakeTextPath(
      run.fs, path, kFindPaths,
      [&](TextEncodingKind kind) { return SearchLines(run, path, shown_path, kind, search); },
      [&](TextEncodingKind kind) { return SearchText(run, path, shown_path, kind, search); });
}

}  // namespace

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
  const bool has_surrogate = std::any_of(keyword.begin(), keyword.end(),
                                         [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; });
  Search search{KeywordCounter(keyword, ignore_case),
                KeywordPartCounter(keyword, ignore_case),
                ignore_case,
                EncodeToBytes(Charset::Gb2312, keyword),
                has_surrogate ? "" : TextToUtf8(keyword),
                *n,
                u"查找结果：\r\n"};
  run.settings.SetText("txtSearchResult", search.result);
  FileLoop loop;
  // However the run ends, the box shows what was found so far.
  loop.before_ending = [&](OperationResult) {
    run.settings.SetText("txtSearchResult", search.result);
  };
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
    control::Text("txtSearchResult"),
};

}  // namespace

KELVARO_OPERATION(find) = {
    .id = 3,
    .cli_name = "find",
    .caption = u"查找特定行",
    .rewrites_listed_files = false,
    .run = RunFind,
    .process_label = u"查找",
    .result_box = "txtSearchResult",
    .controls = kFindControls,
};

}  // namespace kelvaro
