// kelvaro-cli --backup and undo, over the real operations.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "core/file_system.h"
#include "core/text_encoding.h"
#include "core/text_file.h"
#include "history/backup_manifest.h"
#include "history/backup_system.h"
#include "history/run_backup.h"
#include "support/failing_sequential_reads.h"
#include "support/faulty_file_system.h"
#include "support/scoped_environment.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro::cli {
namespace {

using Args = std::vector<std::string>;
using testing::TempDir;

// What one command line gave back. The tests below expect status 0 for success, 1 when a run is
// refused or there is nothing to undo, 3 for a failure on the way and 4 for a run stopped by
// SIGINT.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Presses Ctrl-C while the run reads a file whose path contains a fragment:
// the run must finish that file and stop before the next.
class InterruptingReads : public testing::FaultyFileSystem {
 public:
  // The fragment is searched anywhere in the path, so "a.txt" would match "plain a.txt" too;
  // reference runs therefore go without this file system.
  explicit InterruptingReads(std::string fragment) : fragment_(std::move(fragment)) {}
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    // The signal comes before the read is passed on. raise() returns after the handler has run, so
    // the file is still read with the stop already asked for.
    Interrupt(path);
    return FaultyFileSystem::NewSequentialFile(path, result);
  }
  Status ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                std::string* bytes) override {
    Interrupt(path);
    return FaultyFileSystem::ReadAt(path, offset, n, bytes);
  }

 private:
  void Interrupt(const std::string& path) {
    // One signal per object, however often the file is opened or read in pieces. A test that needs
    // another interrupt makes a new object.
    if (!raised_ && path.find(fragment_) != std::string::npos) {
      raised_ = true;
      // SIGINT by default ends the process, so this relies on the run having its own handler in
      // place before it reads the file.
      std::raise(SIGINT);
    }
  }

  std::string fragment_;
  bool raised_ = false;
};

// Each test runs with a data folder, work folder and XDG_DATA_HOME of its
// own, never the user's.
class BackupUndoTest : public ::testing::Test {
 protected:
  // files_ ends in a slash, so tests append bare names to it. Cli makes it the current folder,
  // which is how "a.txt" on a command line means files/a.txt.
  void SetUp() override {
    files_ = dir_.path() + "files/";
    FileSystem::Default()->CreateFolder(files_);
  }

  // Runs one command line in this process and collects its output. The two overrides hold for this
  // call alone: an undo after a run with a faulty file system is called without it and meets no
  // fault.
  Result Cli(const Args& args, FileSystem* fs = nullptr, BackupSystem* system = nullptr) {
    std::ostringstream out, err;
    CliEnvironment environment;
    environment.current_folder = files_;
    environment.fs = fs;
    environment.backup_system = system;
    const int status = RunCli(args, out, err, environment);
    return {status, out.str(), err.str()};
  }

  // Stays the first member: work_ and data_home_ build their paths from it, and members are
  // destroyed in reverse order, so the folder goes after both.
  TempDir dir_;
  testing::WorkFolder work_{dir_.path()};
  testing::ScopedEnvironment data_home_{"XDG_DATA_HOME", (dir_.path() + "xdg").c_str()};
  std::string files_;
};

// Lines that every rewriting operation changes: a duplicate, an empty line,
// columns, Chinese.
constexpr std::u16string_view kText = u"b 乙\r\na 中\r\nb 乙\r\n\r\nc,d,e 文字\r\n";

struct Encoded {
  const char* name;
  TextEncodingKind kind;
};
// The order matters to the Ctrl-C test as well, which takes the first three entries for a.txt,
// b.txt and c.txt.
constexpr Encoded kEncodings[] = {
    {"ansi.txt", TextEncodingKind::Ansi},       {"utf8.txt", TextEncodingKind::Utf8},
    {"utf8bom.txt", TextEncodingKind::Utf8Bom}, {"utf16le.txt", TextEncodingKind::Utf16Le},
    {"utf16be.txt", TextEncodingKind::Utf16Be},
};

