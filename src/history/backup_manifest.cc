/*
 * Reads and writes the line-based journal that records what a run did to files. Writing goes
 * through ManifestWriter, whose record methods build one escaped line and hand it to Record, which
 * appends it to the file. Reading goes through ParseBackupManifest, which checks the first line
 * and feeds each finished line to a ManifestReader, and that folds the records into one
 * BackupEntry per path. The order of records matters: a path needs its "original" or "created"
 * record before "writing", "wrote", "removed" or "undone" can attach to it. The writer's field
 * order and the reader's field indexes have to change together.
 */
#include "history/backup_manifest.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "core/replace_journal.h"
#include "history/backup_system.h"

namespace kelvaro {
namespace {

// Kept without its line end, because the parser compares it with the text before the first "\n".
// Changing it makes manifests already on disk unreadable.
constexpr std::string_view kFirstLine = "kelvaro-backup 1";

// The length of the well-formed UTF-8 sequence at the start of `bytes`; 0
// when it does not start with one.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed. Unlike `in`,
  // this does not check bounds, so `bytes` must not be empty.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto in = [&](std::size_t i, unsigned low, unsigned high) {
    return i < bytes.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out since they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After 0xE0 a second byte below 0xA0 would be overlong, and after 0xED one above 0x9F would
    // encode a surrogate.
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return in(1, low, high) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After 0xF0 a second byte below 0x90 would be overlong, and after 0xF4 one above 0x8F would
    // go past U+10FFFF.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return in(1, low, high) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Succeeds only when the whole text is the number: "12x" stops before the end and fails, as do a
// leading space or "+". On a range error *value keeps what it had.
template <typename Number>
bool ParseNumber(std::string_view text, Number* value) {
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && at == end && !text.empty();
}

// Cuts at every single space, so two spaces in a row give an empty field between them. The result
// has at least one field even for an empty line, which lets Read look at fields[0] unchecked. The
// views point into `line` and live no longer than its text.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t space = line.find(' ');
    fields.push_back(line.substr(0, space));
    if (space == std::string_view::npos) return fields;
    line.remove_prefix(space + 1);
  }
}

std::string_view StateName(RunState state) {
  switch (state) {
    case RunState::kCompleted:
      return "completed";
    case RunState::kStopped:
      return "stopped";
    case RunState::kFailed:
      return "failed";
    case RunState::kUndone:
      return "undone";
    case RunState::kUnfinished:
      // There is no default case, so a compiler that checks enum switches can point out a state
      // added later.
      break;
  }
  return "unfinished";
}

// Goes through StateName so that both directions share one spelling. "unfinished" is not among the
// candidates: it is what the absence of a state record means, so a record naming it is skipped.
bool StateFromName(std::string_view name, RunState* state) {
  for (RunState candidate :
       {RunState::kCompleted, RunState::kStopped, RunState::kFailed, RunState::kUndone}) {
    if (name == StateName(candidate)) {
      *state = candidate;
      return true;
    }
  }
  return false;
}

// Whether `name` is a number the run gives an original: digits, no leading
// zero; *number its value when it fits.
bool IsBackupName(std::string_view name, std::uint64_t* number) {
  // 19 digits at most keeps the value below 2^64, as 9999999999999999999 is less than
  // 18446744073709551615. Digits alone also mean the name cannot hold a "/" or be "..".
  return !name.empty() && name[0] != '0' && name.size() <= 19 && ParseNumber(name, number);
}

// The FILE fields at `at` of a record, when there are any.
bool ParseFile(const std::vector<std::string_view>& fields, std::size_t at,
               std::optional<FileIdentity>* file) {
  // No FILE fields is valid and leaves *file as it was. Otherwise exactly three must follow: with
  // `at` 5, a record of 5 or 8 fields passes and one of 6 or 7 fails.
  if (fields.size() == at) return true;
  FileIdentity identity;
  if (fields.size() != at + 3 || !ParseNumber(fields[at], &identity.device) ||
      !ParseNumber(fields[at + 1], &identity.inode) ||
      !ParseNumber(fields[at + 2], &identity.generation)) {
    return false;
  }
  *file = identity;
  return true;
}

