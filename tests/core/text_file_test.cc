/*
 * Exercises the text file functions against real files in temporary folders, comparing raw bytes
 * on disk with the expected encoding of a UTF-16 text. A text goes out through ReplaceFileText,
 * which fills a work file in the folder named by the tmp variable and then copies it over the
 * target, and comes back through ReadAllText. Tests that care about the work file set tmp first,
 * mostly to the target's own folder, so that one listing shows both target and leftovers. Failures
 * are provoked by a faulty file system, by impossible targets and by permissions.
 */
#include "core/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "core/file_system.h"
#include "core/path_helpers.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::FaultyFileSystem;
using testing::TempDir;

// Points the work files of this test at a folder of its own.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& folder) {
    // getenv returns a pointer into the environment, which the setenv below may invalidate, so the
    // value is copied into a string first.
    if (const char* old = std::getenv("tmp")) old_ = old, had_ = true;
    ::setenv("tmp", folder.c_str(), 1);
  }
  // Restores the state found at construction: a variable that was unset is removed again, not set
  // to an empty string.
  ~ScopedTempFolder() {
    if (had_) {
      ::setenv("tmp", old_.c_str(), 1);
    } else {
      ::unsetenv("tmp");
    }
  }

 private:
  std::string old_;
  // Tells a variable that was set but empty from one that was not set; old_ is empty in both
  // cases.
  bool had_ = false;
};

// A failed listing is recorded as a test failure but does not stop the caller, which then compares
// whatever names were filled in.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  EXPECT_TRUE(FileSystem::Default()->ListFolder(folder, &names).ok());
  return names;
}

// CR LF alone separates lines, and a text with n separators gives n + 1 lines, so a final CR LF
// yields an empty last line. The empty text is the exception and gives no lines. In "a\r\r\nb" the
// second CR belongs to the separator and the first stays in the line.
TEST(SplitLines, Cases) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\nb\r\n", {u"a", u"b", u""}},
      {u"\r\n", {u"", u""}},
      {u"a\nb\rc", {u"a\nb\rc"}},
      {u"a\r\r\nb", {u"a\r", u"b"}},
      {u"\r\n\r\n", {u"", u"", u""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitLines(c.text), c.lines);
    // The text's own length is the smallest hint that still lets the whole result through.
    EXPECT_EQ(JoinLines(c.lines, c.text.size()), c.text);
  }
}

TEST(JoinLines, RoundTripsRandomTexts) {
  // A fixed seed makes a failing text come up again on every run.
  std::mt19937 random(11);
  // CR and LF are two of five symbols, so lone ones, pairs and runs such as CR CR LF turn up often
  // within the at most 29 units of a text.
  const char16_t alphabet[] = {u'a', u'\r', u'\n', u' ', u'好'};
  for (int i = 0; i < 2000; ++i) {
    std::u16string text;
    int length = static_cast<int>(random() % 30);
    for (int j = 0; j < length; ++j) text += alphabet[random() % 5];
    EXPECT_EQ(JoinLines(SplitLines(text), text.size()), text);
  }
}

TEST(JoinLines, HintBoundsTheResult) {
  std::vector<std::u16string> lines = {u"abc", u"de"};
  // The hint of 4 holds the three units of "abc" and the CR, so even the separator is cut in two.
  EXPECT_EQ(JoinLines(lines, 4), u"abc\r");  // what falls beyond the hint is dropped
  // The full result has 7 units; a larger hint neither pads nor lengthens it.
  EXPECT_EQ(JoinLines(lines, 20), u"abc\r\nde");
  EXPECT_EQ(JoinLines({}, 10), u"");
  // One empty line joins to the same text as no lines, so joining cannot tell the two lists apart.
  EXPECT_EQ(JoinLines({u""}, 0), u"");
}

