// The line deletion's sub-modes that pick lines by their content: keyword
// count, empty lines, lines of blank characters, lines listed in a file.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/aligned_buffer.h"
#include "core/byte_search.h"
#include "core/charset.h"
#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_end.h"
#include "core/line_set.h"
#include "core/line_stream.h"
#include "core/piece_rewrite.h"
#include "core/shown_text.h"
#include "core/stream_block.h"
#include "core/work_file.h"
#include "operations/delete_lines.h"
#include "operations/failure_naming.h"
#include "operations/file_checks.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/keyword_count.h"
#include "operations/operation_settings.h"
#include "operations/settings_values.h"
#include "operations/skipped_files.h"

namespace kelvaro::delete_lines {

namespace {

// CmbDelCondition: 多于, 等于, 少于.
CountComparison ComparisonOf(int index) {
  if (index == 0) return kMoreThan;
  if (index == 2) return kFewerThan;
  return kExactly;
}

// The values that may change between files: the panel is read again before
// each file. A value made invalid meanwhile (an emptied keyword, a count that
// is no number) leaves the previous one in force.
struct KeywordSettings {
  std::u16string keyword;
  std::int32_t n = 1;
  bool ignore_case = true;

  void Reread(const OperationSettings& settings) {
    std::u16string text = settings.Text("txtDelKey");
    if (!IsBlank(text)) keyword = std::move(text);
    if (std::optional<std::int32_t> value = ToInt32(settings.Text("TxtDelLineKeyCount"))) {
      n = *value;
    }
    // 不区分大小写 is index 0, 区分大小写 index 1.
    ignore_case = settings.SelectedIndex("CmbDelTxtCompare") != 1;
  }
};

// Adds every piece of the list file (read in its own kind and cut at its own
// line ends, as this run reads a listed file) to the set; a final line end
// ends the last line and adds no empty one. *longest is the length of the
// longest piece.
Status LoadLineSet(RunContext& run, const std::string& path, LineSet* set, std::size_t* longest) {
  *longest = 0;
  const Charset charset = CharsetForKind(DetectRewritableEncoding(path, run.fs));
  LineEnd file = LineEnd::kCrLf;
  Status s = DetectLineEnd(run.fs, path, charset, &file);
  if (!s.ok()) return s;
  return ForEachPiece(run.fs, path, charset, LineEndsForRun(run.host, file),
                      [set, longest](std::u16string_view line) {
                        set->Add(line);
                        *longest = std::max(*longest, line.size());
                      });
}

// Dropped when the line is one of the list file's. A line longer than the
// longest listed one cannot be, so its text is gathered no further: a line
// of any length is never held whole for it.
class NotListed : public PartLineTest {
 public:
  NotListed(const LineSet& listed, std::size_t longest) : listed_(listed), longest_(longest) {}
  void Start() override {
    line_.clear();
    too_long_ = false;
  }
  void Take(std::u16string_view text) override {
    if (too_long_) return;
    if (text.size() > longest_ - line_.size()) {
      too_long_ = true;
      line_.clear();
      return;
    }
    line_ += text;
  }
  bool Keep() override { return too_long_ || !listed_.Exists(line_); }

 private:
  const LineSet& listed_;
  std::size_t longest_;
  std::u16string line_;
  bool too_long_ = false;
};

class KeywordCountTest : public PartLineTest {
 public:
  KeywordCountTest(const KeywordSettings& settings, CountComparison comparison)
      : counter_(settings.keyword, settings.ignore_case), n_(settings.n), comparison_(comparison) {}
  void Start() override { counter_.Start(); }
  void Take(std::u16string_view text) override { counter_.Take(text, n_); }
  bool Keep() override { return !counter_.Matches(n_, comparison_); }

 private:
  KeywordPartCounter counter_;
  std::int32_t n_;
  CountComparison comparison_;
};

// Kept when some character is outside `dropped`; an empty line has none.
class AnyCharacterOutside : public PartLineTest {
 public:
  explicit AnyCharacterOutside(std::u16string dropped) : dropped_(std::move(dropped)) {}
  void Start() override { found_ = false; }
  void Take(std::u16string_view text) override {
    if (found_) return;
    found_ = dropped_.empty() ? !text.empty()
                              : text.find_first_not_of(dropped_) != std::u16string_view::npos;
  }
  bool Keep() override { return found_; }
  // In code page 936 and UTF-8 a byte below 0x40 is always a character of
  // its own, and tab and space are nothing else: a line holds only them
  // when its bytes do. In UTF-16 only emptiness shows on the bytes.
  bool KeepFromBytes(std::string_view bytes, Charset charset, bool* keep) override {
    if (dropped_.empty()) {
      *keep = !bytes.empty();
      return true;
    }
    if (charset != Charset::Gb2312 && charset != Charset::Utf8) return false;
    if (dropped_bytes_.empty()) return false;
    *keep = bytes.find_first_not_of(dropped_bytes_) != std::string_view::npos;
    return true;
  }

