/*
 * Checks that a backup run's manifest survives being written, cut short, extended and parsed
 * again. The manifest is text: a header, then one record per line, with paths escaped so that a
 * space or line break cannot split a record. The tests either drive a ManifestWriter into a string
 * through StringFile and parse that string, or hand the parser text spelled out by hand. They keep
 * two outcomes apart: a record that cannot be read is skipped, while a name or path no run writes
 * fails the whole parse.
 */
#include "history/backup_manifest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/backup_system.h"

namespace kelvaro {
namespace {

// The manifest file, in memory.
class StringFile : public BackupFile {
 public:
  // Borrows the string, which must outlive the writer that owns this file. The test keeps the
  // string and parses it after the writer is closed.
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

// A failed parse is reported but does not stop the caller, which goes on with whatever the
// manifest then holds.
BackupManifest Parsed(std::string_view text) {
  BackupManifest manifest;
  const Status s = ParseBackupManifest(text, &manifest);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return manifest;
}

// Paths no line format survives unescaped.
std::vector<std::string> OddPaths() {
  // The round-trip test depends on this order: it drops the last entry as the empty path and takes
  // entries 2 and 5 as folders. New paths go before the empty one.
  return {
      "/data/plain.txt",
      "/data/with space and  two.txt",
      "/data/line\nbreak\r\n.txt",
      "/data/%41 is not A.txt",
      "/data/\xD6\xD0\xCE\xC4.txt",  // code page 936, not UTF-8
      "/data/中文 名.txt",
      "/data/\x01\x7F\t\xFF\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80.txt",
      "/data/cut \xE4\xB8",
      "",
  };
}

TEST(BackupManifestTest, FieldsCarryAnyBytesAndKeepUtf8Readable) {
  for (const std::string& path : OddPaths()) {
    const std::string field = EscapeManifestField(path);
    // Spaces part the fields and a line feed ends the record, so either one left bare would change
    // how the line is cut.
    EXPECT_EQ(field.find_first_of(" \n\r\t"), std::string::npos) << field;
    std::string back;
    ASSERT_TRUE(UnescapeManifestField(field, &back)) << field;
    EXPECT_EQ(back, path) << field;
  }
  // Only the space and the percent sign change, to %20 and %25. Were the percent sign left bare, a
  // path that really contains %41 would come back with an A.
  EXPECT_EQ(EscapeManifestField("/数据/a b%.txt"), "/数据/a%20b%25.txt");
  // Overlong forms and surrogates are not UTF-8; each of their bytes is escaped.
  EXPECT_EQ(EscapeManifestField("\xC0\x80\xED\xA0\x80"), "%C0%80%ED%A0%80");
}

TEST(BackupManifestTest, UnescapeRejectsABrokenEscape) {
  std::string bytes;
  // One digit, no digit and a digit that is not hexadecimal are each refused. Lower case is
  // accepted: 4a is byte 0x4A, the letter J.
  EXPECT_FALSE(UnescapeManifestField("a%4", &bytes));
  EXPECT_FALSE(UnescapeManifestField("a%", &bytes));
  EXPECT_FALSE(UnescapeManifestField("a%G0", &bytes));
  EXPECT_TRUE(UnescapeManifestField("a%4a", &bytes));
  EXPECT_EQ(bytes, "aJ");
}

// Size and digest come from the same bytes, so they cannot disagree. With no file given, the
// content stands for a write whose file is unknown.
WrittenContent Content(std::string_view bytes, std::int64_t modified,
                       std::optional<FileIdentity> file = std::nullopt) {
  return {bytes.size(), modified, Sha256::Of(bytes), file};
}

// Device, inode, generation is also the order of the three numbers that end a write record.
FileIdentity File(std::uint64_t device, std::uint64_t inode, std::uint64_t generation) {
  FileIdentity file;
  file.device = device;
  file.inode = inode;
  file.generation = generation;
  return file;
}

TEST(BackupManifestTest, WhatIsWrittenIsReadBack) {
  std::string text;
  std::vector<std::string> odd = OddPaths();
  odd.pop_back();  // the empty path, which is no file's
  std::unique_ptr<ManifestWriter> writer;
  ASSERT_TRUE(
      ManifestWriter::Create(std::make_unique<StringFile>(&text), 1700000000, &writer).ok());
  BackupManifest expected;
  expected.started = 1700000000;
  // The remainders mix the record kinds. Even entries have an original, named i + 1 because 0 is
  // no valid name, and odd ones are created. Entries 0, 3 and 6 are also removed, so removal is
  // met after both kinds: 0 and 6 had an original, 3 was created.
  for (std::size_t i = 0; i < odd.size(); ++i) {
    BackupEntry entry;
    entry.path = odd[i];
    if (i % 2 == 0) {
      entry.backup = std::to_string(i + 1);
      ASSERT_TRUE(writer->Original(entry.path, entry.backup).ok());
    } else {
      ASSERT_TRUE(writer->Created(entry.path).ok());
    }
    // The two writes cover the ends of the number fields: a time before the epoch without a file,
    // then a time in the 19-digit range with a generation at the top of 64 bits, which a signed or
    // narrower parse would lose.
    const WrittenContent first = Content("first " + odd[i], -5);
    const WrittenContent second =
        Content("second", 1700000000123456789, File(2049, 1000 + i, UINT64_MAX - i));
    ASSERT_TRUE(writer->Wrote(entry.path, first).ok());
    ASSERT_TRUE(writer->Wrote(entry.path, second).ok());
    // Both writes are expected back in the order they were made; the second does not replace the
    // first.
    entry.writes = {first, second};
    entry.after = BackupEntry::After::kWritten;
    if (i % 3 == 0) {
      ASSERT_TRUE(writer->Removed(entry.path).ok());
      entry.after = BackupEntry::After::kRemoved;
    }
    if (i == 1) {
      ASSERT_TRUE(writer->Undone(entry.path).ok());
      entry.undone = true;
    }
    expected.files.push_back(entry);
  }
  ASSERT_TRUE(writer->Folder(odd[2]).ok());
  ASSERT_TRUE(writer->Folder(odd[5]).ok());
  expected.folders = {odd[2], odd[5]};
  ASSERT_TRUE(writer->State(RunState::kStopped, 1700000100).ok());
  expected.state = RunState::kStopped;
  expected.ended = 1700000100;
  ASSERT_TRUE(writer->Close().ok());

  const BackupManifest read = Parsed(text);
  EXPECT_EQ(read.started, expected.started);
  EXPECT_EQ(read.state, expected.state);
  EXPECT_EQ(read.ended, expected.ended);
  EXPECT_EQ(read.folders, expected.folders);
  ASSERT_EQ(read.files.size(), expected.files.size());
  // Compared one by one so that a failure names its path, escaped because some of these hold
  // control bytes or broken UTF-8.
  for (std::size_t i = 0; i < read.files.size(); ++i) {
    EXPECT_EQ(read.files[i], expected.files[i]) << EscapeManifestField(expected.files[i].path);
  }
}

// A run that died leaves records up to its last whole line; undo appends
// after the torn one without gluing onto it.
TEST(BackupManifestTest, ATornLastLineIsSkippedAndEndedBeforeMoreRecords) {
  const std::string digest(64, 'a');
  // The last record has 20 of the digest's 64 digits and no line feed, as if the run had stopped
  // in the middle of a write.
  std::string text =
      "kelvaro-backup 1\n"
      "run 5\n"
      "original /a 1\n"
      "created /b\n"
      "wrote /b 3 7 " +
      digest.substr(0, 20);
  BackupManifest manifest = Parsed(text);
  ASSERT_EQ(manifest.files.size(), 2u);
  // The created record still counts, but the torn write adds nothing, so what the run left at /b
  // stays unconfirmed.
  EXPECT_TRUE(manifest.files[1].writes.empty());
  EXPECT_EQ(manifest.files[1].after, BackupEntry::After::kUnconfirmed);
  EXPECT_EQ(manifest.state, RunState::kUnfinished);

  std::unique_ptr<ManifestWriter> writer;
  // The writer is given the present text as well as the file, since only the text shows that the
  // last line was never ended. Without a line feed first, the undone record would become the tail
  // of the torn digest and /a would not read as undone.
  ASSERT_TRUE(ManifestWriter::Append(std::make_unique<StringFile>(&text), text, &writer).ok());
  ASSERT_TRUE(writer->Undone("/a").ok());
  ASSERT_TRUE(writer->State(RunState::kUndone, 9).ok());
  ASSERT_TRUE(writer->Close().ok());
  manifest = Parsed(text);
  EXPECT_TRUE(manifest.files[0].undone);
  EXPECT_EQ(manifest.state, RunState::kUndone);
}

TEST(BackupManifestTest, UnreadableAndUnknownRecordsAreSkipped) {
  const std::string digest(64, 'b');
  BackupManifest manifest;
  // Only the first original and the second wrote record take effect. The others fail in turn on a
  // repeated original, a size of x, a path with no original or created record before it, a torn
  // escape, an unknown word and an unknown state.
  ASSERT_TRUE(ParseBackupManifest("kelvaro-backup 1\n"
                                  "run 5\n"
                                  "original /a 1\n"
                                  "original /a 2\n"  // a second original is the run's own
                                  "wrote /a x 7 " +
                                      digest +
                                      "\n"
                                      "wrote /a 3 7 " +
                                      digest +
                                      "\n"
                                      "wrote /unknown 3 7 " +
                                      digest +
                                      "\n"
                                      "original /b%4 1\n"
                                      "someday /a\n"
                                      "state finished 9\n",
                                  &manifest)
                  .ok());
  ASSERT_EQ(manifest.files.size(), 1u);
  EXPECT_EQ(manifest.files[0].backup, "1");
  ASSERT_EQ(manifest.files[0].writes.size(), 1u);
  EXPECT_EQ(manifest.files[0].writes[0].size, 3u);
  // The word finished is not a known state, so the run counts as one that never recorded its end.
  EXPECT_EQ(manifest.state, RunState::kUnfinished);

  // Skipping applies to records only. The header must be there, carry version 1 and end with its
  // line feed.
  EXPECT_FALSE(ParseBackupManifest("", &manifest).ok());
  EXPECT_FALSE(ParseBackupManifest("kelvaro-backup 2\nrun 5\n", &manifest).ok());
  EXPECT_FALSE(ParseBackupManifest("kelvaro-backup 1", &manifest).ok());
  // What a run that died making its manifest leaves is no manifest, and no
  // damage either.
  for (std::string_view unwritten : {"", "kelvaro-ba", "kelvaro-backup 1"}) {
    EXPECT_TRUE(IsUnwrittenManifest(unwritten)) << unwritten;
  }
  // With its line feed the header is complete and the manifest counts as written. Text that is not
  // a beginning of the header is not taken for an interrupted start.
  EXPECT_FALSE(IsUnwrittenManifest("kelvaro-backup 1\n"));
  EXPECT_FALSE(IsUnwrittenManifest("garbage"));
}

// Records from before files were recorded read as they did, with no file.
TEST(BackupManifestTest, AWriteWithoutItsFileReadsAsUnknownFile) {
  const std::string digest(64, 'c');
  // A writing record gives size and digest, a wrote record puts the modification time between
  // them, and both may end with the three numbers of the file.
  const BackupManifest manifest = Parsed(
      "kelvaro-backup 1\n"
      "original /a 1\n"
      "writing /a 3 " +
      digest +
      "\n"
      "wrote /a 3 7 " +
      digest +
      "\n"
      "created /b\n"
      "writing /b 3 " +
      digest +
      " 1 2 3\n"
      "wrote /b 3 7 " +
      digest + " 1 2\n");
  ASSERT_EQ(manifest.files.size(), 2u);
  // The writing and wrote records of /a describe one write, so they make one entry, not two.
  ASSERT_EQ(manifest.files[0].writes.size(), 1u);
  EXPECT_EQ(manifest.files[0].writes[0].file, std::nullopt);
  EXPECT_EQ(manifest.files[0].after, BackupEntry::After::kWritten);
  // A wrote whose file fields are cut short confirms nothing.
  ASSERT_EQ(manifest.files[1].writes.size(), 1u);
  // The entry comes from the writing record, whose three numbers are whole. The wrote record has
  // only two of them and is skipped.
  EXPECT_EQ(manifest.files[1].writes[0].file, File(1, 2, 3));
  EXPECT_EQ(manifest.files[1].after, BackupEntry::After::kUnconfirmed);
}

// Undo reads an original from NAME in the run's folder and acts on PATH:
// anything a run of ours never writes there is damage, and nothing of the
// manifest is used.
TEST(BackupManifestTest, NamesAndPathsNoRunWritesMakeTheManifestDamaged) {
  // The field why is a piece of the expected message; null means the record is skipped and the
  // parse succeeds.
  struct Case {
    const char* records;
    const char* why;
  };
  // A name must be a plain decimal number from 1 up, without a leading zero and within range; the
  // twenty nines exceed 64 bits. Names must also rise through the manifest, so original 1 after
  // original 2 is refused although the two differ. The field is not unescaped first: %2E%2E is
  // refused as it stands.
  const Case cases[] = {
      {"original /a ../../../../outside-secret.txt\n", "备份文件名 ../../../../outside-secret.txt"},
      {"original /a /etc/passwd\n", "备份文件名 /etc/passwd"},
      {"original /a sub/1\n", "备份文件名 sub/1"},
      {"original /a %2E%2E\n", "备份文件名 %2E%2E"},
      {"original /a .\n", "备份文件名 ."},
      {"original /a manifest\n", "备份文件名 manifest"},
      {"original /a 01\n", "备份文件名 01"},
      {"original /a 0\n", "备份文件名 0"},
      {"original /a \n", "备份文件名  无效"},
      {"original /a 99999999999999999999\n", "备份文件名 99999999999999999999"},
      // Two paths given one original would get the same bytes back.
      {"original /a 1\noriginal /b 1\n", "备份文件名 1"},
      {"original /a 2\noriginal /b 1\n", "备份文件名 1"},
      {"created relative.txt\n", "路径 relative.txt"},
      {"folder ../out\n", "路径 ../out"},
      {"removed /a%00/../../b\n", "路径 /a%00/../../b"},
      {"created %\n", nullptr},  // a torn escape: skipped, not damage
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    BackupManifest manifest;
    // The valid record for /kept comes first so that the last check means something: a parser that
    // kept what it had read before the damage would leave one file here.
    const Status s = ParseBackupManifest(
        std::string("kelvaro-backup 1\nrun 5\ncreated /kept\n") + c.records, &manifest);
    if (c.why == nullptr) {
      EXPECT_TRUE(s.ok()) << s.ToString();
      continue;
    }
    ASSERT_FALSE(s.ok());
    // Finding the text at position 0 means the message starts with it.
    EXPECT_EQ(s.what().rfind("备份清单已损坏：", 0), 0u) << s.what();
    EXPECT_NE(s.what().find(c.why), std::string::npos) << s.what();
    EXPECT_TRUE(manifest.files.empty());
  }
}

}  // namespace
}  // namespace kelvaro