TEST(ReplaceFileText, WritesEachKindWithItsMark) {
  TempDir dir;
  ScopedTempFolder tmp(dir.path());
  struct Case {
    TextEncodingKind kind;
    // Literals are split after a hex escape because a following "a" would be read as another hex
    // digit. The s suffix keeps the zero bytes, at which a plain literal would end. None is
    // expected to write the same bytes as Utf16Le, mark included.
    std::string bytes;
  } cases[] = {
      {TextEncodingKind::Ansi,
       "\xC4\xE3"
       "a"},
      {TextEncodingKind::Utf8,
       "\xE4\xBD\xA0"
       "a"},
      {TextEncodingKind::Utf8Bom,
       "\xEF\xBB\xBF\xE4\xBD\xA0"
       "a"},
      {TextEncodingKind::Utf16Le,
       "\xFF\xFE\x60\x4F"
       "a\0"s},
      {TextEncodingKind::Utf16Be, "\xFE\xFF\x4F\x60\0a"s},
      {TextEncodingKind::None,
       "\xFF\xFE\x60\x4F"
       "a\0"s},
  };
  for (const Case& c : cases) {
    // The old content is 11 bytes, longer than any expected result, so a target that was not cut
    // to its new length would fail the byte comparison.
    std::string path = dir.WriteFile("t", "old content");
    ASSERT_TRUE(ReplaceFileText(FileSystem::Default(), path, u"你a", c.kind).ok());
    EXPECT_EQ(TempDir::ReadFile(path), c.bytes) << static_cast<int>(c.kind);
    std::u16string back;
    ASSERT_TRUE(ReadAllText(FileSystem::Default(), path, c.kind, &back).ok());
    EXPECT_EQ(back, u"你a");
  }
  // Work files go to this same folder, so a listing with just the target shows that all of them
  // were removed.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"t"}) << "work file left behind";
}

TEST(ReadAllText, LongTextsComeBackWhole) {
  TempDir dir;
  ScopedTempFolder tmp(dir.path());
  std::u16string text;
  // 70000 is a multiple of 4, so doubling the text continues the pattern without a break. The
  // 140000 units mix one-byte and multi-byte characters in Ansi and UTF-8, which puts characters
  // and line ends at many different offsets.
  for (int i = 0; i < 70000; ++i) text += u"好a\r\n"[i % 4];
  for (TextEncodingKind kind :
       {TextEncodingKind::Ansi, TextEncodingKind::Utf8, TextEncodingKind::Utf8Bom,
        TextEncodingKind::Utf16Le, TextEncodingKind::Utf16Be}) {
    std::string path = dir.WriteFile("long", "");
    ASSERT_TRUE(ReplaceFileText(FileSystem::Default(), path, text + text, kind).ok());
    std::u16string back;
    ASSERT_TRUE(ReadAllText(FileSystem::Default(), path, kind, &back).ok());
    EXPECT_EQ(back, text + text);
  }
}

TEST(ReadAllText, BadBytesSurviveARewrite) {
  TempDir dir;
  ScopedTempFolder tmp(dir.path());
  // The UTF-8 case holds a lead byte without its continuation, an encoded surrogate, a value above
  // U+10FFFF and a sequence cut off by the end. The UTF-16 cases hold a lone surrogate and an odd
  // last byte.
  struct Case {
    TextEncodingKind kind;
    std::string bytes;
  } cases[] = {
      {TextEncodingKind::Ansi, "\xC4\xE3\x81\r\nLatin-1 caf\xE9\x81"},
      {TextEncodingKind::Utf8, "ok \xC3\xA9 bad \xC3\x28 \xED\xA0\x80 \xF4\x90\x80\x80 end\xE4"},
      {TextEncodingKind::Utf8Bom, "\xEF\xBB\xBF\xFF\xFE"},
      {TextEncodingKind::Utf16Le,
       "\xFF\xFE"
       "a\0\x00\xD8"
       "b\0c"s},
      {TextEncodingKind::Utf16Be, "\xFE\xFF\xDC\x00\0a\x01"s},
  };
  for (const Case& c : cases) {
    std::string path = dir.WriteFile("bad", c.bytes);
    std::u16string text;
    std::u16string odd_tail;
    ASSERT_TRUE(ReadAllText(FileSystem::Default(), path, c.kind, &text, &odd_tail).ok());
    // The tail has to be added back after the text: in the Utf16Le case it stands for the final
    // "c", which would otherwise be missing from the file.
    ASSERT_TRUE(ReplaceFileText(FileSystem::Default(), path, text + odd_tail, c.kind).ok());
    EXPECT_EQ(TempDir::ReadFile(path), c.bytes) << static_cast<int>(c.kind);
  }
}

