// Line heads and tails: every line gets a custom or numbered head and a tail,
// reusing what the line already carries at its start or end so that nothing
// is doubled.
//
// UTF-8 files take the whole-text path (cut at CR LF, the ending kept as it
// was); every other text file the line-stream path (code page 936, UTF-16LE
// or UTF-16BE, every line ended with CR LF). A binary file is left alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_rewrite.h"
#include "core/line_stream.h"
#include "core/piece_rewrite.h"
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

Status DecorateLines(RunContext& run, const Decoration& d, const std::string& path, LineForm form) {
  std::u16string decorated;
  std::uint64_t index = 0;
  return RewriteLines(run.fs, path, form, [&](const std::u16string& line, LineWriter& out) {
    Decorate(d, index++, line, &decorated);
    return out.WriteLine(decorated);
  });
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
  static bool HasSurrogate(std::u16string_view text) {
    for (char16_t c : text) {
      if (c >= 0xD800 && c <= 0xDFFF) return true;
    }
    return false;
  }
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

Status DecorateText(RunContext& run, const Decoration& d, const std::string& path,
                    TextEncodingKind kind) {
  const Utf8Decoration bytes_decoration(d);
  std::u16string piece;
  std::u16string decorated;
  std::string decorated_bytes;
  std::uint64_t index = 0;
  return RewritePieces(
      run.fs, path, kind,
      [&](PieceReader& in, PieceWriter& out) {
        if (bytes_decoration.usable()) {
          std::string_view bytes;
          while (in.NextBytes(&bytes)) {
            bytes_decoration.Decorate(index++, bytes, &decorated_bytes);
            Status s = out.StartPiece();
            if (s.ok()) s = out.WriteBytes(decorated_bytes);
            if (!s.ok()) return s;
          }
          return Status::OK();
        }
        while (in.Next(&piece)) {
          Decorate(d, index++, piece, &decorated);
          Status s = out.StartPiece();
          if (s.ok()) s = out.Write(decorated);
          if (!s.ok()) return s;
        }
        return Status::OK();
      },
      [&run] { run.host.ProcessEvents(); });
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
        run.fs, path, kDecoratePaths,
        [&](TextEncodingKind kind) { return DecorateLines(run, d, path, LineFormForKind(kind)); },
        [&](TextEncodingKind kind) { return DecorateText(run, d, path, kind); });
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
