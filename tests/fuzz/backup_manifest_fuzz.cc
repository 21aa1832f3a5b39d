// The backup manifest: its parser over any text, its field escapes over any
// bytes, and what its writer writes read back.
//
// Input: a mode byte, then
//   mode even  the manifest's text, parsed as it is;
//   mode odd   records for a writer, each a kind byte and its fields, then
//              (after the records) a torn last line. A field of bytes is a
//              length byte and that many bytes; a path is "/" and such a
//              field without its NUL bytes; a number is 8 bytes,
//              little-endian; a digest 32 bytes; a file a byte (odd: a file
//              follows) and three numbers. The kinds, by kind byte % 9:
//                0 original PATH GAP-BYTE (the name is the last one given
//                  plus 1 + GAP % 3)   1 created PATH   2 folder PATH
//                3 wrote PATH SIZE MTIME DIGEST FILE   4 removed PATH
//                5 undone PATH   6 state FIELD TIME (the field's first byte
//                names the state)   7 the records end; the rest is the
//                torn line (up to a line end)   8 writing PATH SIZE DIGEST
//                FILE
//              The first 8 bytes are the run's start.
//
// Properties: parsing fails on a text without the first line; what it reads
// holds each path once, every path absolute and without NUL, and originals
// named by rising numbers; any bytes survive escaping as a field that holds
// no blank, no control byte and only well-formed UTF-8; the records a writer
// wrote read back as what they say, whatever a torn last line adds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/sha256.h"
#include "fuzz_support.h"
#include "history/backup_manifest.h"
#include "history/backup_system.h"

namespace kelvaro::fuzz {
namespace {

class StringFile : public BackupFile {
 public:
  explicit StringFile(std::string* bytes) : bytes_(bytes) {}
  Status Append(std::string_view data) override {
    bytes_->append(data);
    return Status::OK();
  }
  Status Sync() override { return Status::OK(); }
  Status Close() override { return Status::OK(); }

 private:
  std::string* bytes_;
};

void CheckParsed(const BackupManifest& manifest) {
  std::set<std::string> paths;
  std::uint64_t last_backup = 0;
  for (const BackupEntry& entry : manifest.files) {
    FUZZ_CHECK(paths.insert(entry.path).second);
    FUZZ_CHECK(entry.path.starts_with('/') && entry.path.find('\0') == std::string::npos);
    if (entry.created()) continue;
    FUZZ_CHECK(entry.backup[0] >= '1' && entry.backup[0] <= '9');
    const std::uint64_t number = std::stoull(entry.backup);
    FUZZ_CHECK(std::to_string(number) == entry.backup && number > last_backup);
    last_backup = number;
  }
  for (const std::string& folder : manifest.folders) FUZZ_CHECK(folder.starts_with('/'));
}

void CheckField(std::string_view bytes) {
  const std::string field = EscapeManifestField(bytes);
  for (std::size_t at = 0; at < field.size();) {
    const auto b = static_cast<std::uint8_t>(field[at]);
    FUZZ_CHECK(b > 0x20 && b != 0x7F);
    const std::size_t length = Utf8SequenceLength(field, at);
    FUZZ_CHECK(length > 0);
    at += length;
  }
  std::string back;
  FUZZ_CHECK(UnescapeManifestField(field, &back));
  FUZZ_CHECK(back == bytes);
}

std::uint64_t Number(FuzzInput& input) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= std::uint64_t{input.Byte()} << (8 * i);
  return value;
}

std::string Field(FuzzInput& input) { return std::string(input.Bytes(input.Byte())); }

std::string Path(FuzzInput& input) {
  std::string path = "/" + Field(input);
  std::erase(path, '\0');
  return path;
}

std::optional<FileIdentity> File(FuzzInput& input) {
  if (input.Byte() % 2 == 0) return std::nullopt;
  FileIdentity file;
  file.device = Number(input);
  file.inode = Number(input);
  file.generation = Number(input);
  return file;
}

// What a manifest of these records says, by the rules of its header.
class Model {
 public:
  BackupManifest manifest;
  std::set<std::string> intended;