// The last byte of a UTF-16 file of odd length is no text: it stays out of
// the text, and its escape, written after any text, is that byte again.
TEST(ReadAllText, OddLastByteOfUtf16IsNoText) {
  TempDir dir;
  struct Case {
    const char* name;
    TextEncodingKind kind;
    std::string bytes;
    std::u16string text;
    // The escape carries the byte in its low half: X is 0x58, giving DE58 in little endian and
    // DF58 in big endian. Likewise the lone surrogate D800, stored as 00 D8, becomes DE00 DED8.
    std::u16string odd_tail;
  } cases[] = {
      {"le", TextEncodingKind::Utf16Le,
       "\xFF\xFE"
       "a\0\r\0\n\0X"s,
       u"a\r\n", u"\xDE58"},
      {"be", TextEncodingKind::Utf16Be, "\xFE\xFF\0a\0\r\0\nX"s, u"a\r\n", u"\xDF58"},
      {"only_mark_and_odd_byte", TextEncodingKind::Utf16Le, "\xFF\xFEX", u"", u"\xDE58"},
      // A lone surrogate is two escapes; the odd byte after it is the tail.
      {"after_lone_surrogate", TextEncodingKind::Utf16Le, "\xFF\xFE\x00\xD8X"s, u"\xDE00\xDED8",
       u"\xDE58"},
      {"even_length", TextEncodingKind::Utf16Le,
       "\xFF\xFE"
       "a\0"s,
       u"a", u""},
      {"utf8_has_no_units", TextEncodingKind::Utf8, "abc", u"abc", u""},
  };
  for (const Case& c : cases) {
    const std::string path = dir.WriteFile(c.name, c.bytes);
    // Both outputs start with old content to show that a read replaces them, even where the
    // expected result is empty.
    std::u16string text = u"stale";
    std::u16string odd_tail = u"stale";
    ASSERT_TRUE(ReadAllText(FileSystem::Default(), path, c.kind, &text, &odd_tail).ok()) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(odd_tail, c.odd_tail) << c.name;
    // The tail argument may be left out; the text must be the same, with the odd byte dropped from
    // it.
    std::u16string without_tail;
    ASSERT_TRUE(ReadAllText(FileSystem::Default(), path, c.kind, &without_tail).ok()) << c.name;
    EXPECT_EQ(without_tail, c.text) << c.name;
    // Moved lines and a longer text before it leave the byte last.
    ASSERT_TRUE(
        ReplaceFileText(FileSystem::Default(), path, u"z\r\n" + text + odd_tail, c.kind).ok());
    // The UTF-8 case has no mark; the UTF-16 cases start with one of two bytes, which must stay
    // ahead of the inserted line.
    const std::string mark = c.bytes.substr(0, c.kind == TextEncodingKind::Utf8 ? 0 : 2);
    const std::string z = c.kind == TextEncodingKind::Utf16Be   ? "\0z\0\r\0\n"s
                          : c.kind == TextEncodingKind::Utf16Le ? "z\0\r\0\n\0"s
                                                                : "z\r\n"s;
    // For "le" this is FF FE, six bytes for z CR LF, then the original bytes after the mark, with
    // X still last.
    EXPECT_EQ(TempDir::ReadFile(path), mark + z + c.bytes.substr(mark.size())) << c.name;
  }
}

TEST(ReadAllText, Failures) {
  TempDir dir;
  std::u16string text = u"stale";
  Status missing =
      ReadAllText(FileSystem::Default(), dir.path() + "gone", TextEncodingKind::Ansi, &text);
  EXPECT_TRUE(missing.IsNotFound());
  EXPECT_EQ(missing.path(), dir.path() + "gone");
  // A failed read must not leave the caller with the text of an earlier one.
  EXPECT_TRUE(text.empty());
  // A folder can be opened for reading on POSIX systems and refuse only the read itself, so this
  // failure may come later than that of a missing file.
  EXPECT_FALSE(ReadAllText(FileSystem::Default(), dir.path(), TextEncodingKind::Ansi, &text).ok());
}

