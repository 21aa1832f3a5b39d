// kelvaro-cli --dry-run over the real operations: it changes nothing, and
// its patch makes what the run makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/dry_run.h"
#include "cli/run_cli.h"
#include "core/file_system.h"
#include "core/text_encoding.h"
#include "core/text_file.h"
#include "history/run_preview.h"
#include "operations/operation_table.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/work_folder.h"

namespace kelvaro::cli {
namespace {

using Args = std::vector<std::string>;
using testing::TempDir;
using Tree = std::map<std::string, std::string>;

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Whether `tool` can be run from a shell, for tests that hand the patch to it.
bool HaveTool(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " > /dev/null 2>&1").c_str()) == 0;
}

// Settings that make each operation of the table change something, or, for
// find, read everything; by the operation's command-line name. An operation
// missing here fails the table test below.
const std::map<std::string_view, Args>& Settings() {
  static const auto* settings = new std::map<std::string_view, Args>{
      {"split", {"txtLines=2", "OptSplitMode=0", "txtSplitOutDir=out/", "OptNewName=2"}},
      {"merge", {"txtUniteFile=all.txt", "TxtUniteBlankLines=1"}},
      {"delete-lines", {"OptDelLine=1", "txtDelLinesStart=1", "txtDelLinesEnd=2"}},
      {"find", {"txtSearchKey=乙"}},
      {"dedupe", {}},
      {"sort", {}},
      {"decorate", {"txtLineHead=<", "txtLineTail=>"}},
      {"insert", {"OptInsert=0", "txtAppendFile=../insert content.txt"}},
      {"replace", {"txtReplaceOld=乙", "txtReplaceNew=丁", "CmbReplaceN=所有"}},
      {"delete-columns", {"OptDelColumnMode=0", "txtColumn1=1", "txtColumn2=2"}},
      {"count", {"txtCount=report.txt", "ChkCount=0"}},
      {"common", {"txtIntersectOutput=common.txt"}},
      {"reverse", {}},
  };
  return *settings;
}

// Lines every operation has work in: a duplicate, an empty line, columns,
// Chinese, and 上, whose UTF-16LE unit holds an LF byte.
constexpr std::u16string_view kFirst = u"b 乙\r\na 中\r\nb 乙\r\n\r\nc,d 上文\r\n";
constexpr std::u16string_view kSecond = u"a 中\r\nz 上\r\n";

// The same lines ended as a Linux file ends them, as a file that mixes both
// (its first line end decides) and without a final line end.
struct LineEndForm {
  const char* name;
  std::u16string_view first, second;
  bool crlf_everywhere;  // run with --crlf
};
constexpr LineEndForm kLineEndForms[] = {
    {"CR LF", kFirst, kSecond, false},
    {"LF", u"b 乙\na 中\nb 乙\n\nc,d 上文\n", u"a 中\nz 上\n", false},
    {"LF with --crlf", u"b 乙\na 中\nb 乙\n\nc,d 上文\n", u"a 中\nz 上\n", true},
    {"mixed without a final line end", u"b 乙\na 中\r\nb 乙\n\r\nc,d 上文", u"a 中\r\nz 上\n上",
     false},
};

struct Encoded {
  const char* name;
  TextEncodingKind kind;
};
constexpr Encoded kEncodings[] = {
    {"GBK", TextEncodingKind::Ansi},          {"UTF-8", TextEncodingKind::Utf8},
    {"UTF-8 BOM", TextEncodingKind::Utf8Bom}, {"UTF-16LE", TextEncodingKind::Utf16Le},
    {"UTF-16BE", TextEncodingKind::Utf16Be},
};

class DryRunTest : public ::testing::Test {
 protected:
  DryRunTest() { dir_.WriteFile("insert content.txt", "inserted\r\n"); }

  // Runs kelvaro-cli in `folder`, which is also the process's current
  // folder for the time: relative paths in values are taken from there.
  Result Cli(const std::string& folder, const Args& args) {
    std::ostringstream out, err;
    CliEnvironment environment;
    environment.current_folder = folder;
    environment.data_folder = dir_.path() + "data/";
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const int status = RunCli(args, out, err, environment);
    std::filesystem::current_path(before);
    return {status, out.str(), err.str()};
  }