  BackupEntry* Find(const std::string& path) {
    for (BackupEntry& entry : manifest.files) {
      if (entry.path == path) return &entry;
    }
    return nullptr;
  }
  void Add(const std::string& path, const std::string& backup) {
    if (Find(path) != nullptr) return;
    manifest.files.push_back(BackupEntry{.path = path, .backup = backup});
  }
};

void CheckWriterRecords(FuzzInput& input) {
  std::string bytes;
  Model model;
  model.manifest.started = static_cast<std::int64_t>(Number(input));
  std::unique_ptr<ManifestWriter> writer;
  FUZZ_CHECK(
      ManifestWriter::Create(std::make_unique<StringFile>(&bytes), model.manifest.started, &writer)
          .ok());

  std::string torn;
  std::uint64_t last_backup = 0;
  while (!input.empty()) {
    const int kind = input.Byte() % 9;
    if (kind == 7) {
      torn = input.Until('\n');
      break;
    }
    if (kind == 6) {
      // The field's first byte names the state; the field is not written.
      constexpr RunState kStates[] = {RunState::kCompleted, RunState::kStopped, RunState::kFailed,
                                      RunState::kUndone};
      const std::string field = Field(input);
      const RunState state = kStates[field.empty() ? 0 : field[0] & 3];
      const auto time = static_cast<std::int64_t>(Number(input));
      FUZZ_CHECK(writer->State(state, time).ok());
      model.manifest.state = state;
      model.manifest.ended = time;
      continue;
    }
    const std::string path = Path(input);
    BackupEntry* entry = model.Find(path);
    switch (kind) {
      case 0: {
        last_backup += 1 + input.Byte() % 3;
        const std::string name = std::to_string(last_backup);
        FUZZ_CHECK(writer->Original(path, name).ok());
        model.Add(path, name);
        break;
      }
      case 1:
        FUZZ_CHECK(writer->Created(path).ok());
        model.Add(path, "");
        break;
      case 2:
        FUZZ_CHECK(writer->Folder(path).ok());
        model.manifest.folders.push_back(path);
        break;
      case 3: {
        WrittenContent content;
        content.size = Number(input);
        content.modified = static_cast<std::int64_t>(Number(input));
        const std::string_view digest = input.Bytes(content.digest.size());
        std::copy(digest.begin(), digest.end(), content.digest.begin());
        content.file = File(input);
        FUZZ_CHECK(writer->Wrote(path, content).ok());
        if (entry != nullptr) {
          // A write confirms the "writing" of the same content before it.
          if (model.intended.erase(path) > 0 && entry->writes.back().size == content.size &&
              entry->writes.back().digest == content.digest) {
            entry->writes.pop_back();
          }
          entry->writes.push_back(content);
          entry->after = BackupEntry::After::kWritten;
        }
        break;
      }
      case 8: {
        WrittenContent content;
        content.size = Number(input);
        const std::string_view digest = input.Bytes(content.digest.size());
        std::copy(digest.begin(), digest.end(), content.digest.begin());
        content.file = File(input);
        FUZZ_CHECK(writer->Writing(path, content).ok());
        if (entry != nullptr) {
          entry->writes.push_back(content);
          entry->after = BackupEntry::After::kUnconfirmed;
          model.intended.insert(path);
        }
        break;
      }
      case 4:
        FUZZ_CHECK(writer->Removed(path).ok());
        if (entry != nullptr) entry->after = BackupEntry::After::kRemoved;
        break;
      case 5:
        FUZZ_CHECK(writer->Undone(path).ok());
        if (entry != nullptr) entry->undone = true;
        break;
    }
  }
  FUZZ_CHECK(writer->Close().ok());

  BackupManifest parsed;
  FUZZ_CHECK(ParseBackupManifest(bytes + torn, &parsed).ok());
  FUZZ_CHECK(parsed.started == model.manifest.started);
  FUZZ_CHECK(parsed.state == model.manifest.state);
  FUZZ_CHECK(parsed.ended == model.manifest.ended);
  FUZZ_CHECK(parsed.folders == model.manifest.folders);
  FUZZ_CHECK(parsed.files == model.manifest.files);
}

}  // namespace
}  // namespace kelvaro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro;
  using namespace kelvaro::fuzz;
  FuzzInput input(data, size);
  if (input.Byte() % 2 == 1) {
    CheckWriterRecords(input);
    return 0;
  }
  const std::string_view text = input.Rest();
  CheckField(text);
  std::string bytes;
  if (UnescapeManifestField(text, &bytes)) CheckField(bytes);

  BackupManifest manifest;
  const Status parsed = ParseBackupManifest(text, &manifest);
  if (!text.starts_with("kelvaro-backup 1\n")) FUZZ_CHECK(!parsed.ok());
  if (parsed.ok()) CheckParsed(manifest);
  return 0;
}