// Each operation runs twice on equal bytes: on files/ with a backup, and on "plain " copies
// without. The copies show that a backup changes neither result nor message; the undo then has to
// bring files/ back to the bytes first written.
TEST_F(BackupUndoTest, UndoAfterEachRewritingOperationRestoresEveryEncodingByteForByte) {
  // Kept outside files/, whose whole tree is compared with the originals at the end of each round.
  const std::string insert_content = dir_.WriteFile("insert content.txt", "inserted\r\n");
  const std::vector<Args> operations = {
      {"reverse"},
      {"dedupe"},
      {"sort"},
      {"replace", "txtReplaceOld=b", "txtReplaceNew=B", "CmbReplaceN=所有"},
      {"decorate", "txtLineHead=<", "txtLineTail=>"},
      {"insert", "OptInsert=0", "txtAppendFile=" + insert_content},
      {"delete-lines", "OptDelLine=1", "txtDelLinesStart=1", "txtDelLinesEnd=2"},
      {"delete-columns", "OptDelColumnMode=0", "txtColumn1=1", "txtColumn2=2"},
  };
  for (const Args& operation : operations) {
    SCOPED_TRACE(operation[0]);
    // The same files, once with a backup and once without.
    std::map<std::string, std::string> originals;
    Args with_backup = {"--backup"};
    with_backup.insert(with_backup.end(), operation.begin(), operation.end());
    Args without = operation;
    with_backup.push_back("--");
    without.push_back("--");
    for (const Encoded& encoded : kEncodings) {
      const std::string bytes = EncodeForKind(encoded.kind, kText);
      originals[encoded.name] = bytes;
      const std::string path = dir_.WriteFile("files/" + std::string(encoded.name), bytes);
      // The kind is detected from the bytes. If a short sample were taken for another kind, the
      // round would pass without testing the encoding it names, so that stops the test here.
      ASSERT_EQ(DetectTextEncoding(path, FileSystem::Default()), encoded.kind) << encoded.name;
      with_backup.push_back(encoded.name);
      without.push_back(dir_.WriteFile("plain " + std::string(encoded.name), bytes));
    }

    const Result run = Cli(with_backup);
    // Comes between the backed-up run and its undo on purpose: a run without a backup must not
    // become what undo takes back.
    const Result plain = Cli(without);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The same message, a file skipped named by its own path.
    std::string plain_out = plain.out;
    const std::string plain_prefix = dir_.path() + "plain ";
    // Puts the backed-up files' folder in place of the copies' prefix, so "plain ansi.txt" reads
    // as "files/ansi.txt". The search goes on behind the inserted text and so cannot find its own
    // replacement.
    for (std::size_t at = 0; (at = plain_out.find(plain_prefix, at)) != std::string::npos;) {
      plain_out.replace(at, plain_prefix.size(), files_);
      at += files_.size();
    }
    EXPECT_EQ(run.out, plain_out);
    EXPECT_EQ(run.err, "");
    // Some operations leave a form alone; a file they did not change needs
    // nothing from undo.
    int changed = 0;
    for (const Encoded& encoded : kEncodings) {
      const std::string now = TempDir::ReadFile(files_ + encoded.name);
      if (now != originals[encoded.name]) ++changed;
      EXPECT_EQ(now, TempDir::ReadFile(dir_.path() + "plain " + encoded.name)) << encoded.name;
    }
    // Guards against an operation that changes next to nothing, for which undo would succeed
    // trivially. Of the five encodings, one may be left alone.
    EXPECT_GE(changed, 4);

    const Result undo = Cli({"undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.out, "已恢复 " + std::to_string(changed) + " 个文件。\n");
    // The comparison covers names as well as bytes, so a stray file left in files/ by the run or
    // the undo fails it too.
    EXPECT_EQ(TempDir::ReadTree(files_), originals);
  }
  // Every backed-up run above was undone in its own round, so no older one may be left to undo.
  EXPECT_EQ(Cli({"undo"}).status, 1);
}

// Covers operations that write new files rather than change their inputs. Undo has to delete what
// the run made, yet bring back an output that it replaced.
TEST_F(BackupUndoTest, UndoDeletesTheNewFilesOfARunAndRestoresAReplacedOutput) {
  const std::string a = dir_.WriteFile("files/a.txt", "1\r\n2\r\n3\r\n");
  const std::string b = dir_.WriteFile("files/b.txt", "2\r\n3\r\n4\r\n");
  const std::map<std::string, std::string> before = TempDir::ReadTree(files_);
  const std::string out = dir_.path() + "out/";
  struct Case {
    Args args;
    std::string undone;
  };
  // Split at one line a piece makes 3 + 3 = 6 files from two inputs of three lines; the other
  // three operations write one file each. No input changes, hence 0 restored files throughout.
  const std::vector<Case> cases = {
      {{"split", "OptSplitMode=0", "txtLines=1", "OptNewName=0", "txtSplitOutDir=" + out + "deep/",
        "ChkSplitOutSubFolder=1", "--", a, b},
       "已恢复 0 个文件。\n已删除处理生成的 6 个文件。\n"},
      {{"merge", "txtUniteFile=" + out + "all.txt", "--", a, b},
       "已恢复 0 个文件。\n已删除处理生成的 1 个文件。\n"},
      {{"common", "txtIntersectOutput=" + out + "common.txt", "--", a, b},
       "已恢复 0 个文件。\n已删除处理生成的 1 个文件。\n"},
      {{"count", "txtCount=" + out + "report.htm", "ChkCount=01", "--", a, b},
       "已恢复 0 个文件。\n已删除处理生成的 1 个文件。\n"},
  };
  // Made before the runs, so it is not theirs to remove: undo must leave it in place but empty.
  // The "deep/" folder that split writes to does not exist yet.
  FileSystem::Default()->CreateFolder(out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Args args = {"--backup"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result run = Cli(args);
    ASSERT_EQ(run.status, 0) << run.out;
    // Without this, a run that wrote nothing would pass the emptiness check after undo.
    EXPECT_FALSE(TempDir::ReadTree(out).empty());
    const Result undo = Cli({"undo"});
    EXPECT_EQ(undo.status, 0);
    EXPECT_EQ(undo.out, c.undone);
    // Split's folders went with its pieces.
    EXPECT_TRUE(std::filesystem::is_empty(out));
    EXPECT_EQ(TempDir::ReadTree(files_), before);
  }

  // An output that was there before the run is the user's file: restored.
  const std::string merged = dir_.WriteFile("out/all.txt", "kept from before");
  ASSERT_EQ(Cli({"--backup", "merge", "txtUniteFile=" + merged, "--", a, b}).status, 0);
  EXPECT_NE(TempDir::ReadFile(merged), "kept from before");
  // One file restored and no line about deleted files: the replaced output does not count as a new
  // one.
  EXPECT_EQ(Cli({"undo"}).out, "已恢复 1 个文件。\n");
  EXPECT_EQ(TempDir::ReadFile(merged), "kept from before");
}

// A later edit is worth more than the undo: b.txt keeps the user's text and is named in the
// message, while a.txt, untouched since the run, comes back.
TEST_F(BackupUndoTest, UndoNamesTheFilesChangedSinceTheRun) {
  const std::string a = dir_.WriteFile("files/a.txt", "1\r\n2\r\n");
  const std::string b = dir_.WriteFile("files/b.txt", "3\r\n4\r\n");
  ASSERT_EQ(Cli({"--backup", "reverse", "a.txt", "b.txt"}).status, 0);
  dir_.WriteFile("files/b.txt", "edited by hand");
  std::vector<std::string> runs;
  ASSERT_TRUE(ListBackupRuns(FileSystem::Default(), DefaultDataFolder(), &runs).ok());
  ASSERT_EQ(runs.size(), 1u);
  // rfind with position 0 can match at the start alone, which makes this a starts-with test. It
  // shows that the backup went under the test's own XDG_DATA_HOME.
  EXPECT_EQ(runs[0].rfind(dir_.path() + "xdg/Kelvaro/backups/", 0), 0u) << runs[0];

  const Result undo = Cli({"undo"});
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(undo.out, "已恢复 1 个文件。\n以下文件在处理后又有改动，未作恢复：\n" + b +
                          "\n它们的原文件保留在：" + runs[0] + "\n");
  EXPECT_EQ(TempDir::ReadFile(a), "1\r\n2\r\n");
  EXPECT_EQ(TempDir::ReadFile(b), "edited by hand");
  // The copy of b.txt, second on the command line, is stored under the number 2. It has to outlive
  // the undo, because the message has just sent the user to this folder.
  EXPECT_EQ(TempDir::ReadFile(runs[0] + "2"), "3\r\n4\r\n");
  const Result again = Cli({"undo"});
  // A run undone in part counts as undone, although its folder is still there: a second undo does
  // not try b.txt again.
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "没有可以撤销的处理。\n");
}

// Reading c.txt fails after a.txt and b.txt have been rewritten. The backup must be usable
// although the run never completed, and undo reports 2 files, not 3, since c.txt was never
// changed.
TEST_F(BackupUndoTest, AFailedRunIsUndoneAsFarAsItGot) {
  const std::string a = dir_.WriteFile("files/a.txt", "1\r\n2\r\n");
  const std::string b = dir_.WriteFile("files/b.txt", "3\r\n4\r\n");
  const std::string c = dir_.WriteFile("files/c.txt", "5\r\n6\r\n");
  testing::FailingSequentialReads fs("c.txt");
  const Result run = Cli({"--backup", "reverse", "a.txt", "b.txt", "c.txt"}, &fs);
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_EQ(TempDir::ReadFile(b), "4\r\n3\r\n");
  const Result undo = Cli({"undo"});
  EXPECT_EQ(undo.out, "已恢复 2 个文件。\n");
  EXPECT_EQ(TempDir::ReadFile(a), "1\r\n2\r\n");
  EXPECT_EQ(TempDir::ReadFile(b), "3\r\n4\r\n");
  EXPECT_EQ(TempDir::ReadFile(c), "5\r\n6\r\n");
}

// The user asked for a backup: without one that fits, or one that can be
// made at all, the run does not start, whatever the answer to a question
// would have been.
TEST_F(BackupUndoTest, WithoutABackupTheRunDoesNotStart) {
  const std::string a = dir_.WriteFile("files/a.txt", "1\r\n2\r\n");
  // The file is 6 bytes long but the message asks for 1.1 GB, so the space demanded is far more
  // than the size of the files to copy.
  testing::SmallDisk disk(1000);
  const Result no_room = Cli({"--backup", "reverse", "a.txt"}, nullptr, &disk);
  EXPECT_EQ(no_room.status, 1);
  EXPECT_EQ(no_room.out, "备份空间不足：需要 1.1 GB，只有 0.0 MB 可用。\n");
  EXPECT_EQ(no_room.err, "");
  EXPECT_EQ(TempDir::ReadFile(a), "1\r\n2\r\n");
  EXPECT_TRUE(work_.Empty());

  // A file where the data folder would be.
  dir_.WriteFile("blocked", "");
  // Shadows the fixture's XDG_DATA_HOME until the test ends. No folder can be created below a
  // plain file, so making the backup fails whatever the user's rights are.
  testing::ScopedEnvironment blocked_home("XDG_DATA_HOME", (dir_.path() + "blocked").c_str());
  const Result cannot = Cli({"--backup", "reverse", "a.txt"});
  EXPECT_EQ(cannot.status, 1);
  // Compares up to the path and leaves open the reason that follows it.
  EXPECT_EQ(cannot.out.rfind("无法建立备份，处理未开始。\n" + dir_.path() + "blocked", 0), 0u)
      << cannot.out;
  EXPECT_EQ(TempDir::ReadFile(a), "1\r\n2\r\n");
  EXPECT_EQ(Cli({"undo"}).status, 1);
}

TEST_F(BackupUndoTest, CtrlCStopsAfterTheCurrentFileAndTheStoppedRunCanBeUndone) {
  const std::string out = dir_.path() + "out/";
  const std::string insert_content = dir_.WriteFile("insert content.txt", "inserted\r\n");
  struct Case {
    // Cases that give the arguments alone keep both flags true. Split writes new files, so
    // rewrites is false; find writes none, so there is nothing to undo either.
    Args args;
    // The operation rewrites the listed files; otherwise it writes new ones.
    bool rewrites = true;
    // Something for undo to take back: changed files or new ones.
    bool undoable = true;
  };
  const std::vector<Case> cases = {
      {{"reverse"}},
      {{"dedupe"}},
      {{"sort"}},
      {{"replace", "txtReplaceOld=b", "txtReplaceNew=B", "CmbReplaceN=所有"}},
      {{"decorate", "txtLineHead=<", "txtLineTail=>"}},
      {{"insert", "OptInsert=0", "txtAppendFile=" + insert_content}},
      {{"delete-lines", "OptDelLine=1", "txtDelLinesStart=1", "txtDelLinesEnd=2"}},
      {{"delete-columns", "OptDelColumnMode=0", "txtColumn1=1", "txtColumn2=2"}},
      {{"split", "OptSplitMode=0", "txtLines=2", "OptNewName=0", "txtSplitOutDir=" + out}, false},
      {{"find", "txtSearchKey=乙", "txtSearchCount=1"}, false, false},
  };
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::map<std::string, std::string> originals;
    Args args = {"--backup"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--");
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string bytes = EncodeForKind(kEncodings[i].kind, kText);
      originals[names[i]] = bytes;
      dir_.WriteFile("files/" + names[i], bytes);
      args.push_back(names[i]);
    }
    // What a run that is not stopped makes of the first file.
    Args plain = c.args;
    // Outside files/, so that it is not among the files compared later. Its result is what the
    // interrupted run must have made of a.txt, proving that the file was finished and not cut
    // short.
    plain.push_back(dir_.WriteFile("plain a.txt", originals["a.txt"]));
    ASSERT_EQ(Cli(plain).status, 0);
    // The reference run of split has written its pieces here too; they would be taken for those of
    // the interrupted run. remove_all takes the folder itself as well, so it is made again.
    std::filesystem::remove_all(out);
    FileSystem::Default()->CreateFolder(out);

    InterruptingReads fs("a.txt");
    const Result run = Cli(args, &fs);
    EXPECT_EQ(run.status, 4) << run.out;
    // Of three files, 1 is finished and 2 are left. Just the end is compared, as an operation may
    // print its own results first; find lists its matches.
    EXPECT_TRUE(run.out.ends_with("处理已停止：已处理完 1 个文件，其余 2 个文件未作改动。\n"))
        << run.out;
    if (c.rewrites) {
      EXPECT_EQ(TempDir::ReadFile(files_ + "a.txt"),
                TempDir::ReadFile(dir_.path() + "plain a.txt"));
    }
    EXPECT_EQ(TempDir::ReadFile(files_ + "b.txt"), originals["b.txt"]);
    EXPECT_EQ(TempDir::ReadFile(files_ + "c.txt"), originals["c.txt"]);
    // The first file's pieces or matches, and only those.
    const std::map<std::string, std::string> pieces = TempDir::ReadTree(out);
    if (c.args[0] == "split") {
      EXPECT_FALSE(pieces.empty());
    }
    // For operations other than split and find this still asks something: a piece named after
    // b.txt or c.txt would mean that the run went on too far.
    for (const auto& [name, bytes] : pieces) EXPECT_TRUE(name.starts_with("a")) << name;
    if (c.args[0] == "find") {
      EXPECT_NE(run.out.find(files_ + "a.txt"), std::string::npos);
    }
    // Neither a match nor a message may mention the second file, which the run should not have
    // reached.
    EXPECT_EQ(run.out.find("b.txt"), std::string::npos) << run.out;

    EXPECT_EQ(Cli({"undo"}).status, c.undoable ? 0 : 1);
    // Checked for find as well, where undo returned 1: a refused undo must leave the files as they
    // are.
    EXPECT_EQ(TempDir::ReadTree(files_), originals);
    EXPECT_TRUE(std::filesystem::is_empty(out));
  }
}

// Merge, common and count make one output from all their inputs. Stopped after the first file,
// that output would be incomplete, so it is dropped, unlike the finished files of the test above.
TEST_F(BackupUndoTest, CtrlCAbandonsTheOneOutputOfARun) {
  const std::string a = dir_.WriteFile("files/a.txt", "1\r\n2\r\n");
  const std::string b = dir_.WriteFile("files/b.txt", "2\r\n3\r\n");
  FileSystem::Default()->CreateFolder(dir_.path() + "out");
  // The four cases aim at this existing file or at a missing one: the first must keep its old
  // bytes, the second must not appear.
  const std::string kept = dir_.WriteFile("out/kept.txt", "kept from before");
  const std::string missing = dir_.path() + "out/new.htm";
  const std::vector<Args> cases = {
      {"merge", "txtUniteFile=" + kept},
      {"merge", "txtUniteFile=" + missing},
      {"common", "txtIntersectOutput=" + kept},
      {"count", "txtCount=" + missing, "ChkCount=01"},
  };
  for (const Args& operation : cases) {
    // The outcome must not depend on a backup. With one, the stopped run must also leave nothing
    // behind that a later undo would take for a run.
    for (const bool backup : {false, true}) {
      SCOPED_TRACE(operation[0] + " " + operation[1] + (backup ? " with a backup" : ""));
      Args args = backup ? Args{"--backup"} : Args{};
      args.insert(args.end(), operation.begin(), operation.end());
      args.insert(args.end(), {"--", a, b});
      InterruptingReads fs("a.txt");
      const Result run = Cli(args, &fs);
      EXPECT_EQ(run.status, 4);
      EXPECT_EQ(run.out, "处理已停止，没有写出或改动任何文件。\n");
      EXPECT_EQ(TempDir::ReadFile(kept), "kept from before");
      EXPECT_FALSE(std::filesystem::exists(missing));
      // The unfinished output must not stay behind in the work folder either.
      EXPECT_TRUE(std::filesystem::is_empty(dir_.path() + "work"));
      // Nothing changed: nothing to undo.
      EXPECT_EQ(Cli({"undo"}).status, 1);
    }
  }
}

// What undo and the next --backup say when the backups were tampered with:
// the failure names the file or folder and why; nothing is restored or
// pruned.
TEST_F(BackupUndoTest, TamperedBackupsAreNamedAndNothingIsActedOn) {
  const std::string a = dir_.WriteFile("files/a.txt", "1\r\n2\r\n");
  ASSERT_EQ(Cli({"--backup", "reverse", "a.txt"}).status, 0);
  std::vector<std::string> runs;
  ASSERT_TRUE(ListBackupRuns(FileSystem::Default(), DefaultDataFolder(), &runs).ok());
  ASSERT_EQ(runs.size(), 1u);
  const std::string manifest = runs[0] + "manifest";
  // Kept to repair the manifest later, so that the second half of the test fails for its own
  // reason alone.
  const std::string good = TempDir::ReadFile(manifest);
  // WriteFile takes a path relative to the test's folder, hence the cut prefix. The valid entries
  // stay and one is added whose backup name climbs out of the run's folder.
  dir_.WriteFile(manifest.substr(dir_.path().size()),
                 good + "original " + EscapeManifestField(a) + " ../../../../outside-secret.txt\n");

  const Result damaged = Cli({"undo"});
  // 3 and not 1: there is a run to undo, but undoing it failed.
  EXPECT_EQ(damaged.status, 3);
  EXPECT_EQ(
      damaged.out.rfind("撤销未能完成：" + manifest +
                            "\n备份清单已损坏：备份文件名 ../../../../outside-secret.txt 无效\n",
                        0),
      0u)
      << damaged.out;
  // Still reversed, although the entry written by the run itself was valid: one bad entry makes
  // undo refuse the whole manifest before restoring anything.
  EXPECT_EQ(TempDir::ReadFile(a), "2\r\n1\r\n");

  dir_.WriteFile(manifest.substr(dir_.path().size()), good);
  FileSystem::Default()->CreateFolder(dir_.path() + "kept");
  const std::string kept = dir_.WriteFile("kept/notes.txt", "");
  const std::string link = BackupsFolder(DefaultDataFolder()) + "00000000-20000101T000000Z";
  // A link among the backup folders leads to a folder elsewhere. Following it while pruning could
  // delete files that are no backups, so notes.txt stands there as a witness.
  std::filesystem::create_directory_symlink(dir_.path() + "kept", link);
  const Result refused = Cli({"--backup", "reverse", "a.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out.rfind(
                "无法建立备份，处理未开始。\n" + link + "/\n备份文件夹不安全：是符号链接", 0),
            0u)
      << refused.out;
  // A second reverse would have given back "1, 2"; "2, 1" shows that the refused run never touched
  // the file.
  EXPECT_EQ(TempDir::ReadFile(a), "2\r\n1\r\n");
  EXPECT_TRUE(std::filesystem::exists(kept));
  // The manifest is whole again, but the link is still in place, and undo refuses for it just as
  // the run did.
  EXPECT_EQ(Cli({"undo"}).status, 3);
}

TEST_F(BackupUndoTest, ARunWithoutBackupLeavesNoTraceInTheDataFolder) {
  dir_.WriteFile("files/a.txt", "1\r\n2\r\n");
  ASSERT_EQ(Cli({"reverse", "a.txt"}).status, 0);
  // Checked before the undo below, so that it speaks for the run alone: not even an empty data
  // folder may be created.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "xdg"));
  // A data folder that does not exist counts as having no backups, not as an error.
  EXPECT_EQ(Cli({"undo"}).out, "没有可以撤销的处理。\n");
}

}  // namespace
}  // namespace kelvaro::cli