// Brings its own leading space, so a record without a file ends right after the digest and
// ParseFile sees no extra field.
std::string FileFields(const std::optional<FileIdentity>& file) {
  if (!file) return {};
  return " " + std::to_string(file->device) + " " + std::to_string(file->inode) + " " +
         std::to_string(file->generation);
}

// Folds the records into the manifest, one line at a time.
class ManifestReader {
 public:
  explicit ManifestReader(BackupManifest* manifest) : manifest_(manifest) {}

  // Skips a line it cannot read; *damage says why when the line is one no
  // run of ours writes.
  void Read(std::string_view line, std::string* damage) {
    const std::vector<std::string_view> fields = SplitFields(line);
    const std::string_view kind = fields[0];
    if (kind == "run" && fields.size() == 2) {
      ParseNumber(fields[1], &manifest_->started);
      return;
    }
    if (kind == "state" && fields.size() == 3) {
      RunState state;
      std::int64_t time = 0;
      // Both fields are parsed before either is stored, so an unreadable state record leaves the
      // previous one in force. Of several good ones, the last counts.
      if (StateFromName(fields[1], &state) && ParseNumber(fields[2], &time)) {
        manifest_->state = state;
        manifest_->ended = time;
      }
      return;
    }
    // Kinds outside this list are dropped before their path is looked at, so an unknown record
    // does not count as damage. A new kind with a path has to be added here as well as to the
    // branches below.
    static constexpr std::string_view kPathKinds[] = {"folder",  "original", "created", "wrote",
                                                      "writing", "removed",  "undone"};
    if (fields.size() < 2 ||
        std::find(std::begin(kPathKinds), std::end(kPathKinds), kind) == std::end(kPathKinds)) {
      return;
    }
    std::string path;
    if (!UnescapeManifestField(fields[1], &path)) return;
    // Undo would resolve a relative path from wherever it runs, and a NUL
    // would end the path the kernel is given early.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
      *damage = "路径 " + std::string(fields[1]) + " 无效";
      return;
    }
    if (kind == "folder" && fields.size() == 2) {
      manifest_->folders.push_back(std::move(path));
    } else if (kind == "original" && fields.size() == 3) {
      std::string backup;
      if (!UnescapeManifestField(fields[2], &backup)) return;
      std::uint64_t number = 0;
      // Names must rise from record to record: after "2", both "2" and "1" are damage. This keeps
      // two originals from claiming the same backup file.
      if (!IsBackupName(backup, &number) || number <= last_backup_) {
        *damage = "备份文件名 " + std::string(fields[2]) + " 无效";
        return;
      }
      // Moves on even when the record is then ignored as a second original of its path, since that
      // number is used up too.
      last_backup_ = number;
      // A second original of one path would be the run's own content; the
      // first one is the user's.
      if (Find(path) == nullptr) Add(std::move(path))->backup = std::move(backup);
    } else if (kind == "created" && fields.size() == 2) {
      // The entry's empty backup name is what marks it as created. A path already known keeps its
      // entry, so a saved original is not forgotten.
      if (Find(path) == nullptr) Add(std::move(path));
    } else if (kind == "wrote" && fields.size() >= 5) {
      BackupEntry* entry = Find(path);
      WrittenContent content;
      if (entry == nullptr || !ParseNumber(fields[2], &content.size) ||
          !ParseNumber(fields[3], &content.modified) ||
          !DigestFromHex(fields[4], &content.digest) || !ParseFile(fields, 5, &content.file)) {
        return;
      }
      // The confirmation of the "writing" before it.
      if (intended_.erase(path) > 0 && entry->writes.back().size == content.size &&
          entry->writes.back().digest == content.digest) {
        // The confirmed content replaces the intended one, so a "writing" and "wrote" pair of the
        // same size and digest leaves one element, now with its modification time. When they
        // differ, both stay in the list.
        entry->writes.pop_back();
      }
      entry->writes.push_back(content);
      entry->after = BackupEntry::After::kWritten;
    } else if (kind == "writing" && fields.size() >= 4) {
      BackupEntry* entry = Find(path);
      WrittenContent content;
      if (entry == nullptr || !ParseNumber(fields[2], &content.size) ||
          !DigestFromHex(fields[3], &content.digest) || !ParseFile(fields, 4, &content.file)) {
        return;
      }
      // Not confirmed: the copy may never have started. Recovery finishes a
      // copy that did, and then the file holds this content.
      entry->writes.push_back(content);
      // Also takes back an earlier kWritten: the last write is again one whose outcome is not
      // known.
      entry->after = BackupEntry::After::kUnconfirmed;
      intended_.insert(path);
    } else if (kind == "removed" && fields.size() == 2) {
      if (BackupEntry* entry = Find(path)) entry->after = BackupEntry::After::kRemoved;
    } else if (kind == "undone" && fields.size() == 2) {
      if (BackupEntry* entry = Find(path)) entry->undone = true;
    }
  }

 private:
  // The pointer goes into the `files` vector and is valid until the next Add, which may move the
  // elements.
  BackupEntry* Find(const std::string& path) {
    auto it = index_.find(path);
    return it == index_.end() ? nullptr : &manifest_->files[it->second];
  }
  BackupEntry* Add(std::string path) {
    // Indexed before the element is added, so the current size is the position it will get.
    // Positions are stored, not pointers, because they survive the vector's growth.
    index_.emplace(path, manifest_->files.size());
    manifest_->files.emplace_back();
    manifest_->files.back().path = std::move(path);
    return &manifest_->files.back();
  }

  BackupManifest* manifest_;
  std::unordered_map<std::string, std::size_t> index_;
  // The paths whose last write is a "writing" not confirmed yet.
  std::unordered_set<std::string> intended_;
  std::uint64_t last_backup_ = 0;
};

}  // namespace

