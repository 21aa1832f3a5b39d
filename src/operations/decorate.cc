// Line heads and tails: every line gets a custom or numbered head and a tail,
// reusing what the line already carries at its start or end so that nothing
// is doubled.
//
// UTF-8 files take the whole-text path (cut at the file's line ends, the
// ending kept as it was: a final line end ends the last line and starts no
// line to decorate); every other text file the line-stream path (code page
// 936, UTF-16LE or UTF-16BE, every line ended with the file's line end). A
// binary file is left alone. A line longer than a part is decorated as its
// parts come, never held whole.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/part_rewrite.h"
#include "core/text_encoding.h"
#include "operations/control_declarations.h"
#include "operations/file_loop.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operation_table.h"
#include "operations/operations.h"
#include "operations/text_paths.h"

namespace kelvaro {

namespace {

struct Decoration {
  bool custom_head = false;  // OptLineHeader(0)
  bool numbered = false;     // OptLineHeader(1)
  std::u16string head;
  std::u16string tail;
  std::u16string separator;  // after the number
  bool title = false;        // ChkHeaderName: the first line is a title
};

Decoration ReadDecoration(const OperationSettings& settings) {
  Decoration d;
  d.custom_head = settings.Checked("OptLineHeader(0)");
  d.numbered = !d.custom_head && settings.Checked("OptLineHeader(1)");
  d.head = settings.Text("txtLineHead");
  d.tail = settings.Text("txtLineTail");
  switch (settings.SelectedIndex("CmbLineHeader")) {
    case 0:
      d.separator = u"\t";
      break;
    case 1:
      d.separator = u" ";
      break;
    default:
      break;
  }
  d.title = settings.Checked("ChkHeaderName");
  return d;
}

void AppendDecimal(std::uint64_t value, std::u16string* text) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) text->push_back(static_cast<char16_t>(digits[--n]));
}

// Decorates `line`, the `index`-th line of its file (from 0), into *out.
void Decorate(const Decoration& d, std::uint64_t index, std::u16string_view line,
              std::u16string* out) {
  out->clear();
  if (d.custom_head && !d.head.empty()) {
    // The shortest p for which the head's first p characters and the line
    // begin with the whole head: the line already holds the rest of it.
    const std::size_t h = d.head.size();
    std::size_t p = 0;
    while (p < h && !line.starts_with(std::u16string_view(d.head).substr(p))) ++p;
    out->append(d.head, 0, p);
  } else if (d.numbered) {
    if (d.title && index == 0) {
      out->append(u"行号");
    } else {
      AppendDecimal(d.title ? index : index + 1, out);
    }
    out->append(d.separator);
  }
  out->append(line);
  if (!d.tail.empty()) {
    // The shortest q for which the line and the tail's last q characters end
    // with the whole tail.
    const std::u16string_view b(*out);
    const std::size_t t = d.tail.size();
    std::size_t q = 0;
    while (q < t && !b.ends_with(std::u16string_view(d.tail).substr(0, t - q))) ++q;
    out->append(d.tail, t - q, q);
  }
}

// The decoration of a line that comes in parts, in the units of its text
// (char16_t) or of its UTF-8 bytes (char), as Decorate gives it for the whole
// line: the head is chosen once the line's first units that the head can
// reuse are there, and the tail from the decorated line's last units, so no
// more of the line is ever held.
template <typename Char>
class PartDecorator {
 public:
  using View = std::basic_string_view<Char>;
  using String = std::basic_string<Char>;

  // `head_at` and `tail_at` give where each character of the custom head and
  // of the tail starts in their units, and their ends; `put(View)` writes.
  PartDecorator(String head, std::vector<std::size_t> head_at, String tail,
                std::vector<std::size_t> tail_at)
      : head_(std::move(head)),
        head_at_(std::move(head_at)),
        tail_(std::move(tail)),
        tail_at_(std::move(tail_at)) {}

  // Starts a line: it gets the custom head (reused as far as the line allows)
  // when `custom`, else `fixed` (a number and its separator, or nothing).
  template <typename Put>
  Status Start(bool custom, View fixed, Put& put) {
    end_.clear();
    choosing_ = custom && !head_.empty();
    return choosing_ ? Status::OK() : Emit(fixed, put);
  }

  template <typename Put>
  Status Take(View part, Put& put) {
    if (!choosing_) return Emit(part, put);
    start_.append(part);
    return start_.size() < head_.size() ? Status::OK() : ChooseHead(put);
  }