 private:
  static std::string AsLowBytes(std::u16string_view text) {
    std::string bytes;
    for (char16_t c : text) {
      if (c >= 0x40) return {};
      bytes += static_cast<char>(c);
    }
    return bytes;
  }

  std::u16string dropped_;
  std::string dropped_bytes_ = AsLowBytes(dropped_);  // empty unless all below 0x40
  bool found_ = false;
};

// The empty pieces of a UTF-8 text dropped on its bytes, a block at a time.
// Every line end in the bytes (CR LF, or LF in an LF file) is a separator:
// neither can overlap itself, and no UTF-8 sequence holds either byte. So
// the non-empty pieces joined with it are the bytes with their leading line
// ends gone and every run of line ends made one, and whatever lies between
// two runs goes out as it came, in one write. The mark stays as it was.
class EmptyPieceDropper {
 public:
  EmptyPieceDropper(LineWriter& out, LineEnd end)
      : out_(out), separator_(end == LineEnd::kLf ? "\n" : "\r\n") {}

  // The next bytes of the text. What may start a run of line ends (in a
  // CR LF text a CR, a CR LF, a CR LF CR at the end) waits for the next
  // call.
  Status Take(std::string_view bytes) {
    carry_ += bytes;
    std::string_view rest = carry_;
    Status s;
    while (!rest.empty() && s.ok()) {
      if (rest.starts_with(separator_)) {
        rest.remove_prefix(separator_.size());
        separator_due_ = true;
        continue;
      }
      const char* run = runs_.Find(rest.data(), rest.data() + rest.size());
      std::size_t put = rest.size();
      if (run != nullptr) {
        put = static_cast<std::size_t>(run - rest.data());
      } else {
        for (std::size_t held = run_text_.size() - 1; held > 0; --held) {
          if (rest.ends_with(std::string_view(run_text_).substr(0, held))) {
            put -= held;
            break;
          }
        }
      }
      if (put == 0) break;
      s = Put(rest.substr(0, put));
      rest.remove_prefix(put);
    }
    carry_.erase(0, carry_.size() - rest.size());
    return s;
  }

  // The text ended: a CR kept back was the last piece's last byte. A text
  // that ended with a line end still does when a piece went out.
  Status Finish() {
    Status s = Put(carry_);
    if (s.ok() && separator_due_ && wrote_) s = out_.WriteBytes(separator_);
    return s;
  }

 private:
  Status Put(std::string_view text) {
    if (text.empty()) return Status::OK();
    if (separator_due_ && wrote_) {
      Status s = out_.WriteBytes(separator_);
      if (!s.ok()) return s;
    }
    separator_due_ = false;
    wrote_ = true;
    return out_.WriteBytes(text);
  }

