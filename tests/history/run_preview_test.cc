#include "history/run_preview.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/change_guard.h"
#include "core/file_system.h"
#include "core/recovery.h"
#include "core/text_file.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::TempDir;
using Change = PreviewedFile::Change;

std::string ReadThrough(FileSystem* fs, const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadFileToString(fs, path, &bytes).ok()) << path;
  return bytes;
}

class RunPreviewTest : public ::testing::Test {
 protected:
  RunPreviewTest()
      : state_("XDG_STATE_HOME", (dir_.path() + "state").c_str()),
        work_(dir_.path()),
        preview_(std::make_unique<RunPreview>(FileSystem::Default(), dir_.path() + "data/")) {
    FileSystem::Default()->CreateFolder(dir_.path() + "files");
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    return dir_.WriteFile("files/" + name, bytes);
  }
  std::map<std::string, std::string> Tree() { return TempDir::ReadTree(dir_.path() + "files/"); }

  TempDir dir_;
  testing::ScopedEnvironment state_;
  testing::WorkFolder work_;
  std::unique_ptr<RunPreview> preview_;
};

// The ways a run changes the user's files: a work file copied over a listed
// file, an output written anew or appended to, a file deleted or moved, a
// folder made. Each is kept aside: the files stay as they were, the run reads
// back what it "wrote", and the preview lists it.
TEST_F(RunPreviewTest, EveryChangeIsKeptAsideAndSeenByTheRunAlone) {
  const std::string listed = Write("listed.txt", "old\r\n");
  const std::string log = Write("log.txt", "one\n");
  const std::string gone = Write("gone.txt", "bye\n");
  const std::string moved = Write("moved.txt", "moving\n");
  const std::string folder = dir_.path() + "files/out";
  const std::string piece = folder + "/piece.txt";
  const std::string target = dir_.path() + "files/target.txt";
  const auto before = Tree();

  ASSERT_TRUE(ReplaceFileBytes(preview_.get(), listed, "new\r\n").ok());
  ASSERT_TRUE(AppendBytesToFile(preview_.get(), log, "two\n").ok());
  ASSERT_TRUE(preview_->CreateFolder(folder).ok());
  ASSERT_TRUE(WriteStringToFile(preview_.get(), "piece\n", piece).ok());
  ASSERT_TRUE(preview_->DeleteFile(gone).ok());
  ASSERT_TRUE(preview_->MoveFile(moved, target).ok());

  EXPECT_EQ(Tree(), before);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(ReadThrough(preview_.get(), listed), "new\r\n");
  EXPECT_EQ(ReadThrough(preview_.get(), log), "one\ntwo\n");
  EXPECT_EQ(ReadThrough(preview_.get(), piece), "piece\n");
  EXPECT_EQ(ReadThrough(preview_.get(), target), "moving\n");
  EXPECT_TRUE(preview_->FolderExists(folder));
  EXPECT_FALSE(preview_->FileExists(gone));
  EXPECT_FALSE(preview_->FileExists(moved));
  std::vector<std::string> names;
  ASSERT_TRUE(preview_->ListFolder(dir_.path() + "files/", &names).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"listed.txt", "log.txt", "out", "target.txt"}));

  const std::vector<PreviewedFile> files = preview_->Files();
  ASSERT_EQ(files.size(), 6u);
  const std::vector<std::pair<std::string, Change>> expected = {
      {listed, Change::kRewritten}, {log, Change::kRewritten}, {piece, Change::kCreated},
      {gone, Change::kRemoved},     {moved, Change::kRemoved}, {target, Change::kCreated}};
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].path, expected[i].first);
    EXPECT_EQ(files[i].change, expected[i].second) << files[i].path;
  }
  FileIdentity identity;
  ASSERT_TRUE(FileSystem::Default()->GetFileIdentity(listed, &identity).ok());
  EXPECT_EQ(files[0].original, identity);
  EXPECT_EQ(files[0].size_before, 5u);
  EXPECT_EQ(files[0].size_after, 5u);
  EXPECT_EQ(files[0].kind, TextEncodingKind::Ansi);
  EXPECT_EQ(TempDir::ReadFile(files[1].kept_path), "one\ntwo\n");
  EXPECT_EQ(preview_->folders(), std::vector<std::string>{folder});

  // Each kept content is one work file, there while the preview lives.
  EXPECT_EQ(work_.Files().size(), 4u);
  preview_.reset();
  EXPECT_TRUE(work_.Empty());
  EXPECT_EQ(Tree(), before);
}

// A file the run made and removed again (a piece of a failed split) is no
// change; the data folder is the program's own and is written for real.
TEST_F(RunPreviewTest, WhatTheRunUndidAndItsOwnFilesAreNotListed) {
  const std::string piece = dir_.path() + "files/piece.txt";
  ASSERT_TRUE(WriteStringToFile(preview_.get(), "x", piece).ok());
  ASSERT_TRUE(preview_->DeleteFile(piece).ok());
  RunPreview deeper(FileSystem::Default(), dir_.path() + "data/Kelvaro/");
  ASSERT_TRUE(deeper.CreateFolder(dir_.path() + "data").ok());
  ASSERT_TRUE(deeper.CreateFolder(dir_.path() + "data/Kelvaro").ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() + "data/Kelvaro"));
  EXPECT_TRUE(deeper.Files().empty());
  EXPECT_TRUE(preview_->Files().empty());
  EXPECT_TRUE(work_.Empty());
}