  // A fresh folder holding a.txt and b.txt in `kind`, their lines as `form`.
  std::string Inputs(const std::string& name, TextEncodingKind kind,
                     const LineEndForm& form = kLineEndForms[0]) {
    const std::string folder = dir_.path() + name + "/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    dir_.WriteFile(name + "/a.txt", EncodeForKind(kind, form.first));
    dir_.WriteFile(name + "/b.txt", EncodeForKind(kind, form.second));
    return folder;
  }

  // Applies `patch` to `folder` with a tool's command line.
  static bool ApplyPatch(const std::string& tool, const std::string& folder,
                         const std::string& patch_path) {
    const std::string command =
        "cd '" + folder + "' && " + tool + " < '" + patch_path + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  TempDir dir_;
  testing::WorkFolder work_{dir_.path()};
  testing::ScopedEnvironment state_home_{"XDG_STATE_HOME", (dir_.path() + "state").c_str()};
  testing::ScopedEnvironment data_home_{"XDG_DATA_HOME", (dir_.path() + "xdg").c_str()};
  testing::ScopedEnvironment sort_database_{"KELVARO_SORT_DATABASE",
                                            (dir_.path() + "sort.dll").c_str()};
};

// For every operation, encoding and line end: the dry run leaves the folder
// byte for byte as it was and no work file; its patch, applied by patch and
// by git apply to a copy of the originals, gives exactly what the run gives,
// line ends and the outputs it creates included; its text form lists those
// outputs with their sizes.
TEST_F(DryRunTest, EveryOperationPreviewsExactlyWhatItDoesAndChangesNothing) {
  if (!HaveTool("patch") || !HaveTool("git")) GTEST_SKIP() << "needs patch and git";
  for (const OperationInfo* operation : OperationRows()) {
    SCOPED_TRACE(operation->cli_name);
    const auto settings = Settings().find(operation->cli_name);
    ASSERT_NE(settings, Settings().end()) << "no settings for " << operation->cli_name;
    for (const Encoded& encoded : kEncodings) {
      for (const LineEndForm& form : kLineEndForms) {
        SCOPED_TRACE(std::string(encoded.name) + ", " + form.name);
        const std::string folder = Inputs("run", encoded.kind, form);
        const Tree originals = TempDir::ReadTree(folder);
        Args args;
        if (form.crlf_everywhere) args.push_back("--crlf");
        args.push_back(std::string(operation->cli_name));
        args.insert(args.end(), settings->second.begin(), settings->second.end());
        args.insert(args.end(), {"--", "a.txt", "b.txt"});
        Args patch_args = {"--dry-run=patch"};
        patch_args.insert(patch_args.end(), args.begin(), args.end());
        Args text_args = {"--dry-run=text"};
        text_args.insert(text_args.end(), args.begin(), args.end());

        const Result patch = Cli(folder, patch_args);
        ASSERT_EQ(patch.status, kExitCompleted) << patch.err;
        const Result text = Cli(folder, text_args);
        ASSERT_EQ(text.status, kExitCompleted) << text.err;
        EXPECT_EQ(TempDir::ReadTree(folder), originals);
        EXPECT_TRUE(work_.Empty());

        const Result real = Cli(folder, args);
        ASSERT_EQ(real.status, kExitCompleted) << real.out;
        // The run's messages, on standard error in a dry run.
        EXPECT_EQ(patch.err, real.out);
        const Tree after = TempDir::ReadTree(folder);
        EXPECT_EQ(patch.out.empty(), after == originals);

        const std::string patch_path = dir_.WriteFile("run.patch", patch.out);
        for (const std::string tool : {"patch -p1 --binary --quiet", "git apply"}) {
          SCOPED_TRACE(tool);
          const std::string copy = Inputs("patched", encoded.kind, form);
          if (!patch.out.empty()) {
            ASSERT_TRUE(ApplyPatch(tool, copy, patch_path)) << patch.out;
          }
          EXPECT_EQ(TempDir::ReadTree(copy), after);
        }
        for (const auto& [name, bytes] : after) {
          if (originals.contains(name)) continue;
          EXPECT_NE(
              text.out.find("new file " + name + " (" + std::to_string(bytes.size()) + " bytes"),
              std::string::npos)
              << text.out;
        }
      }
    }
  }
}

// A file rewritten with other line ends and the same text: the text form
// says so on each line, decoded in every encoding, and the patch turns the
// original into the new bytes exactly with both tools.
TEST_F(DryRunTest, ALineEndChangeIsNamedInTheTextAndExactInThePatch) {
  if (!HaveTool("patch") || !HaveTool("git")) GTEST_SKIP() << "needs patch and git";
  struct Case {
    const char* name;
    std::u16string_view before, after;
    std::string hunk;  // the text form from its "@@" line
  };
  const std::vector<Case> cases = {
      {"LF to CR LF", u"a 中\nb 上\n", u"a 中\r\nb 上\r\n",
       "@@ -1,2 +1,2 @@\n-a 中\n-b 上\n+a 中（换行符 LF → CR LF）\r\n+b 上（换行符 LF → CR "
       "LF）\r\n"},
      {"a last line gains its end", u"a 中\r\nb 上", u"a 中\r\nb 上\r\n",
       "@@ -1,2 +1,2 @@\n a 中\r\n-b 上\n\\ No newline at end of file\n"
       "+b 上（换行符 无 → CR LF）\r\n"},
      {"and loses it", u"a\nb\n", u"a\nb",
       "@@ -1,2 +1,2 @@\n a\n-b\n+b（换行符 LF → 无）\n\\ No newline at end of file\n"},
  };
  for (const Encoded& encoded : kEncodings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(encoded.name) + ", " + c.name);
      const std::string folder = dir_.path() + "ends/";
      std::filesystem::remove_all(folder);
      std::filesystem::create_directory(folder);
      const std::string path = dir_.WriteFile("ends/a.txt", EncodeForKind(encoded.kind, c.before));
      const std::string after = EncodeForKind(encoded.kind, c.after);
      std::string patch, text;
      {
        RunPreview preview(FileSystem::Default(), dir_.path() + "data/");
        ASSERT_TRUE(ReplaceFileBytes(&preview, path, after).ok());
        for (const DryRunForm form : {DryRunForm::kPatch, DryRunForm::kText}) {
          std::ostringstream out;
          ASSERT_TRUE(WriteDryRun(preview, FileSystem::Default(),
                                  {.form = form, .current_folder = folder}, out)
                          .ok());
          (form == DryRunForm::kPatch ? patch : text) = out.str();
        }
      }
      const std::size_t hunk = text.find("@@");
      ASSERT_NE(hunk, std::string::npos) << text;
      EXPECT_EQ(text.substr(hunk), c.hunk);
      EXPECT_EQ(patch.find("换行符"), std::string::npos);
      const std::string patch_path = dir_.WriteFile("ends.patch", patch);
      for (const std::string tool : {"patch -p1 --binary --quiet", "git apply"}) {
        SCOPED_TRACE(tool);
        dir_.WriteFile("ends/a.txt", EncodeForKind(encoded.kind, c.before));
        ASSERT_TRUE(ApplyPatch(tool, folder, patch_path)) << patch;
        EXPECT_EQ(TempDir::ReadTree(folder), (Tree{{"a.txt", after}}));
      }
    }
  }
}