// Well-formed sequences are copied whole, and a byte that starts none is escaped alone before
// trying again at the next one. "a b%" becomes "a%20b%25". No space or line end is left in a
// field, which is what lets records be split on them.
std::string EscapeManifestField(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string field;
  field.reserve(bytes.size());
  while (!bytes.empty()) {
    const unsigned char first = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = Utf8SequenceLength(bytes);
    if (length == 0 || first <= 0x20 || first == 0x7F || first == '%') {
      field += '%';
      field += kDigits[first >> 4];
      field += kDigits[first & 0xF];
      bytes.remove_prefix(1);
    } else {
      field.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return field;
}

bool UnescapeManifestField(std::string_view field, std::string* bytes) {
  bytes->clear();
  bytes->reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      *bytes += field[i];
      continue;
    }
    // Both digits must be inside the field: "%4" has size 2 and fails at i = 0, while "%41" has
    // size 3 and gives "A".
    if (i + 2 >= field.size()) return false;
    const int high = HexValue(field[i + 1]);
    const int low = HexValue(field[i + 2]);
    if (high < 0 || low < 0) return false;
    *bytes += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own step passes the "%".
    i += 2;
  }
  return true;
}

// Copies the same three members that ParseFile fills in, so an identity reduced here can be
// compared with one read back from a manifest.
FileIdentity FileOf(const FileIdentity& identity) {
  FileIdentity file;
  file.device = identity.device;
  file.inode = identity.inode;
  file.generation = identity.generation;
  return file;
}

Status ParseBackupManifest(std::string_view text, BackupManifest* manifest) {
  *manifest = BackupManifest();
  const std::size_t first_end = text.find('\n');
  // A first line without its line end is refused too; IsUnwrittenManifest is how a caller tells
  // that case apart.
  if (first_end == std::string_view::npos || text.substr(0, first_end) != kFirstLine) {
    return Status::InvalidArgument("备份清单已损坏：不是备份清单");
  }
  text.remove_prefix(first_end + 1);
  ManifestReader reader(manifest);
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    std::string damage;
    reader.Read(text.substr(0, end), &damage);
    if (!damage.empty()) {
      *manifest = BackupManifest();
      return Status::InvalidArgument("备份清单已损坏：" + damage);
    }
    text.remove_prefix(end + 1);
  }
  // What is left has no line end: a record the run did not finish writing.
  return Status::OK();
}