// Targets the kernel would refuse are refused the same way, so a previewed
// run fails where the real one would.
TEST_F(RunPreviewTest, TargetsTheRunCouldNotWriteAreRefusedAsTheyWouldBe) {
  const std::string folder = dir_.path() + "files/folder";
  FileSystem::Default()->CreateFolder(folder);
  const std::string fifo = dir_.path() + "files/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string unfolded = dir_.path() + "files/missing/x.txt";

  const Status refused = ReplaceFileBytes(preview_.get(), folder, "x");
  EXPECT_EQ(refused.what(), "复制失败：目标不是普通文件");
  EXPECT_EQ(ReplaceFileBytes(preview_.get(), fifo, "x").what(), "复制失败：目标不是普通文件");
  EXPECT_TRUE(ReplaceFileBytes(preview_.get(), unfolded, "x").IsNotFound());
  EXPECT_EQ(WriteStringToFile(preview_.get(), "x", fifo).what(), "打开失败：不是普通文件");
  EXPECT_TRUE(WriteStringToFile(preview_.get(), "x", unfolded).IsNotFound());
  EXPECT_FALSE(preview_->CreateFolder(folder).ok());
  EXPECT_TRUE(preview_->Files().empty());
  // The run would keep the work file of a refused copy and name it; a
  // preview writes nothing, so the work file goes at once and is not named.
  EXPECT_EQ(refused.kept_path(), "");
  EXPECT_TRUE(work_.Empty());
}

TEST_F(RunPreviewTest, ApplyPutsExactlyWhatWasKeptInPlace) {
  const std::string listed = Write("listed.txt", "old\r\n");
  const std::string gone = Write("gone.txt", "bye\n");
  const std::string piece = dir_.path() + "files/out/sub/piece.txt";
  ASSERT_TRUE(ReplaceFileBytes(preview_.get(), listed, "new\r\n").ok());
  ASSERT_TRUE(preview_->CreateFolder(dir_.path() + "files/out").ok());
  ASSERT_TRUE(preview_->CreateFolder(dir_.path() + "files/out/sub").ok());
  ASSERT_TRUE(WriteStringToFile(preview_.get(), "piece\n", piece).ok());
  ASSERT_TRUE(preview_->DeleteFile(gone).ok());

  ChangeGuard guard(FileSystem::Default());
  std::vector<std::string> changed;
  ASSERT_TRUE(preview_->Apply(&guard, &changed).ok());
  EXPECT_TRUE(changed.empty());
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"listed.txt", "new\r\n"},
                                                        {"out/sub/piece.txt", "piece\n"}}));
  preview_.reset();
  EXPECT_TRUE(work_.Empty());
}

// Whatever happened to a file since the preview read it, the apply touches
// nothing and names every such file.
TEST_F(RunPreviewTest, AFileChangedSinceThePreviewStopsTheApplyBeforeAnythingIsTouched) {
  struct Case {
    const char* name;
    void (*change)(const std::string& listed, const std::string& created);
    bool listed_named;
  };
  const std::vector<Case> cases = {
      {"saved in place",
       [](const std::string& listed, const std::string&) {
         TempDir::ReadFile(listed);
         FILE* f = std::fopen(listed.c_str(), "ab");
         std::fputs("more", f);
         std::fclose(f);
       },
       true},
      {"replaced by a rename",
       [](const std::string& listed, const std::string&) {
         const std::string other = listed + ".saved";
         FILE* f = std::fopen(other.c_str(), "wb");
         std::fputs("old\r\n", f);
         std::fclose(f);
         std::filesystem::rename(other, listed);
       },
       true},
      {"removed",
       [](const std::string& listed, const std::string&) { std::filesystem::remove(listed); },
       true},
      {"the output was made meanwhile",
       [](const std::string&, const std::string& created) {
         FILE* f = std::fopen(created.c_str(), "wb");
         std::fclose(f);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path() + "files");
    FileSystem::Default()->CreateFolder(dir_.path() + "files");
    preview_ = std::make_unique<RunPreview>(FileSystem::Default(), dir_.path() + "data/");
    const std::string first = Write("first.txt", "1\n");
    const std::string listed = Write("listed.txt", "old\r\n");
    const std::string created = dir_.path() + "files/created.txt";
    ASSERT_TRUE(ReplaceFileBytes(preview_.get(), first, "one\n").ok());
    ASSERT_TRUE(ReplaceFileBytes(preview_.get(), listed, "new\r\n").ok());
    ASSERT_TRUE(WriteStringToFile(preview_.get(), "made\n", created).ok());
    // Another second, so that a save within the same tick still shows.
    ::usleep(10000);
    c.change(listed, created);
    const auto before = Tree();

    std::vector<std::string> changed;
    Status s = preview_->Apply(FileSystem::Default(), &changed);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(changed, std::vector<std::string>{c.listed_named ? listed : created});
    EXPECT_EQ(s.path(), changed.front());
    EXPECT_EQ(Tree(), before);
  }
}

// A preview that is killed leaves its kept contents as work files of a dead
// run, which the next start removes.
TEST_F(RunPreviewTest, AKilledPreviewLeavesOnlyWorkFilesThatTheNextStartRemoves) {
  const std::string listed = Write("listed.txt", "old\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RunPreview preview(FileSystem::Default(), "");
    const bool kept = ReplaceFileBytes(&preview, listed, "new\n").ok() &&
                      WriteStringToFile(&preview, "out", listed + ".out").ok();
    ::_exit(kept ? 0 : 1);  // no destructor runs, as under SIGKILL
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(work_.Files().size(), 2u);
  EXPECT_EQ(TempDir::ReadFile(listed), "old\n");

  RecoveryReport report;
  RecoverInterruptedRuns(FileSystem::Default(), &report);
  EXPECT_EQ(report.work_files_removed, 2);
  EXPECT_FALSE(report.told_anything());
  EXPECT_TRUE(work_.Empty());
}

}  // namespace
}  // namespace kelvaro