// Empty files the run would create, among other changes, in a folder it
// would make too: both tools make them, and change the rest as well.
TEST_F(DryRunTest, ThePatchCreatesEmptyFilesAmongOtherChanges) {
  if (!HaveTool("patch") || !HaveTool("git")) GTEST_SKIP() << "needs patch and git";
  const std::string folder = dir_.path() + "empty/";
  std::filesystem::create_directory(folder);
  const std::string before = "a\r\n";
  dir_.WriteFile("empty/a.txt", before);
  dir_.WriteFile("empty/z.txt", before);
  std::string patch;
  {
    RunPreview preview(FileSystem::Default(), dir_.path() + "data/");
    ASSERT_TRUE(WriteStringToFile(&preview, "", folder + "e.txt").ok());
    ASSERT_TRUE(ReplaceFileBytes(&preview, folder + "a.txt", "b\r\n").ok());
    ASSERT_TRUE(preview.CreateFolder(folder + "sub").ok());
    ASSERT_TRUE(WriteStringToFile(&preview, "", folder + "sub/f g.txt").ok());
    ASSERT_TRUE(ReplaceFileBytes(&preview, folder + "z.txt", "z\r\n").ok());
    std::ostringstream out;
    ASSERT_TRUE(WriteDryRun(preview, FileSystem::Default(), {.current_folder = folder}, out).ok());
    patch = out.str();
  }
  const std::string patch_path = dir_.WriteFile("empty.patch", patch);
  const Tree expected = {
      {"a.txt", "b\r\n"}, {"e.txt", ""}, {"sub/f g.txt", ""}, {"z.txt", "z\r\n"}};
  for (const std::string tool : {"patch -p1 --binary --quiet", "git apply"}) {
    SCOPED_TRACE(tool);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    dir_.WriteFile("empty/a.txt", before);
    dir_.WriteFile("empty/z.txt", before);
    ASSERT_TRUE(ApplyPatch(tool, folder, patch_path)) << patch;
    EXPECT_EQ(TempDir::ReadTree(folder), expected) << patch;
  }
}

