#include "core/distinct_lines.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "core/line_digest.h"
#include "core/recovery.h"
#include "core/sha256.h"
#include "support/temp_dir.h"
#include "support/text_bytes.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::TempDir;
using testing::WorkFolder;
using Lines = std::vector<std::u16string>;

// Far below what the test corpora take, so that they spill and their
// partitions are cut again.
constexpr std::size_t kTinyBudget = 24 << 10;

// Lines drawn from a small vocabulary, so that most repeat: empty lines,
// lines that differ only in case or in a trailing space, ASCII, Latin-1,
// Chinese, mostly-ASCII lines with a Chinese character, lone and paired
// surrogates, and now and then a long line.
Lines RandomLines(std::mt19937& random, std::size_t count, int vocabulary) {
  static const std::u16string kPieces[] = {
      u"",
      u"a",
      u"A",
      u"a ",
      u"line",
      u"LINE",
      u"\u00E9t\u00E9",
      u"\u4E2D\u6587",
      u"log 2024-01-01 \u7528",
      u"\xD800",
      u"\xD83D\xDE00",
      u"\xDD80",
      u"\r",
      u"\t",
  };
  Lines lines;
  for (std::size_t i = 0; i < count; ++i) {
    const int word = static_cast<int>(random() % vocabulary);
    std::u16string line = kPieces[word % std::size(kPieces)];
    for (char c : std::to_string(word / std::size(kPieces))) line += static_cast<char16_t>(c);
    if (word % 97 == 0) line = u"";
    if (vocabulary > 1 && random() % 1000 == 0)
      line += std::u16string(2000 + random() % 20000, u'\u4E00' + word % 50);
    lines.push_back(line);
  }
  return lines;
}

Lines FirstOccurrences(const Lines& lines) {
  std::set<std::u16string> seen;
  Lines kept;
  for (const std::u16string& line : lines) {
    if (seen.insert(line).second) kept.push_back(line);
  }
  return kept;
}

// A corpus laid out as the lines of a UTF-16 file: each line at an offset
// of its own, in order, its bytes its units times two.
std::vector<std::uint64_t> Offsets(const Lines& lines) {
  std::vector<std::uint64_t> offsets;
  std::uint64_t at = 0;
  for (const std::u16string& line : lines) {
    offsets.push_back(at);
    at += line.size() * 2 + 2;
  }
  return offsets;
}

template <typename Set>
Status Take(Set& set, const std::u16string& line, std::uint64_t offset) {
  if constexpr (std::is_same_v<Set, DistinctLines>) {
    return set.Add(DigestLine(line), offset, line.size() * 2);
  } else {
    return set.Take(DigestLine(line), offset, line.size() * 2);
  }
}

