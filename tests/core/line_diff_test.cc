/*
 * Checks how two files are told apart line by line, and how the result reads as a unified diff.
 * The fixture writes two strings to files, opens both as line sources and lets DiffLines push
 * common runs and changes into a sink. One sink rebuilds both inputs, so that a lost, doubled or
 * misplaced line shows; the other collects the printed hunks. The remaining tests read a single
 * source directly, for its decoding and its file's line end, or call the line-end note on plain
 * strings without files.
 */
#include "core/line_diff.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro {
namespace {

using testing::TempDir;

// Rebuilds both sides from what the diff tells: common lines and removed
// lines give the old side, common lines and added lines the new one.
class Replay final : public DiffSink {
 public:
  void Common(std::string_view line) override {
    old_side.append(line);
    new_side.append(line);
  }
  // A change may be one-sided, as a pure removal or a pure insertion is, but one with neither side
  // would tell nothing and fails the test.
  void Change(std::span<const std::string> removed, std::span<const std::string> added) override {
    EXPECT_FALSE(removed.empty() && added.empty());
    for (const std::string& line : removed) old_side += line;
    for (const std::string& line : added) new_side += line;
    removed_lines += removed.size();
    added_lines += added.size();
  }
  std::string old_side, new_side;
  // The rebuilt sides alone would also match for a diff that removed the whole old file and added
  // the whole new one; these counts show how small the diff is.
  std::size_t removed_lines = 0, added_lines = 0;
};

class LineDiffTest : public ::testing::Test {
 protected:
  // Diffs `old_bytes` against `new_bytes` as files, with `limits`.
  Replay Diff(const std::string& old_bytes, const std::string& new_bytes,
              const DiffLimits& limits = {}) {
    const std::string a = dir_.WriteFile("a", old_bytes);
    const std::string b = dir_.WriteFile("b", new_bytes);
    std::unique_ptr<LineSource> old_lines, new_lines;
    // EXPECT rather than ASSERT, because the ASSERT macros return from the function without a
    // value and so do not compile in one that returns a Replay.
    EXPECT_TRUE(LineSource::OpenBytes(FileSystem::Default(), a, &old_lines).ok());
    EXPECT_TRUE(LineSource::OpenBytes(FileSystem::Default(), b, &new_lines).ok());
    Replay replay;
    EXPECT_TRUE(DiffLines(*old_lines, *new_lines, replay, limits).ok());
    return replay;
  }

  // `note_line_ends`: as a diff for reading (UnifiedSink::NoteLineEnds).
  std::string Unified(const std::string& old_bytes, const std::string& new_bytes,
                      ChangeCounts* counts = nullptr, bool note_line_ends = false) {
    const std::string a = dir_.WriteFile("a", old_bytes);
    const std::string b = dir_.WriteFile("b", new_bytes);
    std::unique_ptr<LineSource> old_lines, new_lines;
    EXPECT_TRUE(LineSource::OpenBytes(FileSystem::Default(), a, &old_lines).ok());
    EXPECT_TRUE(LineSource::OpenBytes(FileSystem::Default(), b, &new_lines).ok());
    std::string out;
    // The sink hands its output over in pieces, and the lambda keeps a reference to out, so out is
    // declared first and outlives the sink.
    UnifiedSink sink(FileSystem::Default(), [&out](std::string_view bytes) { out += bytes; });
    if (note_line_ends) sink.NoteLineEnds(*old_lines, *new_lines);
    EXPECT_TRUE(DiffLines(*old_lines, *new_lines, sink).ok());
    // Finish comes after the whole diff and before counts and out are used: a hunk's header states
    // its line counts ahead of its lines, so a hunk still open at the end can be headed only once
    // no more lines will come.
    EXPECT_TRUE(sink.Finish().ok());
    if (counts != nullptr) *counts = sink.counts();
    return out;
  }