TEST_F(DryRunTest, TheTextFormIsDecodedAndTheStatCountsLikeGit) {
  const std::string folder = Inputs("run", TextEncodingKind::Utf16Le);
  const Result text = Cli(folder, {"--dry-run=text", "replace", "txtReplaceOld=乙",
                                   "txtReplaceNew=丁", "CmbReplaceN=所有", "a.txt"});
  ASSERT_EQ(text.status, kExitCompleted);
  EXPECT_EQ(text.out,
            "Kelvaro-Encoding: a.txt: UTF-16LE\n"
            "--- a/a.txt\t\n"
            "+++ b/a.txt\t\n"
            "@@ -1,5 +1,5 @@\n"
            "-b 乙\r\n"
            "+b 丁\r\n"
            " a 中\r\n"
            "-b 乙\r\n"
            "+b 丁\r\n"
            " \r\n"
            " c,d 上文\r\n");
  const Result stat = Cli(folder, {"--dry-run", "--stat", "replace", "txtReplaceOld=乙",
                                   "txtReplaceNew=丁", "CmbReplaceN=所有", "a.txt", "b.txt"});
  ASSERT_EQ(stat.status, kExitCompleted);
  EXPECT_EQ(stat.out, " a.txt | 4 ++--\n 1 file changed, 2 insertions(+), 2 deletions(-)\n");
}

