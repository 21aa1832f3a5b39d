#include "cli/dry_run.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/file_system.h"
#include "core/line_diff.h"
#include "history/run_preview.h"

namespace kelvaro::cli {
namespace {

constexpr std::size_t kStatGraphWidth = 40;

// The bytes of `name` from `at` that make one well-formed UTF-8 character,
// or 0.
std::size_t CharacterLength(std::string_view name, std::size_t at, UChar32* character) {
  std::int32_t next = static_cast<std::int32_t>(at);
  U8_NEXT(name.data(), next, static_cast<std::int32_t>(name.size()), *character);
  return *character < 0 ? 0 : static_cast<std::size_t>(next) - at;
}

// `name` as git prints a name with core.quotePath off, so that patch and
// git apply read back every byte: in double quotes, with C escapes, when it
// holds a control character, a quote or a backslash. A byte that is not
// UTF-8 is quoted too (octal, as git does), since no terminal shows it, and
// so is a name that ends in a space, which patch drops from a bare name.
std::string QuotedName(std::string_view name) {
  constexpr std::string_view kEscaped = "\a\b\t\n\v\f\r\"\\";
  constexpr std::string_view kLetters = "abtnvfr\"\\";
  std::string quoted = "\"";
  bool needed = name.ends_with(' ');
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    UChar32 character;
    const std::size_t letter = kEscaped.find(name[at]);
    const std::size_t length =
        byte < 0x20 || byte == 0x7f ? 0 : CharacterLength(name, at, &character);
    if (letter != std::string_view::npos) {
      quoted += '\\';
      quoted += kLetters[letter];
      ++at;
    } else if (length == 0) {
      quoted += '\\';
      quoted += static_cast<char>('0' + (byte >> 6));
      quoted += static_cast<char>('0' + ((byte >> 3) & 7));
      quoted += static_cast<char>('0' + (byte & 7));
      ++at;
    } else {
      quoted.append(name.substr(at, length));
      at += length;
      continue;
    }
    needed = true;
  }
  return needed ? quoted + '"' : std::string(name);
}

// The columns `name` takes on a terminal, as git's --stat lines them up: a
// wide character takes two, a byte that is not UTF-8 one.
std::size_t DisplayWidth(std::string_view name) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < name.size();) {
    UChar32 character;
    const std::size_t length = CharacterLength(name, at, &character);
    if (length == 0) {
      ++width;
      ++at;
      continue;
    }
    const auto east_asian =
        static_cast<UEastAsianWidth>(u_getIntPropertyValue(character, UCHAR_EAST_ASIAN_WIDTH));
    width += east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
    at += length;
  }
  return width;
}

// `folder` (a resolved path) followed by `rest`, whose "." and ".." are
// taken as written: none of it is there yet to be a link.
std::string Joined(std::string folder, std::string_view rest) {
  for (std::size_t from = 0; from <= rest.size();) {
    const std::size_t to = std::min(rest.find('/', from), rest.size());
    const std::string_view part = rest.substr(from, to - from);
    if (part == "..") {
      folder.erase(std::max<std::size_t>(folder.rfind('/'), 1));
    } else if (!part.empty() && part != ".") {
      if (folder.back() != '/') folder += '/';
      folder += part;
    }
    from = to + 1;
  }
  return folder;
}

// The path of the file the run would change, its folder as the kernel
// reaches it: "x/../y" through a link in x is not ./y, and a patch that named
// ./y would change the wrong file. A folder the run would make is not there
// yet; its missing part holds no link and is taken as written.
std::string ReachedPath(const std::string& path) {
  for (std::size_t cut = path.rfind('/'); cut != std::string::npos;
       cut = cut == 0 ? std::string::npos : path.rfind('/', cut - 1)) {
    const std::string folder = cut == 0 ? "/" : path.substr(0, cut);
    if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
      std::string reached = resolved;
      std::free(resolved);
      return Joined(std::move(reached), std::string_view(path).substr(cut + 1));
    }
  }
  return path;
}

// The name a file is shown by: below the current folder relative to it,
// elsewhere in full.
std::string ShownPath(const std::string& path, const std::string& current_folder) {
  const std::string reached = ReachedPath(path);
  if (current_folder.empty()) return reached;
  std::string folder = current_folder;
  if (folder.back() != '/') folder += '/';
  return reached.starts_with(folder) ? reached.substr(folder.size()) : reached;
}

// The patch's name of a side, quoted, with the tab that ends a name for
// patch: "a/x.txt" below the current folder, the full path elsewhere (which
// -p1 does not reach from there), /dev/null for a side that is not there.
std::string SideName(char side, const std::string& shown, bool present) {
  if (!present) return "/dev/null\t";
  if (!shown.empty() && shown.front() == '/') return QuotedName(shown) + "\t";
  return QuotedName(std::string(1, side) + "/" + shown) + "\t";
}

// The encoding a side is written in; an empty side with none is "none",
// not "not text".
std::string_view EncodingLabel(TextEncodingKind kind, std::uint64_t size) {
  return kind == TextEncodingKind::None && size == 0 ? "none" : EncodingName(kind);
}