  // Must stay above work_: members are initialised in declaration order, and work_ is built from
  // this folder's path.
  TempDir dir_;
  testing::WorkFolder work_{dir_.path()};
};

// Windows far smaller than the changes, so that every window grows, cuts,
// resyncs or gives up.
constexpr DiffLimits kTinyWindows = {
    .first_window_lines = 2, .max_window_lines = 8, .max_window_bytes = 64, .resync_lines = 2};

TEST_F(LineDiffTest, EverySideIsToldWholeAndInOrder) {
  struct Case {
    const char* name;
    std::string before, after;
  };
  // The zero-byte row passes a length of 5 because a string made from a plain literal would stop
  // at the zero. The reversed row has nine lines a side, one more than the tiny windows' limit of
  // 8.
  const std::vector<Case> cases = {
      {"both empty", "", ""},
      {"all new", "", "a\nb\n"},
      {"all gone", "a\nb\n", ""},
      {"same", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"last line loses its LF", "a\nb\n", "a\nb"},
      {"last line gains its LF", "a\nb", "a\nb\n"},
      {"CR stays with the line", "a\r\nb\r\n", "a\nb\r\n"},
      {"zero bytes are bytes", std::string("a\0\nb\n", 5), std::string("a\0\nc\n", 5)},
      {"reversed", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "9\n8\n7\n6\n5\n4\n3\n2\n1\n"},
  };
  for (const Case& c : cases) {
    for (const DiffLimits& limits : {DiffLimits{}, kTinyWindows}) {
      SCOPED_TRACE(c.name);
      const Replay replay = Diff(c.before, c.after, limits);
      EXPECT_EQ(replay.old_side, c.before);
      EXPECT_EQ(replay.new_side, c.after);
    }
  }
}

TEST_F(LineDiffTest, ScatteredChangesAreFoundAsFewLinesWhateverTheWindows) {
  // A fixed seed gives the same 30 rounds on each run, so the round number printed on failure is
  // enough to find the input again.
  std::mt19937 random(17);
  for (int round = 0; round < 30; ++round) {
    std::string before, after;
    std::size_t edits = 0;
    for (int line = 0; line < 400; ++line) {
      const std::string text = "line " + std::to_string(line) + "\n";
      before += text;
      // One draw per line picks the edit: 0-1 removes, 2-3 inserts after, 4-5 changes, and the
      // rest keeps the line. That is about 6 lines in 100, or some 24 edits in 400 lines.
      const unsigned roll = random() % 100;
      if (roll < 2) {
        ++edits;  // removed
      } else if (roll < 4) {
        after += text + "inserted\n";
        ++edits;
      } else if (roll < 6) {
        after += "changed " + text;
        ++edits;
      } else {
        after += text;
      }
    }
    for (const DiffLimits& limits : {DiffLimits{}, kTinyWindows}) {
      const Replay replay = Diff(before, after, limits);
      // Both sides must be right before the size below means anything. With 24 edits the limit is
      // 2 * 24 + 16 = 64 lines, while replacing the whole file would cost about 800.
      ASSERT_EQ(replay.old_side, before) << round;
      ASSERT_EQ(replay.new_side, after) << round;
      // Each edit costs at most two lines; a diff that resynced badly would
      // remove and add long runs of common lines.
      EXPECT_LE(replay.removed_lines + replay.added_lines, 2 * edits + 16) << round;
    }
  }
}

TEST_F(LineDiffTest, HunksCarryContextAndJoinWhenTheirContextsMeet) {
  ChangeCounts counts;
  const std::string out =
      Unified("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n",
              "1\nTWO\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16", &counts);
  EXPECT_EQ(out,
            "@@ -1,5 +1,5 @@\n"
            " 1\n-2\n+TWO\n 3\n 4\n 5\n"
            "@@ -13,3 +13,4 @@\n"
            " 13\n 14\n 15\n+16\n\\ No newline at end of file\n");
  // A removed line paired with an added one counts once as changed, so 2 to TWO adds nothing to
  // removed or added.
  EXPECT_EQ(counts, (ChangeCounts{.changed = 1, .removed = 0, .added = 1}));

  // Six common lines between two changes: one hunk.
  EXPECT_EQ(Unified("a\n1\n2\n3\n4\n5\n6\nb\n", "A\n1\n2\n3\n4\n5\n6\nB\n"),
            "@@ -1,8 +1,8 @@\n-a\n+A\n 1\n 2\n 3\n 4\n 5\n 6\n-b\n+B\n");
  // A side without lines is written 0,0, and a count of one is still spelled out as 1,1.
  EXPECT_EQ(Unified("", "x\n"), "@@ -0,0 +1,1 @@\n+x\n");
  EXPECT_EQ(Unified("x\n", ""), "@@ -1,1 +0,0 @@\n-x\n");
  EXPECT_EQ(Unified("same\n", "same\n"), "");
}

TEST_F(LineDiffTest, AHunkLargerThanMemoryHoldsComesOutWholeAndLeavesNoWorkFile) {
  std::string before, after, expected = "@@ -1,300000 +1,300000 @@\n";
  for (int i = 0; i < 300000; ++i) {
    before += "old line " + std::to_string(i) + "\n";
    after += "new line " + std::to_string(i) + "\n";
  }
  const std::string out = Unified(before, after);
  ASSERT_TRUE(out.starts_with(expected));
  std::size_t minus = 0, plus = 0;
  // Looks at the character after each LF, so the header, which no LF precedes, is not counted. The
  // ++at steps past the LF just found, or find would return it forever; the size checks cover the
  // last LF, which has nothing after it.
  for (std::size_t at = 0; (at = out.find('\n', at)) != std::string::npos; ++at) {
    if (at + 1 < out.size() && out[at + 1] == '-') ++minus;
    if (at + 1 < out.size() && out[at + 1] == '+') ++plus;
  }
  EXPECT_EQ(minus, 300000u);
  EXPECT_EQ(plus, 300000u);
  // The sink was local to Unified and is destroyed by now, so whatever it put in the work folder
  // must be gone as well.
  EXPECT_TRUE(work_.Empty());
}

TEST_F(LineDiffTest, TextSidesAreDecodedAndUndecodableBytesShown) {
  struct Case {
    const char* name;
    TextEncodingKind kind;
    std::string bytes;
    std::string readable;
  };
  // The byte order marks do not appear in the readable text. A lone 81 at the end of the GBK row
  // lacks its second byte, and FF occurs nowhere in UTF-8, so both come out as a backslash, an x
  // and two hex digits. The UTF-16 rows give their length because they contain zero bytes.
  const std::vector<Case> cases = {
      {"GBK", TextEncodingKind::Ansi, "\xD6\xD0\r\n\x81", "中\r\n\\x81"},
      {"UTF-8 with mark", TextEncodingKind::Utf8Bom, "\xEF\xBB\xBF\xE4\xB8\xAD\xFF\n", "中\\xFF\n"},
      // 上 is 0A 4E in UTF-16LE: its 0A byte ends no line.
      {"UTF-16LE", TextEncodingKind::Utf16Le, std::string("\xFF\xFE\x0A\x4E\n\0", 6), "上\n"},
      {"UTF-16BE", TextEncodingKind::Utf16Be, std::string("\xFE\xFF\x4E\x0A\0\n", 6), "上\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.WriteFile("t", c.bytes);
    std::unique_ptr<LineSource> source;
    ASSERT_TRUE(LineSource::OpenText(FileSystem::Default(), path, c.kind, &source).ok());
    std::string all, line;
    std::size_t lines = 0;
    while (source->Next(&line)) {
      all += line;
      ++lines;
    }
    EXPECT_EQ(all, c.readable);
  }
}

// A side's file line end is what the program decides for the file: its first
// line's, CR LF for a file without LF; decoded text is cut the same way.
TEST_F(LineDiffTest, EachSideKnowsItsFileLineEndFromItsFirstLine) {
  struct Case {
    const char* name;
    std::optional<TextEncodingKind> decoded_as;  // nothing: the bytes
    std::string bytes;
    LineEnd file_end;
  };
  // In the UTF-16BE row the bytes end 00 0D 00 0A: a zero, not the CR, stands right before the 0A,
  // so CR LF can be seen only in the decoded text.
  const std::vector<Case> cases = {
      {"LF first", std::nullopt, "a\nb\r\n", LineEnd::kLf},
      {"CR LF first", std::nullopt, "a\r\nb\n", LineEnd::kCrLf},
      {"no line end", std::nullopt, "abc", LineEnd::kCrLf},
      {"empty first line", std::nullopt, "\nb\r\n", LineEnd::kLf},
      {"UTF-16LE LF", TextEncodingKind::Utf16Le, std::string("\xFF\xFE\x0A\x4E\n\0", 6),
       LineEnd::kLf},
      {"UTF-16BE CR LF", TextEncodingKind::Utf16Be, std::string("\xFE\xFF\0a\0\r\0\n", 8),
       LineEnd::kCrLf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.WriteFile("t", c.bytes);
    std::unique_ptr<LineSource> source;
    ASSERT_TRUE((c.decoded_as
                     ? LineSource::OpenText(FileSystem::Default(), path, *c.decoded_as, &source)
                     : LineSource::OpenBytes(FileSystem::Default(), path, &source))
                    .ok());
    std::string line;
    // One line is read before file_end is asked, and that has to be enough: the differing end of
    // the second line in the first two rows must not matter.
    ASSERT_TRUE(source->Next(&line));
    EXPECT_EQ(source->file_end(), c.file_end);
  }
}

TEST(LineEndNoteTest, NamesAChangeOfTheEndAloneAsEachFileEndsItsLines) {
  struct Case {
    const char* name;
    std::string_view removed;
    LineEnd removed_file;
    std::string_view added;
    LineEnd added_file;
    std::string note;
  };
  // The file's own line end decides whether a CR before the LF belongs to the end or to the text.
  // From a CR LF file, "a\r\n" has the text "a" and matches "a\n"; from an LF file its text is
  // "a\r", so the text differs and the note is empty.
  const std::vector<Case> cases = {
      {"LF to CR LF", "a 中\n", LineEnd::kLf, "a 中\r\n", LineEnd::kCrLf, "（换行符 LF → CR LF）"},
      {"CR LF to LF", "a\r\n", LineEnd::kCrLf, "a\n", LineEnd::kLf, "（换行符 CR LF → LF）"},
      {"a last line gains an end", "a", LineEnd::kCrLf, "a\r\n", LineEnd::kCrLf,
       "（换行符 无 → CR LF）"},
      {"a last line loses its end", "a\n", LineEnd::kLf, "a", LineEnd::kLf, "（换行符 LF → 无）"},
      // The line stream of a CR LF file ends a line at a lone LF too.
      {"a lone LF in a CR LF file", "a\n", LineEnd::kCrLf, "a\r\n", LineEnd::kCrLf,
       "（换行符 LF → CR LF）"},
      // In an LF file the CR is the line's text: the text changed.
      {"a CR of an LF file's text", "a\r\n", LineEnd::kLf, "a\n", LineEnd::kLf, ""},
      {"the text changed too", "a\n", LineEnd::kLf, "b\r\n", LineEnd::kCrLf, ""},
      {"the text changed alone", "a\n", LineEnd::kLf, "b\n", LineEnd::kLf, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineEndNote(c.removed, c.removed_file, c.added, c.added_file), c.note) << c.name;
  }
}

// A diff for reading says on each added line that only its end changed; a
// patch keeps the bytes alone, or it would not apply.
TEST_F(LineDiffTest, ALineEndChangeIsNotedForReadingAndNotInAPatch) {
  const std::string before = "a\nb\nc";
  const std::string after = "a\r\nx\r\nc\r\n";
  // The note stands before the line's own CR LF, so the line still ends as in the file. Line x
  // gets none, since its text differs from b.
  EXPECT_EQ(Unified(before, after, nullptr, /*note_line_ends=*/true),
            "@@ -1,3 +1,3 @@\n"
            "-a\n"
            "-b\n"
            "-c\n"
            "\\ No newline at end of file\n"
            "+a（换行符 LF → CR LF）\r\n"
            "+x\r\n"
            "+c（换行符 无 → CR LF）\r\n");
  EXPECT_EQ(Unified(before, after),
            "@@ -1,3 +1,3 @@\n"
            "-a\n"
            "-b\n"
            "-c\n"
            "\\ No newline at end of file\n"
            "+a\r\n"
            "+x\r\n"
            "+c\r\n");
}

}  // namespace
}  // namespace kelvaro