// Every kind of name the patch must carry whole. Each case's tree is below a
// root whose "cur/" is the current folder; "cur/lnk" is a link to
// "other/deep/", so "lnk/../o.txt" is other/o.txt for the kernel. A decoy
// shares the start of a name, or is where the name would lead if it were
// read as text: a patch that names the wrong file changes it. The patch,
// applied by patch -p1 --binary and by git apply to a fresh tree, gives
// exactly what the real run gives, and names the file by `header` (in
// `label`'s encoding, git's quoting), "{root}" standing for the root.
TEST_F(DryRunTest, ThePatchNamesEveryFileSoThatBothToolsChangeThatFileAlone) {
  if (!HaveTool("patch") || !HaveTool("git")) GTEST_SKIP() << "needs patch and git";
  const std::string lines = "b\r\na\r\n";
  const std::string chinese = "乙\r\n甲\r\n";
  const auto sort = [](const char* file) { return Args{"sort", "--", file}; };
  struct Case {
    const char* name;
    Tree files;
    Args run;
    std::string label;
    std::string header;
  };
  const std::vector<Case> cases = {
      {"a space",
       {{"cur/sp ace.txt", lines}, {"cur/sp", lines}},
       sort("sp ace.txt"),
       "sp ace.txt: GBK (code page 936)",
       "+++ b/sp ace.txt\t"},
      {"a space at the end",
       {{"cur/x.txt ", lines}, {"cur/x.txt", lines}},
       sort("x.txt "),
       "\"x.txt \": GBK (code page 936)",
       "+++ \"b/x.txt \"\t"},
      {"a tab",
       {{"cur/a\tb.txt", lines}, {"cur/a", lines}},
       sort("a\tb.txt"),
       "\"a\\tb.txt\": GBK (code page 936)",
       "+++ \"b/a\\tb.txt\"\t"},
      {"a newline",
       {{"cur/nl\nx.txt", lines}, {"cur/nl", lines}},
       sort("nl\nx.txt"),
       "\"nl\\nx.txt\": GBK (code page 936)",
       "+++ \"b/nl\\nx.txt\"\t"},
      {"a double quote",
       {{"cur/q\"uote.txt", lines}, {"cur/q", lines}},
       sort("q\"uote.txt"),
       "\"q\\\"uote.txt\": GBK (code page 936)",
       "+++ \"b/q\\\"uote.txt\"\t"},
      {"a backslash",
       {{"cur/back\\slash.txt", lines}},
       sort("back\\slash.txt"),
       "\"back\\\\slash.txt\": GBK (code page 936)",
       "+++ \"b/back\\\\slash.txt\"\t"},
      {"a terminal's escape",
       {{"cur/esc\x1b[31m.txt", lines}},
       sort("esc\x1b[31m.txt"),
       "\"esc\\033[31m.txt\": GBK (code page 936)",
       "+++ \"b/esc\\033[31m.txt\"\t"},
      {"a byte that is not UTF-8",
       {{"cur/bad\xff.txt", lines}, {"cur/bad", lines}},
       sort("bad\xff.txt"),
       "\"bad\\377.txt\": GBK (code page 936)",
       "+++ \"b/bad\\377.txt\"\t"},
      {"Chinese, left as it is",
       {{"cur/中文.txt", chinese}},
       sort("中文.txt"),
       "中文.txt: UTF-8",
       "+++ b/中文.txt\t"},
      {"below the current folder",
       {{"cur/sub/x.txt", lines}},
       sort("sub/./x.txt"),
       "sub/x.txt: GBK (code page 936)",
       "+++ b/sub/x.txt\t"},
      {"outside the current folder",
       {{"other/o.txt", lines}},
       sort("../other/o.txt"),
       "{root}other/o.txt: GBK (code page 936)",
       "+++ {root}other/o.txt\t"},
      {"through a link and ..",
       {{"other/o.txt", lines}, {"cur/o.txt", lines}},
       sort("lnk/../o.txt"),
       "{root}other/o.txt: GBK (code page 936)",
       "+++ {root}other/o.txt\t"},
      {"created by the run",
       {{"cur/x.txt", chinese}},
       {"merge", "txtUniteFile=合并 all.txt", "--", "x.txt"},
       "合并 all.txt: UTF-8 with BOM",
       "+++ b/合并 all.txt\t"},
      {"emptied by the run",
       {{"cur/中 x.txt", chinese}},
       {"delete-lines", "OptDelLine=1", "txtDelLinesStart=1", "txtDelLinesEnd=9", "--", "中 x.txt"},
       "中 x.txt: UTF-8",
       "+++ b/中 x.txt\t"},
  };
  const std::string root = dir_.path() + "names/";
  const auto build = [&](const Case& c) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "cur");
    std::filesystem::create_directories(root + "other/deep");
    std::filesystem::create_directory_symlink("../other/deep", root + "cur/lnk");
    for (const auto& [name, bytes] : c.files) {
      std::filesystem::create_directories(std::filesystem::path(root + name).parent_path());
      dir_.WriteFile("names/" + name, bytes);
    }
  };
  const auto rooted = [&](std::string text) {
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) {
      text.replace(at, 6, root);
    }
    return text;
  };
  const std::string patch_path = dir_.path() + "names.patch";
  const auto apply = [&](const std::string& tool, const std::string& from) {
    return std::system(("cd '" + from + "' && " + tool + " '" + patch_path +
                        "' < /dev/null > /dev/null 2>&1")
                           .c_str()) == 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Args dry = {"--dry-run=patch"};
    dry.insert(dry.end(), c.run.begin(), c.run.end());

    build(c);
    const Tree originals = TempDir::ReadTree(root);
    const Result patch = Cli(root + "cur/", dry);
    ASSERT_EQ(patch.status, kExitCompleted) << patch.err;
    EXPECT_EQ(TempDir::ReadTree(root), originals);
    EXPECT_NE(("\n" + patch.out).find("\nKelvaro-Encoding: " + rooted(c.label) + "\n"),
              std::string::npos)
        << patch.out;
    EXPECT_NE(patch.out.find("\n" + rooted(c.header) + "\n"), std::string::npos) << patch.out;
    ASSERT_EQ(Cli(root + "cur/", c.run).status, kExitCompleted);
    const Tree after = TempDir::ReadTree(root);
    ASSERT_NE(after, originals);
    dir_.WriteFile("names.patch", patch.out);

    // A full path is one that -p1 does not reach from the current folder;
    // from the root of the file system it does.
    const bool outside = c.header.find("{root}") != std::string::npos;
    for (const std::string tool : {"patch -p1 --binary --force -i", "git apply"}) {
      SCOPED_TRACE(tool);
      build(c);
      if (outside) {
        EXPECT_FALSE(apply(tool, root + "cur/"));
        EXPECT_EQ(TempDir::ReadTree(root), originals);
      }
      EXPECT_TRUE(apply(tool, outside ? "/" : root + "cur/")) << patch.out;
      EXPECT_EQ(TempDir::ReadTree(root), after);
    }
  }
}

