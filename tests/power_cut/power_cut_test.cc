// A run of kelvaro-cli cut short at every moment at which it changes a file
// or a folder, or flushes one: killed, or stopped by a power cut that kept
// only what was flushed, or kept the names but not the unflushed data, or
// only the earlier of the unflushed writes, or the data but not the
// unflushed names (the kinds of flushed_only_model.cc). Then
// the next start's recovery runs, and every file the run works on must hold
// its original bytes or its complete result; a power cut after the run has
// said it is done must leave the complete result.
//
// Everything the program touches lies under one root folder per test (the
// files, the state, backup and work folders), always at the same absolute
// paths, because the records name files by absolute path and by inode.
// CTest passes the program's path in KELVARO_CLI; the model's path is built
// in.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cut_run.h"
#include "support/temp_dir.h"

namespace kelvaro::power_cut {
namespace {

using testing::TempDir;

using Files = std::map<std::string, std::string>;  // path under files/ -> bytes
using Args = std::vector<std::string>;

struct Scenario {
  const char* name;
  Files files;
  std::vector<Args> setup;  // complete runs before the one that is cut
  // A run killed just after its first write to a listed file, before the
  // one that is cut: what that one then has to finish. What it wrote counts
  // as on the disk when the cut run starts.
  Args interrupted;
  Args run;  // the run that is cut, at every moment
};

// Lines the replaces below shorten ("abc" -> "Q") or lengthen ("b" -> "bbbbbb").
const Files kThreeFiles = {
    {"a.txt", "abc 1\r\nabc 2\r\nzzz abc\r\n"},
    {"b.txt", "xabcx\nyyy\n"},
    {"c.txt", "no match here\n"},
};
// A first file longer than the block a copy puts on the disk first, so
// that a run killed in its copy leaves it torn: the new start, the old rest.
Files LongFirstFile() {
  Files files = kThreeFiles;
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "abc " + std::to_string(i) + "\r\n";
  files["a.txt"] = lines;
  return files;
}

const Args kShorten = {
    "replace", "CmbReplaceN=所有", "txtReplaceOld=abc", "txtReplaceNew=Q", "a.txt", "b.txt",
    "c.txt"};
const Args kLengthen = {
    "replace", "CmbReplaceN=所有", "txtReplaceOld=b", "txtReplaceNew=bbbbbb", "a.txt", "b.txt",
    "c.txt"};

const Args kMerge = {"merge", "txtUniteFile=all.txt", "--", "a.txt", "b.txt"};

Args WithBackup(Args args) {
  args.insert(args.begin(), "--backup");
  return args;
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"RewriteShorter", kThreeFiles, {}, {}, kShorten},
      {"RewriteLongerWithBackup", kThreeFiles, {}, {}, WithBackup(kLengthen)},
      {"Undo", kThreeFiles, {WithBackup(kShorten)}, {}, {"undo"}},
      {"UndoOfNewFile", kThreeFiles, {WithBackup(kMerge)}, {}, {"undo"}},
      {"RecoverKilledRun", LongFirstFile(), {}, kLengthen, {"recover"}},
      {"MergeIntoNewFile", kThreeFiles, {}, {}, kMerge},
      {"SplitIntoNewPieces",
       kThreeFiles,
       {},
       {},
       {"split", "OptSplitMode=0", "txtLines=1", "OptNewName=0", "txtSplitOutDir=pieces/",
        "a.txt"}},
  };
  return scenarios;
}

// What one moment's cut was made before, from the counting run's trace.
struct Moment {
  std::string call;
  std::string path;
};

class PowerCutTest : public ::testing::TestWithParam<std::tuple<int, Cut>> {
 protected:
  void SetUp() override {
#ifndef KELVARO_CUT_MODEL
    GTEST_SKIP() << "the file-system model is not built here: a sanitized kelvaro-cli and a "
                    "preloaded library do not mix";
#else
    model_ = KELVARO_CUT_MODEL;
#endif
    const char* binary = std::getenv("KELVARO_CLI");
    if (binary == nullptr || *binary == '\0') GTEST_SKIP() << "KELVARO_CLI is not set";
    binary_ = binary;
    std::filesystem::create_directory(dir_.path() + "root");
    root_ = std::filesystem::canonical(dir_.path() + "root").string();
  }

  const Scenario& scenario() const { return Scenarios()[std::get<0>(GetParam())]; }
  Cut cut() const { return std::get<1>(GetParam()); }
  std::string files() const { return root_ + "/files/"; }