Status WriteStat(const std::vector<PreviewedFile>& files, FileSystem* fs,
                 const DryRunOptions& options, std::ostream& out) {
  struct Row {
    std::string name;
    std::uint64_t insertions, deletions;
  };
  std::vector<Row> rows;
  for (const PreviewedFile& file : files) {
    ChangeCounts c;
    Status s = CountPreviewedChanges(fs, file, &c);
    if (!s.ok()) return s;
    if (c == ChangeCounts{} && file.change == PreviewedFile::Change::kRewritten) continue;
    rows.push_back({QuotedName(ShownPath(file.path, options.current_folder)), c.changed + c.added,
                    c.changed + c.removed});
  }
  std::size_t name_width = 0, number_width = 1;
  std::uint64_t most = 0, insertions = 0, deletions = 0;
  for (const Row& row : rows) {
    name_width = std::max(name_width, DisplayWidth(row.name));
    number_width = std::max(number_width, std::to_string(row.insertions + row.deletions).size());
    most = std::max(most, row.insertions + row.deletions);
    insertions += row.insertions;
    deletions += row.deletions;
  }
  for (const Row& row : rows) {
    const std::uint64_t total = row.insertions + row.deletions;
    std::uint64_t plus = row.insertions, minus = row.deletions;
    if (most > kStatGraphWidth) {
      // Scaled as git scales: a change that is there shows at least one mark.
      plus = row.insertions == 0
                 ? 0
                 : std::max<std::uint64_t>(1, row.insertions * kStatGraphWidth / most);
      minus = row.deletions == 0
                  ? 0
                  : std::max<std::uint64_t>(1, row.deletions * kStatGraphWidth / most);
    }
    const std::string number = std::to_string(total);
    out << " " << row.name << std::string(name_width - DisplayWidth(row.name), ' ') << " | "
        << std::string(number_width - number.size(), ' ') << number << " " << std::string(plus, '+')
        << std::string(minus, '-') << "\n";
  }
  out << " " << rows.size() << (rows.size() == 1 ? " file changed" : " files changed");
  if (insertions > 0 || deletions == 0) {
    out << ", " << insertions << (insertions == 1 ? " insertion(+)" : " insertions(+)");
  }
  if (deletions > 0 || insertions == 0) {
    out << ", " << deletions << (deletions == 1 ? " deletion(-)" : " deletions(-)");
  }
  out << "\n";
  return Status::OK();
}

}  // namespace

std::string_view EncodingName(TextEncodingKind kind) {
  switch (kind) {
    case TextEncodingKind::Ansi:
      return "GBK (code page 936)";
    case TextEncodingKind::Utf8:
      return "UTF-8";
    case TextEncodingKind::Utf8Bom:
      return "UTF-8 with BOM";
    case TextEncodingKind::Utf16Le:
      return "UTF-16LE";
    case TextEncodingKind::Utf16Be:
      return "UTF-16BE";
    case TextEncodingKind::None:
      break;
  }
  return "not text";
}

Status WriteDryRun(RunPreview& preview, FileSystem* fs, const DryRunOptions& options,
                   std::ostream& out) {
  const std::vector<PreviewedFile> files = preview.Files();
  if (options.stat) return WriteStat(files, fs, options, out);
  const bool text = options.form == DryRunForm::kText;
  std::vector<std::string> empty_created;
  for (const PreviewedFile& file : files) {
    const std::string shown = ShownPath(file.path, options.current_folder);
    const std::uint64_t size =
        file.change == PreviewedFile::Change::kRemoved ? file.size_before : file.size_after;
    const std::string_view label = EncodingLabel(file.kind, size);
    if (text && file.change == PreviewedFile::Change::kCreated) {
      out << "new file " << QuotedName(shown) << " (" << file.size_after << " bytes, " << label
          << ")\n";
      continue;
    }
    std::unique_ptr<LineSource> old_lines, new_lines;
    Status s = OpenPreviewedLines(fs, file, text, &old_lines, &new_lines);
    if (!s.ok()) return s;
    bool header_written = false;
    const auto write = [&](std::string_view bytes) {
      if (!header_written) {
        header_written = true;
        // Before the "---" line, where patch and git apply skip what they
        // do not know. The name is quoted here too: a raw newline in it
        // would start a line of its own, which patch could take for a header.
        out << "Kelvaro-Encoding: " << QuotedName(shown) << ": " << label << "\n";
        out << "--- " << SideName('a', shown, file.change != PreviewedFile::Change::kCreated)
            << "\n";
        out << "+++ " << SideName('b', shown, file.change != PreviewedFile::Change::kRemoved)
            << "\n";
      }
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    UnifiedSink sink(fs, write);
    if (text) sink.NoteLineEnds(*old_lines, *new_lines);
    s = DiffLines(*old_lines, *new_lines, sink);
    Status finished = sink.Finish();
    if (!s.ok()) return s;
    if (!finished.ok()) return finished;
    if (!header_written && file.change == PreviewedFile::Change::kCreated) {
      empty_created.push_back(shown);
    } else if (!header_written && file.change == PreviewedFile::Change::kRemoved) {
      // GNU patch refuses to remove a file that is already empty.
      out << "removed empty file " << QuotedName(shown) << "\n";
    }
  }
  // An empty file made has no lines for a hunk: git's header for a new file
  // is what both tools create it from. Last, since GNU patch takes the
  // "---" lines after such a header for the same file. A name outside the
  // current folder keeps its "/" after the prefix, so -p1 from "/" reaches it.
  // Its two names are parted by a space alone, so a name with a space is
  // quoted too, as patch and git read it.
  const auto header_name = [](const std::string& name) {
    const std::string quoted = QuotedName(name);
    return quoted == name && name.find(' ') != std::string::npos ? '"' + name + '"' : quoted;
  };
  for (const std::string& shown : empty_created) {
    const std::string name = shown.starts_with('/') ? shown : "/" + shown;
    out << "diff --git " << header_name("a" + name) << " " << header_name("b" + name)
        << "\nnew file mode 100644\n";
  }
  return Status::OK();
}

}  // namespace kelvaro::cli