// The forms for reading name files as the patch does: quoted where a name
// holds a control character, so that a tab or newline cannot break a line;
// the stat lines up by columns, where a Chinese character takes two.
TEST_F(DryRunTest, TheTextFormAndTheStatNameFilesAsThePatchDoes) {
  const std::string folder = dir_.path() + "names/";
  std::filesystem::create_directory(folder);
  for (const char* name : {"a\tb.txt", "sp ace.txt", "中文.txt"}) {
    dir_.WriteFile("names/" + std::string(name), "b\r\na\r\n");
  }
  const Result stat =
      Cli(folder, {"--dry-run", "--stat", "sort", "--", "a\tb.txt", "sp ace.txt", "中文.txt"});
  ASSERT_EQ(stat.status, kExitCompleted) << stat.err;
  EXPECT_EQ(stat.out,
            " \"a\\tb.txt\" | 2 +-\n"
            " sp ace.txt | 2 +-\n"
            " 中文.txt   | 2 +-\n"
            " 3 files changed, 3 insertions(+), 3 deletions(-)\n");
  const Result created =
      Cli(folder, {"--dry-run=text", "merge", "txtUniteFile=合\n并.txt", "--", "sp ace.txt"});
  ASSERT_EQ(created.status, kExitCompleted) << created.err;
  EXPECT_EQ(created.out, "new file \"合\\n并.txt\" (6 bytes, GBK (code page 936))\n");
}

