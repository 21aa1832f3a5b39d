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

// Adds every piece of the list file (cut at CR LF, read in its own kind) to
// the set; a final CR LF adds the empty line. *longest is the length of the
// longest piece.
Status LoadLineSet(RunContext& run, const std::string& path, LineSet* set, std::size_t* longest) {
  *longest = 0;
  return ForEachPiece(run.fs, path, CharsetForKind(DetectRewritableEncoding(path, run.fs)),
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
// Every CR LF in the bytes is a separator: CR LF cannot overlap itself, and
// no UTF-8 sequence holds either byte. So the non-empty pieces joined with
// CR LF are the bytes with their leading and trailing CR LFs gone and every
// run of CR LFs made one, and whatever lies between two runs goes out as it
// came, in one write. The mark stays as it was.
class EmptyPieceDropper {
 public:
  explicit EmptyPieceDropper(LineWriter& out) : out_(out) {}

  // The next bytes of the text. What may start a run of CR LFs (a CR, a
  // CR LF, a CR LF CR at the end) waits for the next call.
  Status Take(std::string_view bytes) {
    carry_ += bytes;
    std::string_view rest = carry_;
    Status s;
    while (!rest.empty() && s.ok()) {
      if (rest.starts_with("\r\n")) {
        rest.remove_prefix(2);
        separator_due_ = true;
        continue;
      }
      const char* run = runs_.Find(rest.data(), rest.data() + rest.size());
      std::size_t put = rest.size();
      if (run != nullptr) {
        put = static_cast<std::size_t>(run - rest.data());
      } else if (rest.ends_with("\r\n\r")) {
        put -= 3;
      } else if (rest.ends_with("\r\n")) {
        put -= 2;
      } else if (rest.ends_with("\r")) {
        put -= 1;
      }
      if (put == 0) break;
      s = Put(rest.substr(0, put));
      rest.remove_prefix(put);
    }
    carry_.erase(0, carry_.size() - rest.size());
    return s;
  }

  // The text ended: a CR kept back was the last piece's last byte. A CR LF
  // with nothing after it is dropped, as the empty piece after it is.
  Status Finish() { return Put(carry_); }

 private:
  Status Put(std::string_view text) {
    if (text.empty()) return Status::OK();
    if (separator_due_ && wrote_) {
      Status s = out_.WriteBytes("\r\n");
      if (!s.ok()) return s;
    }
    separator_due_ = false;
    wrote_ = true;
    return out_.WriteBytes(text);
  }

  LineWriter& out_;
  // Found a block at a time: a search for its first byte would stop at
  // every line's CR.
  const BytePattern runs_{"\r\n\r\n", /*ignore_ascii_case=*/false};
  std::string carry_;
  bool wrote_ = false;          // a piece went out
  bool separator_due_ = false;  // a CR LF came after the last bytes put
};

Status DropEmptyUtf8Pieces(RunContext& run, const std::string& path, TextEncodingKind kind) {
  std::unique_ptr<SequentialFile> file;
  Status s = run.fs->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  std::unique_ptr<WorkFile> work;
  s = WorkFile::Create(run.fs, &work);
  if (!s.ok()) return s;
  LineWriter out(work->TakeWriter(), work->path(), LineForm::kUtf8,
                 /*write_mark=*/kind == TextEncodingKind::Utf8Bom);
  EmptyPieceDropper dropper(out);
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
        [&](TextEncodingKind) { return RewriteLineStreamInParts(run, path, not_empty); },
        [&](TextEncodingKind kind) {
          if (kind == TextEncodingKind::Utf8 || kind == TextEncodingKind::Utf8Bom) {
            return DropEmptyUtf8Pieces(run, path, kind);
          }
          return RewriteWholeTextInParts(run, path, kind, not_empty);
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
  return ForEachListedFile(run, loop, [&](const std::string& path, std::size_t) -> FileStep {
    const TextEncodingKind kind = DetectRewritableEncoding(path, run.fs);
    if (kind == TextEncodingKind::None) return LeaveListedFileAlone(run, path, kind);
    return RewriteWholeTextInParts(run, path, kind, not_listed);
  });
}

}  // namespace kelvaro::delete_lines
