/*
 * Exercises the backup manifest, a line-based text record of what a run did to files, through its
 * field escaping, its writer, its reader and its parser. One list of awkward paths feeds both the
 * escaping test and the round trip, in which the writer's calls are mirrored into an expected
 * manifest that the reader's result must equal. The later tests start from hand-written manifest
 * text instead, so they pin the format itself: a header line, a run record, then space-separated
 * records that refer to files by path. They also separate damage that costs one record from damage
 * that fails the whole parse.
 */
#include "history/backup_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_system.h"
#include "support/temp_dir.h"

namespace kelvaro {
namespace {

using testing::TempDir;

// Paths no line format survives unescaped.
std::vector<std::string> OddPaths() {
  // The order matters: the round trip below picks each path's records by its index and takes
  // entries 2 and 5 as folders, so a new path belongs at the end.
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
    // A space separates fields and a line break ends a record, so either one left raw would split
    // the path when it is read.
    EXPECT_EQ(field.find_first_of(" \n\r\t"), std::string::npos) << field;
    std::string back;
    ASSERT_TRUE(UnescapeManifestField(field, &back)) << field;
    EXPECT_EQ(back, path) << field;
  }
  // Well-formed UTF-8 stays as it is, while the space becomes %20 and the escape sign itself %25.
  EXPECT_EQ(EscapeManifestField("/数据/a b%.txt"), "/数据/a%20b%25.txt");
  // Overlong forms and surrogates are not UTF-8; each of their bytes is escaped.
  EXPECT_EQ(EscapeManifestField("\xC0\x80\xED\xA0\x80"), "%C0%80%ED%A0%80");
}

TEST(BackupManifestTest, UnescapeRejectsABrokenEscape) {
  std::string bytes;
  // An escape needs two hex digits: these have one, none, and a non-hex G. Lower case is accepted,
  // so %4a gives 0x4A, the letter J.
  EXPECT_FALSE(UnescapeManifestField("a%4", &bytes));
  EXPECT_FALSE(UnescapeManifestField("a%", &bytes));
  EXPECT_FALSE(UnescapeManifestField("a%G0", &bytes));
  EXPECT_TRUE(UnescapeManifestField("a%4a", &bytes));
  EXPECT_EQ(bytes, "aJ");
}

WrittenContent Content(std::string_view bytes, std::int64_t modified) {
  return {bytes.size(), modified, Sha256::Of(bytes)};
}

TEST(BackupManifestTest, WhatIsWrittenIsReadBack) {
  TempDir dir;
  const std::string path = dir.path() + "manifest";
  const std::vector<std::string> odd = OddPaths();
  std::unique_ptr<ManifestWriter> writer;
  ASSERT_TRUE(ManifestWriter::Create(FileSystem::Default(), path, 1700000000, &writer).ok());
  BackupManifest expected;
  expected.started = 1700000000;
  for (std::size_t i = 0; i < odd.size(); ++i) {
    BackupEntry entry;
    entry.path = odd[i];
    // Even indexes are files with a backup, named "1", "3" and so on up to "9"; odd ones are files
    // the run created, which have none.
    if (i % 2 == 0) {
      entry.backup = std::to_string(i + 1);
      ASSERT_TRUE(writer->Original(entry.path, entry.backup).ok());
    } else {
      ASSERT_TRUE(writer->Created(entry.path).ok());
    }
    // The times cover a negative value and one too large for 32 bits or for exact storage in a
    // double.
    const WrittenContent first = Content("first " + odd[i], -5);
    const WrittenContent second = Content("second", 1700000000123456789);
    ASSERT_TRUE(writer->Wrote(entry.path, first).ok());
    ASSERT_TRUE(writer->Wrote(entry.path, second).ok());
    entry.writes = {first, second};
    entry.after = BackupEntry::After::kWritten;
    // Indexes 0, 3 and 6 are removed after being written, which covers both backed-up and created
    // files; the later record decides the final state, yet both writes stay listed.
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

  BackupManifest read;
  ASSERT_TRUE(ReadBackupManifest(FileSystem::Default(), path, &read).ok());
  EXPECT_EQ(read.started, expected.started);
  EXPECT_EQ(read.state, expected.state);
  EXPECT_EQ(read.ended, expected.ended);
  EXPECT_EQ(read.folders, expected.folders);
  ASSERT_EQ(read.files.size(), expected.files.size());
  for (std::size_t i = 0; i < read.files.size(); ++i) {
    EXPECT_EQ(read.files[i], expected.files[i]) << EscapeManifestField(expected.files[i].path);
  }
}

// A run that died leaves records up to its last whole line; undo appends
// after the torn one without gluing onto it.
TEST(BackupManifestTest, ATornLastLineIsSkippedAndEndedBeforeMoreRecords) {
  TempDir dir;
  // A SHA-256 digest in hex has 64 digits, so the 20 kept below, with no line end, make a torn
  // record.
  const std::string digest(64, 'a');
  const std::string path = dir.WriteFile("manifest",
                                         "kelvaro-backup 1\n"
                                         "run 5\n"
                                         "original /a 1\n"
                                         "created /b\n"
                                         "wrote /b 3 7 " +
                                             digest.substr(0, 20));
  BackupManifest manifest;
  ASSERT_TRUE(ReadBackupManifest(FileSystem::Default(), path, &manifest).ok());
  ASSERT_EQ(manifest.files.size(), 2u);
  EXPECT_TRUE(manifest.files[1].writes.empty());
  // The created record stands on its own; without a whole wrote record the file's final content is
  // unconfirmed.
  EXPECT_EQ(manifest.files[1].after, BackupEntry::After::kUnconfirmed);
  EXPECT_EQ(manifest.state, RunState::kUnfinished);

  std::unique_ptr<ManifestWriter> writer;
  ASSERT_TRUE(ManifestWriter::Append(FileSystem::Default(), path, &writer).ok());
  ASSERT_TRUE(writer->Undone("/a").ok());
  ASSERT_TRUE(writer->State(RunState::kUndone, 9).ok());
  ASSERT_TRUE(writer->Close().ok());
  ASSERT_TRUE(ReadBackupManifest(FileSystem::Default(), path, &manifest).ok());
  // Had the undone record been glued to the torn digest, it would be lost with that line and this
  // flag would stay false.
  EXPECT_TRUE(manifest.files[0].undone);
  EXPECT_EQ(manifest.state, RunState::kUndone);
}

TEST(BackupManifestTest, UnreadableAndUnknownRecordsAreSkipped) {
  const std::string digest(64, 'b');
  BackupManifest manifest;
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
  // Neither the wrote record for a path with no earlier entry nor the original with the broken
  // escape %4 adds a file.
  ASSERT_EQ(manifest.files.size(), 1u);
  EXPECT_EQ(manifest.files[0].backup, "1");
  // The record with size x is dropped alone; the valid one after it still counts.
  ASSERT_EQ(manifest.files[0].writes.size(), 1u);
  EXPECT_EQ(manifest.files[0].writes[0].size, 3u);
  EXPECT_EQ(manifest.state, RunState::kUnfinished);

  // Unlike a bad record, a bad start fails the parse: empty text, a 2 in the header, or a header
  // with no line end and no run record.
  EXPECT_FALSE(ParseBackupManifest("", &manifest).ok());
  EXPECT_FALSE(ParseBackupManifest("kelvaro-backup 2\nrun 5\n", &manifest).ok());
  EXPECT_FALSE(ParseBackupManifest("kelvaro-backup 1", &manifest).ok());
}

}  // namespace
}  // namespace kelvaro