  // Runs kelvaro-cli with `args` in files/, its home, state, data and work
  // folders under the root. With `model`, under the file-system model with
  // those KELVARO_CUT_ variables.
  Exit Run(const Args& args, const Variables& model = {}) {
    Variables variables = {{"HOME", root_ + "/home"},
                           {"XDG_STATE_HOME", root_ + "/state"},
                           {"XDG_DATA_HOME", root_ + "/data"},
                           {"TMPDIR", root_ + "/tmp"},
                           {"tmp", root_ + "/tmp"},
                           {"temp", root_ + "/tmp"}};
    if (!model.empty()) {
      variables.emplace_back("LD_PRELOAD", model_);
      variables.emplace_back("KELVARO_CUT_ROOT", root_);
      variables.insert(variables.end(), model.begin(), model.end());
    }
    Args argv = args;
    argv.insert(argv.begin(), binary_);
    return RunProgram(argv, files(), variables, dir_.path() + "out.txt");
  }

  // The root as before the run that is cut: the scenario's files, folders
  // that earlier runs made (a user's first run ever is not the case here),
  // the setup's runs and the killed run.
  void Prepare(const std::optional<long>& kill_interrupted) {
    std::filesystem::remove_all(root_ + "/");
    std::filesystem::create_directory(root_);
    for (const char* folder : {"home", "state", "data", "tmp", "files"}) {
      std::filesystem::create_directory(root_ + "/" + folder);
    }
    std::ofstream(root_ + "/home/earlier.txt", std::ios::binary) << "abc\n";
    ASSERT_EQ(Run(WithBackup({"replace", "CmbReplaceN=所有", "txtReplaceOld=abc", "txtReplaceNew=Q",
                              root_ + "/home/earlier.txt"}))
                  .status,
              0);
    for (const auto& [name, bytes] : scenario().files) {
      std::ofstream(files() + name, std::ios::binary) << bytes;
    }
    for (const Args& args : scenario().setup) ASSERT_EQ(Run(args).status, 0);
    if (kill_interrupted) {
      const Exit killed = Run(
          scenario().interrupted,
          {{"KELVARO_CUT_MODE", "kill"}, {"KELVARO_CUT_AT", std::to_string(*kill_interrupted)}});
      ASSERT_EQ(killed.signal, SIGKILL) << "the interrupted run ended before its copy";
    }
  }

  // The moment right after the interrupted run's first write of bytes to a
  // listed file.
  long FirstWriteToAFile() {
    Prepare(std::nullopt);
    const std::string trace = dir_.path() + "interrupted.trace";
    Run(scenario().interrupted, {{"KELVARO_CUT_TRACE", trace}});
    std::ifstream in(trace);
    long moment = 0;
    std::string call;
    std::string path;
    while (in >> moment >> call && std::getline(in >> std::ws, path)) {
      // Reserving room changes no byte: a run killed there leaves the file
      // untouched, which recovery cannot tell from one restored by hand and
      // so leaves alone. The run to recover is killed in its copy proper.
      if (path.starts_with(files()) && call != "open" && call != "fallocate") return moment + 1;
    }
    return 0;
  }

  // Every moment of the run that is cut, from a run that only counts.
  std::vector<Moment> CountMoments(const std::optional<long>& kill_interrupted) {
    Prepare(kill_interrupted);
    const std::string trace = dir_.path() + "run.trace";
    const std::string count = dir_.path() + "run.count";
    const Exit exit =
        Run(scenario().run, {{"KELVARO_CUT_TRACE", trace}, {"KELVARO_CUT_COUNT", count}});
    EXPECT_EQ(exit.status, 0) << "the run that is cut fails even when it is not";
    std::vector<Moment> moments;
    std::ifstream in(trace);
    long moment = 0;
    Moment next;
    while (in >> moment >> next.call && std::getline(in >> std::ws, next.path)) {
      moments.push_back(next);
    }
    long counted = -1;
    std::ifstream(count) >> counted;
    EXPECT_EQ(counted, static_cast<long>(moments.size())) << "the model's count and trace differ";
    return moments;
  }

  std::string Label(const std::string& path) const {
    return path.starts_with(root_) ? path.substr(root_.size() + 1) : path;
  }

  std::string binary_;
  std::string model_;
  TempDir dir_;
  std::string root_;
};

// How the file at `path` stands against `than`: "absent", or its size and
// the first byte at which it differs.
std::string Against(const Files& now, const Files& than, const std::string& path) {
  const auto is = now.find(path);
  const auto other = than.find(path);
  if (other == than.end()) return "absent there";
  if (is == now.end()) return "there with " + std::to_string(other->second.size()) + " bytes";
  const std::string& a = is->second;
  const std::string& b = other->second;
  if (a == b) return "the same";
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return std::to_string(b.size()) + " bytes there, differing from byte " + std::to_string(at);
}