  LineWriter& out_;
  const std::string_view separator_;
  // Two line ends in a row, found a block at a time: a search for its first
  // byte would stop at every line's end.
  const std::string run_text_ = std::string(separator_) + std::string(separator_);
  const BytePattern runs_{run_text_, /*ignore_ascii_case=*/false};
  std::string carry_;
  bool wrote_ = false;          // a piece went out
  bool separator_due_ = false;  // a line end came after the last bytes put
};

Status DropEmptyUtf8Pieces(RunContext& run, const std::string& path, TextEncodingKind kind,
                           LineEnd end) {
  std::unique_ptr<SequentialFile> file;
  Status s = run.fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter out(work->TakeWriter(), work->path(), LineForm::kUtf8,
                 /*write_mark=*/kind == TextEncodingKind::Utf8Bom, end);
  EmptyPieceDropper dropper(out, end);
  AlignedBuffer buffer(StreamBlockBytes());
  std::size_t mark = kind == TextEncodingKind::Utf8Bom ? CharsetMark(Charset::Utf8).size() : 0;
  for (std::size_t got = 1; s.ok() && got > 0;) {
    s = file->Read(buffer.size(), buffer.data(), &got);
    if (!s.ok()) break;
    std::string_view bytes(buffer.data(), got);
    const std::size_t skipped = std::min(mark, bytes.size());
    bytes.remove_prefix(skipped);
    mark -= skipped;
    s = got > 0 ? dropper.Take(bytes) : dropper.Finish();
  }
  Status closed = out.Close();
  if (!s.ok()) return s;
  if (!closed.ok()) return closed;
  run.host.ProcessEvents();
  return work->ReplaceTarget(path);
}

}  // namespace

OperationResult DeleteByKeywordCount(RunContext& run) {
  OperationSettings& settings = run.settings;
  if (IsBlank(settings.Text("txtDelKey"))) {
    Refuse(run, u"请输入要删除行的匹配字！", "txtDelKey");
    return OperationResult::kRefused;
  }
  if (IsBlank(settings.Text("TxtDelLineKeyCount"))) settings.SetText("TxtDelLineKeyCount", u"1");
  const CountComparison comparison = ComparisonOf(settings.SelectedIndex("CmbDelCondition"));
  std::optional<std::int32_t> n = ReadInt32OrRefuse(run, "TxtDelLineKeyCount");
  if (!n) return OperationResult::kRefused;
  // No line occurs fewer than 0 times.
  if (*n == 0 && comparison < 0) return OperationResult::kCompleted;

  KeywordSettings current;
  return ForEachListedFile(run, {}, [&](const std::string& path, std::size_t) -> FileStep {
    current.Reread(settings);
    KeywordCountTest test(current, comparison);
    return RewriteByKindInParts(run, path, test);
  });
}

OperationResult DeleteEmpty(RunContext& run) {
  return ForEachListedFile(run, {}, [&run](const std::string& path, std::size_t) -> FileStep {
    AnyCharacterOutside not_empty(u"");
    return TakeTextPath(
        run, path, kRewritePaths,
        [&](TextEncodingKind, LineEnds ends) {
          return RewriteLineStreamInParts(run, path, ends, not_empty);
        },
        [&](TextEncodingKind kind, LineEnds ends) {
          // Line ends that change are no bytes to copy.
          if ((kind == TextEncodingKind::Utf8 || kind == TextEncodingKind::Utf8Bom) &&
              ends.file == ends.written) {
            return DropEmptyUtf8Pieces(run, path, kind, ends.file);
          }
          return RewriteWholeTextInParts(run, path, kind, ends, not_empty);
        });
  });
}

OperationResult DeleteBlankCharacters(RunContext& run) {
  std::u16string blanks;
  if (run.settings.Checked("ChkSpecialChar(0)")) blanks += u'\t';
  if (run.settings.Checked("ChkSpecialChar(1)")) blanks += u' ';
  if (blanks.empty()) return OperationResult::kRefused;
  return ForEachListedFile(run, {}, [&](const std::string& path, std::size_t) -> FileStep {
    // Dropped when no character is outside the set: an empty line too.
    AnyCharacterOutside not_blank(blanks);
    return RewriteByKindInParts(run, path, not_blank);
  });
}

OperationResult DeleteListed(RunContext& run) {
  const std::u16string typed = run.settings.Text("txtDelLineInFile");
  const std::string list_path = TextToUtf8(typed);
  // A FIFO would be read until whoever writes it stops, a device forever.
  if (IsOtherThanRegularFile(run.fs, list_path)) {
    Refuse(run, u"指定文件[ " + ShownText(list_path) + u" ]不是普通文件！", "txtDelLineInFile");
    return OperationResult::kRefused;
  }
  if (!run.fs->FileExists(list_path)) {
    Refuse(run, u"指定文件[ " + ShownText(list_path) + u" ]不存在！", "txtDelLineInFile");
    return OperationResult::kRefused;
  }
  // Built once, before the first file: a list file that is itself listed is
  // emptied by its own lines.
  LineSet listed;
  std::size_t longest = 0;
  Status s;
  try {
    s = LoadLineSet(run, list_path, &listed, &longest);
  } catch (const std::bad_alloc&) {
    // No listed file is being read yet: the message names the list.
    listed = LineSet();
    s = Status::IOError("内存不足", list_path);
  }
  if (!s.ok()) return ReportFailure(run, AsFailureOf(s, list_path));
  // The whole-text path for every kind, Ansi included; no hourglass.
  FileLoop loop;
  loop.busy = false;
  NotListed not_listed(listed, longest);
  constexpr TextPaths kListedPaths = {
      .ansi = TextPath::kWholeText,
      .utf8 = TextPath::kWholeText,
      .utf8_bom = TextPath::kWholeText,
      .utf16_le = TextPath::kWholeText,
      .utf16_be = TextPath::kWholeText,
  };
  return ForEachListedFile(run, loop, [&](const std::string& path, std::size_t) -> FileStep {
    const auto whole_text = [&](TextEncodingKind kind, LineEnds ends) {
      return RewriteWholeTextInParts(run, path, kind, ends, not_listed);
    };
    return TakeTextPath(run, path, kListedPaths, whole_text, whole_text);
  });
}

}  // namespace kelvaro::delete_lines
