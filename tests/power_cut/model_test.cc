// The file-system model itself, on small known protocols (model_probe.cc):
// what each kind of cut leaves of a file at every moment. A protocol that
// flushes what it relies on must come out old or new under every cut; one
// that does not must be caught, or the cuts of kelvaro-cli prove nothing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include "cut_run.h"
#include "support/temp_dir.h"

namespace kelvaro::power_cut {
namespace {

using testing::TempDir;

constexpr const char* kOld = "old text";
constexpr const char* kAbsent = "(absent)";

struct ModelCase {
  const char* name;
  const char* protocol;
  Cut cut;
  std::set<std::string> seen;  // what f holds after the cuts, over all moments
  std::string at_end;          // after a cut once the probe has ended
};

void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

class ModelTest : public ::testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override {
#if !defined(KELVARO_CUT_MODEL) || !defined(KELVARO_CUT_PROBE)
    GTEST_SKIP() << "the file-system model is not built here: a sanitized build and a preloaded "
                    "library do not mix";
#else
    model_ = KELVARO_CUT_MODEL;
    probe_ = KELVARO_CUT_PROBE;
#endif
    std::filesystem::create_directory(dir_.path() + "root");
    root_ = std::filesystem::canonical(dir_.path() + "root").string();
  }

  // A fresh folder holding f, and the probe run in it under the model.
  Exit Probe(const Variables& model) {
    std::filesystem::remove_all(root_ + "/d");
    std::filesystem::create_directory(root_ + "/d");
    std::ofstream(root_ + "/d/f", std::ios::binary) << kOld;
    struct stat st;
    inode_ = ::stat((root_ + "/d/f").c_str(), &st) == 0 ? st.st_ino : 0;
    Variables variables = {{"LD_PRELOAD", model_}, {"KELVARO_CUT_ROOT", root_}};
    variables.insert(variables.end(), model.begin(), model.end());
    return RunProgram({probe_, GetParam().protocol, root_ + "/d"}, root_, variables,
                      dir_.path() + "out.txt");
  }

  std::string F() const {
    if (!std::filesystem::exists(root_ + "/d/f")) return kAbsent;
    return TempDir::ReadFile(root_ + "/d/f");
  }

  std::string model_;
  std::string probe_;
  TempDir dir_;
  std::string root_;
  ino_t inode_ = 0;
};

TEST_P(ModelTest, LeavesWhatTheCutKeeps) {
  const ModelCase& c = GetParam();
  const std::string count = dir_.path() + "count";
  ASSERT_EQ(Probe({{"KELVARO_CUT_COUNT", count}}).status, 0);
  long moments = 0;
  std::ifstream(count) >> moments;
  ASSERT_GT(moments, 0);

  std::set<std::string> seen;
  for (long at = 1; at <= moments; ++at) {
    const Exit exit =
        Probe({{"KELVARO_CUT_MODE", CutName(c.cut)}, {"KELVARO_CUT_AT", std::to_string(at)}});
    ASSERT_TRUE(EndedByCut(c.cut, exit)) << "moment " << at;
    seen.insert(F());
  }
  const Exit exit = Probe({{"KELVARO_CUT_MODE", CutName(c.cut)}, {"KELVARO_CUT_AT", "end"}});
  ASSERT_TRUE(EndedByCut(c.cut, exit));
  const std::string at_end = F();
  seen.insert(at_end);
  EXPECT_EQ(seen, c.seen);
  EXPECT_EQ(at_end, c.at_end);
  if (at_end == kOld) {
    // A record names its files by inode: a file the cut gives back must be
    // the one the run had, not a copy.
    struct stat st;
    ASSERT_EQ(::stat((root_ + "/d/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode_);
  }
}

const std::string kNew = "new content";

INSTANTIATE_TEST_SUITE_P(
    Cuts, ModelTest,
    ::testing::Values(
        // Flushed before it is relied on: old or new, whatever the cut keeps.
        ModelCase{"FlushedSaveKilled", "save-flushed", Cut::kKill, {kOld, kNew}, kNew},
        ModelCase{"FlushedSaveDropped", "save-flushed", Cut::kDrop, {kOld, kNew}, kNew},
        ModelCase{"FlushedSaveNamesKept", "save-flushed", Cut::kNames, {kOld, kNew}, kNew},
        ModelCase{"FlushedSaveTorn", "save-flushed", Cut::kTorn, {kOld, kNew}, kNew},
        ModelCase{"DsyncSaveDropped", "save-dsync", Cut::kDrop, {kOld, kNew}, kNew},
        ModelCase{"DsyncSaveTorn", "save-dsync", Cut::kTorn, {kOld, kNew}, kNew},
        // Never flushed: the rename is lost, or kept over a file whose bytes
        // never reached the disk, or over its first write only.
        ModelCase{"UnflushedSaveDropped", "save-unflushed", Cut::kDrop, {kOld}, kOld},
        ModelCase{"UnflushedSaveNamesKept", "save-unflushed", Cut::kNames, {kOld, ""}, ""},
        ModelCase{"UnflushedSaveTorn", "save-unflushed", Cut::kTorn, {kOld, "new "}, "new "},
        ModelCase{"UnflushedSaveDataKept", "save-unflushed", Cut::kData, {kOld}, kOld},
        // In place and never flushed: the later write is lost first.
        ModelCase{
            "OverwriteKilled", "overwrite", Cut::kKill, {kOld, "NEW text", "new text"}, "new text"},
        ModelCase{"OverwriteDropped", "overwrite", Cut::kDrop, {kOld}, kOld},
        ModelCase{"OverwriteTorn", "overwrite", Cut::kTorn, {kOld, "NEW text"}, "NEW text"},
        // An unflushed unlink comes undone, with the file's own inode.
        ModelCase{"RemoveDropped", "remove", Cut::kDrop, {kOld}, kOld},
        ModelCase{"RemoveNamesKept", "remove", Cut::kNames, {kOld, kAbsent}, kAbsent},
        // Data that reached the disk under a name that did not.
        ModelCase{"OverwriteDataKept",
                  "overwrite",
                  Cut::kData,
                  {kOld, "NEW text", "new text"},
                  "new text"},
        ModelCase{"RemoveDataKept", "remove", Cut::kData, {kOld}, kOld}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvaro::power_cut