TEST_P(PowerCutTest, EveryFileIsOriginalOrCompleteAfterRecovery) {
  std::optional<long> kill_interrupted;
  if (!scenario().interrupted.empty()) {
    const long moment = FirstWriteToAFile();
    if (HasFatalFailure()) return;
    ASSERT_GT(moment, 0) << "the interrupted run never wrote a listed file";
    kill_interrupted = moment;
  }
  Prepare(kill_interrupted);
  if (HasFatalFailure()) return;
  const Files original = TempDir::ReadTree(files());
  const std::vector<Moment> moments = CountMoments(kill_interrupted);
  if (HasFatalFailure()) return;
  const Files result = TempDir::ReadTree(files());
  ASSERT_NE(original, result) << "the run changes nothing, so no cut can show anything";

  // Moment 0 stands for the cut after the run has ended.
  std::vector<long> cuts;
  for (long at = 1; at <= static_cast<long>(moments.size()); ++at) cuts.push_back(at);
  if (cut() != Cut::kKill) cuts.push_back(0);

  std::vector<std::string> faults;
  int torn = 0;
  for (const long at : cuts) {
    Prepare(kill_interrupted);
    if (HasFatalFailure()) return;
    const Exit cut_run =
        Run(scenario().run, {{"KELVARO_CUT_MODE", CutName(cut())},
                             {"KELVARO_CUT_AT", at == 0 ? "end" : std::to_string(at)}});
    ASSERT_TRUE(EndedByCut(cut(), cut_run))
        << "the run was not cut at moment " << at << " (status " << cut_run.status << ", signal "
        << cut_run.signal << ")";
    const Exit recovered = Run({"recover"});
    const Files now = TempDir::ReadTree(files());
    // A record is on the disk for as long as the new content it names: one
    // found without it means the two went in the wrong order.
    if (TempDir::ReadFile(dir_.path() + "out.txt").find("新内容已不在") != std::string::npos) {
      faults.push_back("before moment " + std::to_string(at) +
                       ": recovery found a record whose new content was gone");
    }

    std::set<std::string> paths;
    for (const Files* tree : {&original, &result, &now}) {
      for (const auto& [path, bytes] : *tree) paths.insert(path);
    }
    bool torn_here = false;
    for (const std::string& path : paths) {
      const auto is = now.find(path);
      const auto was = original.find(path);
      const auto will = result.find(path);
      const bool as_result = is == now.end() ? will == result.end()
                                             : will != result.end() && is->second == will->second;
      const bool as_original = is == now.end() ? was == original.end()
                                               : was != original.end() && is->second == was->second;
      // Once the run has ended it has said its files are done.
      if (as_result || (as_original && at != 0)) continue;
      torn_here = true;
      std::ostringstream fault;
      fault << (at == 0 ? std::string("after the run ended")
                        : "before moment " + std::to_string(at) + " (" + moments[at - 1].call +
                              " " + Label(moments[at - 1].path) + ")")
            << ": " << path << " "
            << (now.count(path) == 0 ? std::string("is absent")
                                     : "holds " + std::to_string(now.at(path).size()) + " bytes")
            << "; original: " << Against(now, original, path)
            << "; result: " << Against(now, result, path) << "; recover exited "
            << recovered.status;
      faults.push_back(fault.str());
    }
    if (torn_here) ++torn;
  }
  std::cout << "[ " << CutName(cut()) << " ] " << scenario().name << ": " << cuts.size()
            << " cuts, " << torn << " left a file neither original nor complete\n";
  std::ostringstream shown;
  for (std::size_t i = 0; i < faults.size() && i < 12; ++i) shown << "\n  " << faults[i];
  if (faults.size() > 12) shown << "\n  ... and " << faults.size() - 12 << " more";
  EXPECT_TRUE(faults.empty()) << torn << " of " << cuts.size() << " cuts:" << shown.str();
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, Cut>>& info) {
  const std::string cut = CutName(std::get<1>(info.param));
  return Scenarios()[std::get<0>(info.param)].name + std::string("_") +
         static_cast<char>(cut[0] - 'a' + 'A') + cut.substr(1);
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerCutTest,
                         ::testing::Combine(::testing::Range(0,
                                                             static_cast<int>(Scenarios().size())),
                                            ::testing::Values(Cut::kKill, Cut::kDrop, Cut::kNames,
                                                              Cut::kTorn, Cut::kData)),
                         CaseName);

}  // namespace
}  // namespace kelvaro::power_cut