  // Ends the line with what the tail adds to it.
  template <typename Put>
  Status End(Put& put) {
    if (choosing_) {
      Status s = ChooseHead(put);
      if (!s.ok()) return s;
    }
    if (tail_.empty()) return Status::OK();
    const View end(end_);
    const std::size_t t = tail_at_.size() - 1;
    std::size_t q = 0;
    while (q < t && !end.ends_with(View(tail_).substr(0, tail_at_[t - q]))) ++q;
    return Emit(View(tail_).substr(tail_at_[t - q]), put);
  }

 private:
  template <typename Put>
  Status ChooseHead(Put& put) {
    choosing_ = false;
    const View start(start_);
    std::size_t p = 0;
    while (p + 1 < head_at_.size() && !start.starts_with(View(head_).substr(head_at_[p]))) ++p;
    Status s = Emit(View(head_).substr(0, head_at_[p]), put);
    if (s.ok()) s = Emit(start, put);
    start_.clear();
    return s;
  }

  // Writes `units`, keeping the decorated line's last units that the tail
  // can reuse.
  template <typename Put>
  Status Emit(View units, Put& put) {
    if (units.empty()) return Status::OK();
    const std::size_t keep = tail_.size();
    if (units.size() >= keep) {
      end_.assign(units.substr(units.size() - keep));
    } else {
      end_.append(units);
      if (end_.size() > keep) end_.erase(0, end_.size() - keep);
    }
    return put(units);
  }

  String head_;
  std::vector<std::size_t> head_at_;
  String tail_;
  std::vector<std::size_t> tail_at_;
  bool choosing_ = false;
  String start_;  // the line's first units, while the head is not chosen
  String end_;    // the decorated line's last units, as many as the tail's
};

std::vector<std::size_t> EveryUnit(std::size_t units) {
  std::vector<std::size_t> at(units + 1);
  for (std::size_t i = 0; i <= units; ++i) at[i] = i;
  return at;
}

PartDecorator<char16_t> TextPartDecorator(const Decoration& d) {
  return PartDecorator<char16_t>(d.head, EveryUnit(d.head.size()), d.tail,
                                 EveryUnit(d.tail.size()));
}

// The number (or title) and separator a numbered line starts with; nothing
// for a line that gets no number.
std::u16string NumberedHead(const Decoration& d, std::uint64_t index) {
  std::u16string head;
  if (!d.numbered) return head;
  if (d.title && index == 0) {
    head = u"行号";
  } else {
    AppendDecimal(d.title ? index : index + 1, &head);
  }
  return head + d.separator;
}

// A Decoration in UTF-8 bytes, for heads and tails without surrogates. A
// decoded line starts or ends with such a text exactly when its bytes start
// or end with the text's bytes: each of its characters is a whole sequence,
// which nothing before or after it changes. So the whole-text path of a
// UTF-8 file decorates the pieces' bytes, as Decorate does their text.
class Utf8Decoration {
 public:
  explicit Utf8Decoration(const Decoration& d) : d_(d) {
    usable_ = !HasSurrogate(d.head) && !HasSurrogate(d.tail) && !HasSurrogate(d.separator);
    Encode(d.head, &head_, &head_at_);
    Encode(d.tail, &tail_, &tail_at_);
    separator_ = TextToUtf8(d.separator);
  }

  bool usable() const { return usable_; }

  PartDecorator<char> Parts() const { return {head_, head_at_, tail_, tail_at_}; }

  void Decorate(std::uint64_t index, std::string_view line, std::string* out) const {
    out->clear();
    if (d_.custom_head && !head_.empty()) {
      std::size_t p = 0;
      while (p < d_.head.size() && !line.starts_with(std::string_view(head_).substr(head_at_[p]))) {
        ++p;
      }
      out->append(head_, 0, head_at_[p]);
    } else if (d_.numbered) {
      if (d_.title && index == 0) {
        out->append("\xE8\xA1\x8C\xE5\x8F\xB7");  // 行号
      } else {
        out->append(std::to_string(d_.title ? index : index + 1));
      }
      out->append(separator_);
    }
    out->append(line);
    if (!tail_.empty()) {
      const std::string_view b(*out);
      const std::size_t t = d_.tail.size();
      std::size_t q = 0;
      while (q < t && !b.ends_with(std::string_view(tail_).substr(0, tail_at_[t - q]))) ++q;
      out->append(tail_, tail_at_[t - q], std::string::npos);
    }
  }

 private:
  // The bytes of `text`, and where in them each of its units starts (one
  // more entry for the end).
  static void Encode(std::u16string_view text, std::string* bytes, std::vector<std::size_t>* at) {
    bytes->clear();
    at->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
      at->push_back(bytes->size());
      *bytes += TextToUtf8(text.substr(i, 1));
    }
    at->push_back(bytes->size());
  }

  const Decoration& d_;
  bool usable_ = false;
  std::string head_;
  std::vector<std::size_t> head_at_;
  std::string tail_;
  std::vector<std::size_t> tail_at_;
  std::string separator_;
};