// The full first line still counts while its "\n" is missing; with the "\n" the text is longer
// than kFirstLine and the answer is false.
bool IsUnwrittenManifest(std::string_view text) {
  return text.size() <= kFirstLine.size() && kFirstLine.starts_with(text);
}

ManifestWriter::ManifestWriter(std::unique_ptr<BackupFile> file) : file_(std::move(file)) {}

// Defined here, where BackupFile is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
ManifestWriter::~ManifestWriter() = default;

Status ManifestWriter::Create(std::unique_ptr<BackupFile> file, std::int64_t started,
                              std::unique_ptr<ManifestWriter>* result) {
  result->reset();
  std::unique_ptr<ManifestWriter> writer(new ManifestWriter(std::move(file)));
  // Both lines go out in one append, with Record adding the last line end. On failure the writer,
  // and the file it owns, go away and *result stays null.
  Status s = writer->Record(std::string(kFirstLine) + "\nrun " + std::to_string(started));
  if (!s.ok()) return s;
  *result = std::move(writer);
  return Status::OK();
}

Status ManifestWriter::Append(std::unique_ptr<BackupFile> file, std::string_view text,
                              std::unique_ptr<ManifestWriter>* result) {
  result->reset();
  // `text` must be the file's current content. Without this line end, the first new record would
  // be glued to the torn one and lost with it.
  if (!text.empty() && text.back() != '\n') {
    Status s = file->Append("\n");
    if (!s.ok()) return s;
  }
  result->reset(new ManifestWriter(std::move(file)));
  return Status::OK();
}

namespace {

// Undo may run from another folder than the run: a path is kept as the
// absolute path the run reached.
std::string PathField(std::string_view path) {
  return EscapeManifestField(AbsolutePath(std::string(path)));
}

}  // namespace

Status ManifestWriter::Record(std::string line) {
  line += '\n';
  return file_->Append(line);
}

// `backup` has to be a higher number than those recorded before, or the parser rejects the whole
// manifest.
Status ManifestWriter::Original(std::string_view path, std::string_view backup) {
  return Record("original " + PathField(path) + " " + EscapeManifestField(backup));
}

Status ManifestWriter::Created(std::string_view path) {
  return Record("created " + PathField(path));
}

Status ManifestWriter::Folder(std::string_view path) {
  return Record("folder " + PathField(path));
}

// Size, time and digest stand in the order Read expects at fields 2, 3 and 4, with the file's
// identity from field 5.
Status ManifestWriter::Wrote(std::string_view path, const WrittenContent& content) {
  return Record("wrote " + PathField(path) + " " + std::to_string(content.size) + " " +
                std::to_string(content.modified) + " " + DigestToHex(content.digest) +
                FileFields(content.file));
}

// Carries no modification time, as the copy has not happened yet, so the digest is field 3 and the
// identity starts at field 4.
Status ManifestWriter::Writing(std::string_view path, const WrittenContent& content) {
  return Record("writing " + PathField(path) + " " + std::to_string(content.size) + " " +
                DigestToHex(content.digest) + FileFields(content.file));
}

Status ManifestWriter::Removed(std::string_view path) {
  return Record("removed " + PathField(path));
}

Status ManifestWriter::Undone(std::string_view path) {
  return Record("undone " + PathField(path));
}

// Can be appended again later, as the parser lets the last readable state win.
Status ManifestWriter::State(RunState state, std::int64_t time) {
  return Record("state " + std::string(StateName(state)) + " " + std::to_string(time));
}

Status ManifestWriter::Sync() { return file_->Sync(); }

Status ManifestWriter::Close() { return file_->Close(); }

std::int64_t SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace kelvaro