// A rewrite that fails at any step leaves the target as it was and no
// stray work file, except that the complete new content is kept when the copy
// over the target is what failed.
TEST(ReplaceFileText, FailuresLoseNothing) {
  TempDir dir;
  ScopedTempFolder tmp(dir.path());
  const std::string old_bytes = "line one\r\nline two\r\n";

  {
    FaultyFileSystem fs;
    fs.FailWritesFrom(1);
    std::string path = dir.WriteFile("t", old_bytes);
    Status s = ReplaceFileText(&fs, path, u"new", TextEncodingKind::Ansi);
    EXPECT_FALSE(s.ok());
    // An empty kept_path tells the caller that there is no work file to recover; the listing below
    // confirms it.
    EXPECT_TRUE(s.kept_path().empty());
    EXPECT_EQ(TempDir::ReadFile(path), old_bytes);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"t"});
  }
  {
    FaultyFileSystem fs;
    fs.FailCopy(true);
    std::string path = dir.WriteFile("t", old_bytes);
    Status s = ReplaceFileText(&fs, path, u"new", TextEncodingKind::Ansi);
    ASSERT_FALSE(s.ok());
    // The status names the target the caller asked for, while the work file is reported separately
    // through kept_path.
    EXPECT_EQ(s.path(), path);
    ASSERT_FALSE(s.kept_path().empty());
    EXPECT_EQ(TempDir::ReadFile(s.kept_path()), "new");
    EXPECT_EQ(TempDir::ReadFile(path), old_bytes);
    EXPECT_EQ(FolderPart(s.kept_path()), dir.path());
    EXPECT_TRUE(BaseNamePart(s.kept_path()).starts_with("~tmp"));
    // A kept work file is left to the caller, so the test deletes it itself.
    FileSystem::Default()->DeleteFile(s.kept_path());
  }
  {
    // The target is a folder, or its folder vanished: the copy fails, the
    // complete new content stays in the kept work file.
    std::string folder = dir.path() + "sub";
    ASSERT_TRUE(FileSystem::Default()->CreateFolder(folder).ok());
    // Here the default file system refuses the copy by itself: one target is an existing folder,
    // the other lies in a folder that was never created.
    for (const std::string& target : {folder, dir.path() + "gone/f"}) {
      Status s = ReplaceFileText(FileSystem::Default(), target, u"x", TextEncodingKind::Ansi);
      ASSERT_FALSE(s.ok()) << target;
      EXPECT_EQ(s.path(), target);
      EXPECT_EQ(TempDir::ReadFile(s.kept_path()), "x");
      FileSystem::Default()->DeleteFile(s.kept_path());
    }
    EXPECT_TRUE(FileSystem::Default()->FolderExists(folder));
  }
}

// The new content must go into the existing file. Renaming a work file over the target would give
// it a new inode, leave the hard link with the old content, or put a plain file where the soft
// link was.
TEST(ReplaceFileText, TargetKeepsItsIdentity) {
  TempDir dir;
  ScopedTempFolder tmp(dir.path());
  std::string path = dir.WriteFile("t", "a much longer old content than the new one");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  std::string hard_link = dir.path() + "hard";
  std::string soft_link = dir.path() + "soft";
  ASSERT_EQ(::link(path.c_str(), hard_link.c_str()), 0);
  ASSERT_EQ(::symlink(path.c_str(), soft_link.c_str()), 0);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  ASSERT_TRUE(
      ReplaceFileText(FileSystem::Default(), soft_link, u"short", TextEncodingKind::Ansi).ok());

  struct stat after, link_stat;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(TempDir::ReadFile(hard_link), "short");
  // lstat looks at the link itself; stat would follow it and report the regular file behind it.
  ASSERT_EQ(::lstat(soft_link.c_str(), &link_stat), 0);
  EXPECT_TRUE(S_ISLNK(link_stat.st_mode));

  // Growing works in place too.
  std::u16string longer(100000, u'z');
  ASSERT_TRUE(ReplaceFileText(FileSystem::Default(), path, longer, TextEncodingKind::Ansi).ok());
  EXPECT_EQ(TempDir::ReadFile(hard_link), std::string(100000, 'z'));
}