// A dry run is refused, fails or is a usage error exactly where the run is,
// and then prints no diff.
TEST_F(DryRunTest, RefusalsAndUsageErrorsAreTheRunsOwn) {
  const std::string folder = Inputs("run", TextEncodingKind::Ansi);
  struct Case {
    const char* name;
    Args args;
    int status;
  };
  const std::vector<Case> cases = {
      {"empty list", {"--dry-run", "reverse"}, kExitRefused},
      {"a setting the operation refuses", {"--dry-run", "split", "a.txt"}, kExitRefused},
      {"with a backup", {"--dry-run", "--backup", "reverse", "a.txt"}, kExitUsage},
      {"an unknown form", {"--dry-run=html", "reverse", "a.txt"}, kExitUsage},
      {"stat alone", {"--stat", "reverse", "a.txt"}, kExitUsage},
  };
  const Tree originals = TempDir::ReadTree(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = Cli(folder, c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(TempDir::ReadTree(folder), originals);
  }
  EXPECT_TRUE(work_.Empty());
}

constexpr std::string_view kSavedIn = "新内容已保存在：";

// The run's message without the line naming the work file its failed copy
// keeps: a dry run keeps none.
std::string WithoutKeptWorkFile(std::string message) {
  for (std::size_t at = message.find(kSavedIn); at != std::string::npos;
       at = message.find(kSavedIn)) {
    const std::size_t end = message.find('\n', at);
    message.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  return message;
}

// A file the user may not write, listed or to be made, fails the dry run as
// it fails the run: the same messages, the same exit status, no diff; only
// the run keeps and names a work file with the new content. The
// kernel's permissions bind root only in part, so both runs are made as an
// unprivileged user.
TEST_F(DryRunTest, AFileTheUserMayNotWriteFailsTheDryRunAsItFailsTheRun) {
  const std::string folder = Inputs("run", TextEncodingKind::Ansi);
  // b.txt is written before a.txt fails: the dry run goes on as the run does.
  ASSERT_EQ(::chmod((folder + "a.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((folder + "b.txt").c_str(), 0666), 0);
  ASSERT_EQ(::mkdir((folder + "locked").c_str(), 0555), 0);
  testing::OpenToEveryone(dir_.path());
  testing::OpenToEveryone(folder);
  ASSERT_EQ(::chmod(work_.path().c_str(), 0777), 0);
  const std::string results = dir_.path() + "results/";
  // Sticky, as a folder anyone may add to must be for the user's state
  // folder to be reached through it.
  ASSERT_EQ(::mkdir(results.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(results.c_str(), 01777), 0);

  struct Case {
    const char* name;
    Args args;
    bool run_keeps_work_file;
  };
  const std::vector<Case> cases = {
      {"a read-only listed file copied over", {"reverse", "b.txt", "a.txt"}, true},
      {"a read-only listed file appended to",
       {"insert", "OptInsert=2", "txtAppendFile=b.txt", "a.txt"},
       true},
      // A new output is begun in its own folder, so there it fails before
      // anything is written, and there is no work file to keep.
      {"an output in a read-only folder",
       {"merge", "txtUniteFile=locked/all.txt", "a.txt", "b.txt"},
       false},
      {"split files in a read-only folder",
       {"split", "txtLines=1", "OptSplitMode=0", "txtSplitOutDir=locked/", "OptNewName=2", "b.txt"},
       false},
  };
  const std::string original = TempDir::ReadFile(folder + "a.txt");
  const auto keep = [&](std::size_t i, const char* form, const Result& result) {
    const std::string name = std::to_string(i) + form;
    dir_.WriteFile("results/" + name + ".status", std::to_string(result.status));
    dir_.WriteFile("results/" + name + ".out", result.out);
    dir_.WriteFile("results/" + name + ".err", result.err);
  };
  const int ran = testing::RunUnprivileged([&] {
    // The test's state folder is out of the user's reach; its holds and
    // records go below the results, not to a shared fallback.
    ::setenv("XDG_STATE_HOME", (results + "state").c_str(), 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      Args dry = {"--dry-run=patch"};
      dry.insert(dry.end(), cases[i].args.begin(), cases[i].args.end());
      const std::vector<std::string> work_before = work_.Files();
      keep(i, "dry", Cli(folder, dry));
      dir_.WriteFile("results/" + std::to_string(i) + "dry.work",
                     work_.Files() == work_before ? "as it was" : "changed");
      keep(i, "real", Cli(folder, cases[i].args));
    }
    return 0;
  });
  if (ran == testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
  ASSERT_EQ(ran, 0);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto read = [&](const char* form, const char* part) {
      return TempDir::ReadFile(results + std::to_string(i) + form + "." + part);
    };
    EXPECT_EQ(read("real", "status"), std::to_string(kExitFailed)) << read("real", "out");
    EXPECT_EQ(read("dry", "status"), read("real", "status"));
    EXPECT_EQ(read("real", "out").find(kSavedIn) != std::string::npos,
              cases[i].run_keeps_work_file);
    EXPECT_EQ(read("dry", "err"), WithoutKeptWorkFile(read("real", "out")));
    EXPECT_EQ(read("dry", "out"), "");
    EXPECT_EQ(read("dry", "work"), "as it was");
  }
  EXPECT_EQ(TempDir::ReadFile(folder + "a.txt"), original);
  EXPECT_TRUE(TempDir::ReadTree(folder + "locked").empty());
}

}  // namespace
}  // namespace kelvaro::cli