// The decoration of one file's lines, numbered from 0 (a transform of
// core/part_rewrite.h), on their text or, with `bytes` given, on their UTF-8
// bytes.
template <typename Char>
class LineDecorator {
 public:
  using View = std::basic_string_view<Char>;

  explicit LineDecorator(const Decoration& d) requires std::is_same_v<Char, char16_t>
      : d_(d), parts_(TextPartDecorator(d)) {}
  LineDecorator(const Decoration& d,
                const Utf8Decoration& bytes) requires std::is_same_v<Char, char>
      : d_(d), bytes_(&bytes), parts_(bytes.Parts()) {}

  View Whole(View line) {
    if constexpr (std::is_same_v<Char, char>) {
      bytes_->Decorate(index_++, line, &decorated_);
    } else {
      Decorate(d_, index_++, line, &decorated_);
    }
    return decorated_;
  }

  template <typename Put>
  Status Start(Put& put) {
    std::u16string head = NumberedHead(d_, index_++);
    if constexpr (std::is_same_v<Char, char>) {
      return parts_.Start(d_.custom_head, TextToUtf8(head), put);
    } else {
      return parts_.Start(d_.custom_head, head, put);
    }
  }

  template <typename Put>
  Status Take(View text, bool last, Put& put) {
    Status s = parts_.Take(text, put);
    if (s.ok() && last) s = parts_.End(put);
    return s;
  }

 private:
  const Decoration& d_;
  const Utf8Decoration* bytes_ = nullptr;
  PartDecorator<Char> parts_;
  std::uint64_t index_ = 0;
  std::basic_string<Char> decorated_;
};

Status DecorateLines(RunContext& run, const Decoration& d, const std::string& path, LineForm form,
                     LineEnds ends) {
  LineDecorator<char16_t> decorator(d);
  return RewriteLinesInParts(run.fs, path, form, ends, decorator);
}

Status DecorateText(RunContext& run, const Decoration& d, const std::string& path,
                    TextEncodingKind kind, LineEnds ends) {
  const auto before_replace = [&run] { run.host.ProcessEvents(); };
  const Utf8Decoration bytes(d);
  if (bytes.usable()) {
    LineDecorator<char> decorator(d, bytes);
    return RewritePiecesInParts<char>(run.fs, path, kind, ends, decorator, before_replace);
  }
  LineDecorator<char16_t> decorator(d);
  return RewritePiecesInParts(run.fs, path, kind, ends, decorator, before_replace);
}

// A missing or binary file is left alone; an empty one gets its (no) lines in
// code page 936.
constexpr TextPaths kDecoratePaths = kUtf8WholeOthersByLines;

}  // namespace

OperationResult RunDecorate(RunContext& run) {
  const Decoration d = ReadDecoration(run.settings);
  if (d.custom_head && d.head.empty() && d.tail.empty()) return OperationResult::kRefused;
  return ForEachListedFile(run, {}, [&](const std::string& path, std::size_t) -> FileStep {
    return TakeTextPath(
        run, path, kDecoratePaths,
        [&](TextEncodingKind kind, LineEnds ends) {
          return DecorateLines(run, d, path, LineFormForKind(kind), ends);
        },
        [&](TextEncodingKind kind, LineEnds ends) {
          return DecorateText(run, d, path, kind, ends);
        });
  });
}

// The option button, its panel and what the run reads.
namespace {

constexpr OptionMember kOptLineHeader[] = {{0, "OptLineHeader(0)"}, {1, "OptLineHeader(1)"}};
constexpr ControlSpec kDecorateControls[] = {
    control::Options("OptLineHeader", kOptLineHeader, 1,
                     control::Saved(StoredAs::kNonZeroOption, "1")),
    control::Text("txtLineHead", u"", control::Saved(StoredAs::kText, "")),
    control::List("CmbLineHeader", 2, 0, control::Saved(StoredAs::kList, "0")),  // TAB键, 空格
    control::Check("ChkHeaderName", control::Saved(StoredAs::kCheck, "0")),
    control::Text("txtLineTail", u"", control::Saved(StoredAs::kText, "")),
};

}  // namespace

KELVARO_OPERATION(decorate) = {
    .id = 6,
    .cli_name = "decorate",
    .caption = u"添加行首行尾",
    .rewrites_listed_files = true,
    .run = RunDecorate,
    .controls = kDecorateControls,
};

}  // namespace kelvaro