template <typename Set>
void TakeAll(Set& set, const Lines& lines) {
  const std::vector<std::uint64_t> offsets = Offsets(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_TRUE(Take(set, lines[i], offsets[i]).ok());
}

// The result's lines, read back from their places in `file`.
template <typename Set>
Lines ReadBack(Set& set, const Lines& file) {
  const std::vector<std::uint64_t> offsets = Offsets(file);
  std::map<std::uint64_t, std::size_t> line_at;
  for (std::size_t i = 0; i < offsets.size(); ++i) line_at[offsets[i]] = i;
  Lines out;
  const Status s = set.ForEach([&](std::uint64_t offset, std::uint64_t bytes) {
    const auto found = line_at.find(offset);
    EXPECT_NE(found, line_at.end()) << "no line at " << offset;
    if (found == line_at.end()) return Status::OK();
    EXPECT_EQ(bytes, file[found->second].size() * 2) << "at " << offset;
    out.push_back(file[found->second]);
    return Status::OK();
  });
  EXPECT_TRUE(s.ok()) << s.what();
  return out;
}

class SpillTest : public ::testing::Test {
 protected:
  TempDir dir;
  WorkFolder work{dir.path()};
};

// In memory or spilled, at any budget, the result is each line's first
// occurrence in order; and nothing stays in the temp folder.
TEST_F(SpillTest, DistinctLinesAgreeWithAPlainSetAtEveryBudget) {
  std::mt19937 random(3);
  struct Case {
    const char* name;
    std::size_t lines;
    int vocabulary;
    std::size_t budget;
    bool spills;
  } cases[] = {
      {"fits_memory", 20000, 3000, std::size_t{64} << 20, false},
      {"spills_once", 20000, 6000, 96 << 10, true},
      {"partitions_cut_again", 40000, 30000, kTinyBudget, true},
      {"all_distinct", 30000, 1 << 30, kTinyBudget, true},
      {"all_the_same", 30000, 1, kTinyBudget, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Lines lines = RandomLines(random, c.lines, c.vocabulary);
    DistinctLines distinct(FileSystem::Default(), 10 * c.lines, c.budget);
    TakeAll(distinct, lines);
    EXPECT_EQ(distinct.spilled(), c.spills);
    EXPECT_EQ(ReadBack(distinct, lines), FirstOccurrences(lines));
    EXPECT_TRUE(work.Empty());
  }
}

struct CommonCase {
  const char* name;
  std::vector<Lines> files;
};

// The plain computation: the common lines so far move to the file's set when
// first met; reading stops when nothing is common.
Lines PlainCommonLines(const std::vector<Lines>& files, std::size_t* files_read) {
  Lines common;
  *files_read = 0;
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::set<std::u16string> before(common.begin(), common.end());
    std::set<std::u16string> seen;
    Lines current;
    for (const std::u16string& line : files[k]) {
      if ((k == 0 || before.count(line)) && seen.insert(line).second) current.push_back(line);
    }
    common = current;
    ++*files_read;
    if (common.empty()) break;
  }
  return common;
}

// Spilled during the first file or not at all, a later file bigger than the
// budget among them; a file that empties the common lines ends the reading.
TEST_F(SpillTest, CommonLinesAgreeWithPlainSetsAtEveryBudget) {
  std::mt19937 random(5);
  const Lines wide = RandomLines(random, 30000, 20000);
  Lines small = RandomLines(random, 3000, 20000);
  Lines grown = small;
  for (const std::u16string& line : wide) grown.push_back(line);
  std::vector<CommonCase> cases = {
      {"first_file_spills", {wide, RandomLines(random, 30000, 20000), wide}},
      {"later_file_spills", {grown, grown, RandomLines(random, 20000, 20000)}},
      {"later_files_past_the_budget", {small, grown, grown}},
      {"nothing_common_stops", {wide, {u"not there"}, wide}},
      {"one_file", {wide}},
  };
  // Past the first file the common lines only shrink: a later file, however
  // big, is only asked about them.
  for (const std::size_t budget : {std::size_t{64} << 20, std::size_t{200} << 10, kTinyBudget}) {
    for (const CommonCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " budget " + std::to_string(budget));
      std::size_t files_read = 0;
      const Lines expected = PlainCommonLines(c.files, &files_read);
      CommonLines common(FileSystem::Default(), budget);
      std::size_t read = 0;
      for (const Lines& file : c.files) {
        ASSERT_TRUE(common.BeginFile(file.size() * 10).ok());
        TakeAll(common, file);
        ASSERT_TRUE(common.EndFile().ok());
        ++read;
        if (common.Count() == 0) break;
      }
      EXPECT_EQ(read, files_read);
      EXPECT_EQ(common.Count(), expected.size());
      if (budget == kTinyBudget) {
        EXPECT_TRUE(common.spilled());
      }
      EXPECT_EQ(ReadBack(common, c.files[read - 1]), expected);
      EXPECT_TRUE(work.Empty());
    }
  }
}

// A line as the sets take it: its text, or a long line by its length and
// digest, which stand for a text; either lies at its place in the file.
struct Entry {
  std::u16string text;
  bool is_long = false;
  LongLine line;
};
using Entries = std::vector<Entry>;