// The work folder may lie on another file system than the target (tmpfs
// beside a disk), where the kernel cannot copy between the two by itself.
TEST(ReplaceFileText, WorkFolderOnAnotherFileSystem) {
  if (!FileSystem::Default()->FolderExists("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  // mkdtemp writes the generated name over the X characters, so this must be a writable array, not
  // a pointer to a literal.
  char pattern[] = "/dev/shm/kelvaro-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "cannot write /dev/shm";
  const std::string work = std::string(pattern) + "/";
  TempDir dir;
  ScopedTempFolder tmp(work);
  std::string path = dir.WriteFile("t", "old");
  // 3 << 20 is 3145728 characters, each a single byte in Ansi, so the copy between the file
  // systems has 3 MiB to move.
  std::u16string text(3 << 20, u'q');
  Status s = ReplaceFileText(FileSystem::Default(), path, text, TextEncodingKind::Ansi);
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(TempDir::ReadFile(path), std::string(3 << 20, 'q'));
  // Besides showing that the work file is gone, an empty folder is what rmdir below needs to
  // succeed.
  EXPECT_TRUE(Names(work).empty());
  ::rmdir(pattern);
}

// The kernel's own refusal: a read-only file and an unwritable work folder.
// Root writes both without complaint, so as root the check runs in a child
// that has dropped to an unprivileged user.
TEST(ReplaceFileText, ReadOnlyTargetAndUnwritableTempFolder) {
  TempDir dir;
  std::string work = dir.path() + "work/";
  ASSERT_TRUE(FileSystem::Default()->CreateFolder(work).ok());
  std::string target = dir.WriteFile("ro", "keep me");
  testing::OpenToEveryone(dir.path());
  // Modes are set with chmod after creation because the umask can strip bits from the mode given
  // at creation.
  ASSERT_EQ(::chmod(work.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  std::string locked = dir.path() + "locked/";
  ASSERT_TRUE(FileSystem::Default()->CreateFolder(locked).ok());
  // 0555 lets everyone enter and list the folder but lets no unprivileged user add a file to it.
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  std::string writable = dir.WriteFile("rw", "keep me too");
  // This target accepts writes from anyone, so a refusal in the second half must come from the
  // work folder.
  ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);

  // The test's state folder is out of the user's reach: the records go to
  // one of the user's own below a folder anyone may add to.
  const std::string shared = dir.path() + "shared/";
  ASSERT_TRUE(FileSystem::Default()->CreateFolder(shared).ok());
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);

  // The result tells which half went wrong: 1 if the read-only target was not refused as expected,
  // 2 if the locked work folder did not stop the rewrite, 0 if both behaved.
  int result = testing::RunUnprivileged([&] {
    ::setenv("tmp", work.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (shared + "state").c_str(), 1);
    // The work folder is writable here, so the new content gets written in full and the copy over
    // the 0444 target is what fails; hence a kept path is expected.
    Status s = ReplaceFileText(FileSystem::Default(), target, u"new", TextEncodingKind::Ansi);
    if (s.ok() || s.path() != target || s.kept_path().empty()) return 1;
    ::setenv("tmp", locked.c_str(), 1);
    ::unsetenv("temp");
    ::unsetenv("TMPDIR");
    // With tmp naming the locked folder and temp and TMPDIR unset, none of these variables offers
    // a folder that could take the work file.
    s = ReplaceFileText(FileSystem::Default(), writable, u"new", TextEncodingKind::Ansi);
    return s.ok() ? 2 : 0;
  });
  if (result == testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(TempDir::ReadFile(target), "keep me");
  EXPECT_EQ(TempDir::ReadFile(writable), "keep me too");
  ::chmod(locked.c_str(), 0755);
}

TEST(AppendBytesToFile, CreatesOrAppends) {
  TempDir dir;
  std::string path = dir.path() + "new";
  // The s suffix is needed for the leading zero byte; without it the string would be empty.
  ASSERT_TRUE(AppendBytesToFile(FileSystem::Default(), path, "\x00\x01"s).ok());
  EXPECT_EQ(TempDir::ReadFile(path), "\x00\x01"s);
  ASSERT_TRUE(AppendBytesToFile(FileSystem::Default(), path, "ab").ok());
  EXPECT_EQ(TempDir::ReadFile(path),
            "\x00\x01"
            "ab"s);
  // Appending creates a missing file but not a missing folder above it.
  EXPECT_FALSE(AppendBytesToFile(FileSystem::Default(), dir.path() + "no/such", "x").ok());
  // Writes to /dev/full fail as if the disk were full, so even a single byte must come back as an
  // error. The device is tested for first, as not every system has it.
  if (std::system("test -c /dev/full") == 0) {
    EXPECT_FALSE(AppendBytesToFile(FileSystem::Default(), "/dev/full", "x").ok());
  }
}

}  // namespace
}  // namespace kelvaro