// Short lines as RandomLines draws them, and one in twenty a long line of
// thirty, some of the same length with other digests and some of the same
// digest with other lengths, and some of a MiB or more, whose places do not
// pack with the others.
Entries RandomEntries(std::mt19937& random, std::size_t count, int vocabulary) {
  Entries entries;
  for (std::u16string& text : RandomLines(random, count, vocabulary)) {
    Entry entry;
    entry.line.offset = entries.size() * 1000;
    if (random() % 20 == 0) {
      const int which = static_cast<int>(random() % 30);
      entry.is_long = true;
      entry.line.units = 100000 + which % 10;
      entry.line.digest = Sha256::Of(std::to_string(which % 3));
      entry.line.bytes = which % 3 == 0 ? (std::uint64_t{1} << 20) + which : entry.line.units * 2;
    } else {
      entry.text = std::move(text);
      entry.line.bytes = entry.text.size() * 2;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// What tells two entries apart, and what a result says of an entry: where
// it lies.
std::string KeyOf(const Entry& entry) {
  // Lone surrogates are told apart as units.
  if (!entry.is_long) return "t" + testing::Utf16(entry.text, /*big_endian=*/false);
  return "L" + std::to_string(entry.line.units) + ":" + DigestToHex(entry.line.digest);
}
std::string Shown(const Entry& entry, std::uint64_t bytes) {
  return KeyOf(entry) + "@" + std::to_string(entry.line.offset) + "+" + std::to_string(bytes);
}

template <typename Set>
Status Take(Set& set, const Entry& entry) {
  if (entry.is_long) {
    if constexpr (std::is_same_v<Set, DistinctLines>) {
      return set.AddLong(entry.line);
    } else {
      return set.TakeLong(entry.line);
    }
  }
  return Take(set, entry.text, entry.line.offset);
}

// Each entry's first occurrence in `entries` that `among` holds (all when
// null), in order.
std::vector<std::string> FirstShown(const Entries& entries, const std::set<std::string>* among) {
  std::set<std::string> seen;
  std::vector<std::string> kept;
  for (const Entry& entry : entries) {
    const std::string key = KeyOf(entry);
    if ((among == nullptr || among->count(key)) && seen.insert(key).second) {
      kept.push_back(Shown(entry, entry.line.bytes));
    }
  }
  return kept;
}

// The result, by the entries of `file` at its places.
template <typename Set>
std::vector<std::string> ShownResult(Set& set, const Entries& file) {
  std::vector<std::string> out;
  const Status s = set.ForEach([&](std::uint64_t offset, std::uint64_t bytes) {
    const std::size_t i = offset / 1000;
    EXPECT_TRUE(offset % 1000 == 0 && i < file.size()) << "no line at " << offset;
    if (offset % 1000 != 0 || i >= file.size()) return Status::OK();
    out.push_back(Shown(file[i], bytes));
    return Status::OK();
  });
  EXPECT_TRUE(s.ok()) << s.what();
  return out;
}

// Long lines among the others, in memory and spilled: each is kept once, at
// its first occurrence in order, and given back where it lies; for common
// lines, where it lies in the last file read.
TEST_F(SpillTest, LongLinesKeepTheirPlaceAmongTheOthersAtEveryBudget) {
  std::mt19937 random(31);
  const std::vector<Entries> files = {RandomEntries(random, 30000, 20000),
                                      RandomEntries(random, 30000, 20000),
                                      RandomEntries(random, 20000, 20000)};
  for (const std::size_t budget : {std::size_t{64} << 20, std::size_t{200} << 10, kTinyBudget}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    DistinctLines distinct(FileSystem::Default(), 10 * files[0].size(), budget);
    for (const Entry& entry : files[0]) ASSERT_TRUE(Take(distinct, entry).ok());
    EXPECT_EQ(distinct.spilled(), budget < (std::size_t{64} << 20));
    EXPECT_EQ(ShownResult(distinct, files[0]), FirstShown(files[0], nullptr));
    EXPECT_TRUE(work.Empty());

    CommonLines common(FileSystem::Default(), budget);
    std::set<std::string> before;
    std::vector<std::string> expected;
    for (std::size_t k = 0; k < files.size(); ++k) {
      ASSERT_TRUE(common.BeginFile(files[k].size() * 10).ok());
      for (const Entry& entry : files[k]) ASSERT_TRUE(Take(common, entry).ok());
      ASSERT_TRUE(common.EndFile().ok());
      expected = FirstShown(files[k], k == 0 ? nullptr : &before);
      before.clear();
      for (const std::string& shown : expected) before.insert(shown.substr(0, shown.find('@')));
      ASSERT_EQ(common.Count(), expected.size());
    }
    EXPECT_EQ(common.spilled(), budget < (std::size_t{64} << 20));
    EXPECT_EQ(ShownResult(common, files.back()), expected);
    EXPECT_TRUE(work.Empty());
  }
}

// The temp folder's file system, telling a free space of its own.
class TightFolder : public FileSystemWrapper {
 public:
  explicit TightFolder(std::uint64_t free)
      : FileSystemWrapper(FileSystem::Default()), free_(free) {}
  Status GetFreeSpace(const std::string&, std::uint64_t* bytes) override {
    *bytes = free_;
    return Status::OK();
  }

 private:
  std::uint64_t free_;
};

// Too little room for what a spill may take: refused before anything is
// written, saying how much is needed and how much there is.
TEST_F(SpillTest, ShortTempFolderIsRefusedBeforeAnythingIsWritten) {
  TightFolder fs(300 << 10);
  std::mt19937 random(9);
  const Lines lines = RandomLines(random, 20000, 1 << 30);
  const std::vector<std::uint64_t> offsets = Offsets(lines);
  DistinctLines distinct(&fs, 4 << 20, kTinyBudget);
  Status s;
  for (std::size_t i = 0; i < lines.size() && s.ok(); ++i) s = Take(distinct, lines[i], offsets[i]);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.what().rfind("临时文件夹空间不足：需要 ", 0), 0u) << s.what();
  EXPECT_NE(s.what().find("，只有 0.2 MB 可用"), std::string::npos) << s.what();
  EXPECT_EQ(s.path(), work.path());
  EXPECT_TRUE(work.Empty());

  CommonLines common(&fs, kTinyBudget);
  ASSERT_TRUE(common.BeginFile(4 << 20).ok());
  for (std::size_t i = 0; i < lines.size() && s.ok(); ++i) s = Take(common, lines[i], offsets[i]);
  EXPECT_EQ(s.what().rfind("临时文件夹空间不足：需要 ", 0), 0u) << s.what();
  EXPECT_TRUE(work.Empty());
}

// Spill files are work files: private, and while their owner lives, kept
// by a cleanup; a killed owner's are removed by the next start.
TEST_F(SpillTest, SpillFilesAreWorkFilesThatOutliveNoRun) {
  std::mt19937 random(13);
  // Few partitions, each of them past its writer's buffer.
  const Lines lines = RandomLines(random, 100000, 1 << 30);
  {
    DistinctLines distinct(FileSystem::Default(), 1 << 16, kTinyBudget);
    TakeAll(distinct, lines);
    ASSERT_TRUE(distinct.spilled());
    const std::vector<std::string> files = work.Files();
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
      struct stat st;
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_TRUE(IsWorkFileName(path.substr(path.rfind('/') + 1))) << path;
    }
    RecoveryReport report;
    RecoverInterruptedRuns(FileSystem::Default(), &report);
    EXPECT_EQ(work.Files().size(), files.size());
  }
  // Given up half-way, the store takes its files with it.
  EXPECT_TRUE(work.Empty());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DistinctLines distinct(FileSystem::Default(), 1 << 16, kTinyBudget);
    const std::vector<std::uint64_t> offsets = Offsets(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) (void)Take(distinct, lines[i], offsets[i]);
    ::_exit(distinct.spilled() ? 0 : 1);  // killed: no destructor runs
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_FALSE(work.Empty());
  RecoveryReport report;
  RecoverInterruptedRuns(FileSystem::Default(), &report);
  EXPECT_GT(report.work_files_removed, 0);
  EXPECT_TRUE(work.Empty());
}

}  // namespace
}  // namespace kelvaro
