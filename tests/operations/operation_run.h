// What the operation tests share: a folder of files, the two fake ports, work
// files kept in a folder of the test's own (so a test can see that none is
// left behind), a run through the driver, and the checks every operation that
// rewrites its files must pass.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "operations/run_driver.h"
#include "support/cli_run.h"
#include "support/failing_sequential_reads.h"
#include "support/fake_ports.h"
#include "support/faulty_file_system.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro::testing {

// A file's bytes before and after a run; `name` says what the case shows.
struct BytesCase {
  const char* name;
  std::string before;
  std::string after;
  // Why the run leaves the file alone, as its closing message says; empty
  // for a file it takes.
  std::u16string left_because = {};
};

// What goes wrong with the first file of a run: reading it, writing its new
// content, or copying that content over it.
enum class Fault { kRead, kWrite, kCopy };

// `HostDouble` is FakeHost, or a FakeHost of the test's own that watches the
// run as it goes.
template <typename HostDouble = FakeHost>
class BasicOperationRun {
 public:
  // `index` is the operation's OptCommand index, `entry` its table entry.
  BasicOperationRun(int index, OperationEntry entry) {
    table_[static_cast<std::size_t>(index)] = entry;
    settings.SelectOperation(index);
  }

  RunOutcome Run(const std::vector<std::string>& files, FileSystem* fs = FileSystem::Default()) {
    return RunWith(settings, host, files, fs);
  }

  // The same run through other ports: a settings or host double of the
  // test's own.
  RunOutcome RunWith(OperationSettings& other_settings, Host& other_host,
                     const std::vector<std::string>& files,
                     FileSystem* fs = FileSystem::Default()) {
    return RunBatch(files, other_settings, other_host, fs, table_);
  }

  // Writes `stem`0.txt, `stem`1.txt... holding `contents`; their paths, in
  // order.
  std::vector<std::string> WriteFiles(const std::vector<std::string>& contents,
                                      std::string_view stem = "in") const {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      paths.push_back(dir.WriteFile(std::string(stem) + std::to_string(i) + ".txt", contents[i]));
    }
    return paths;
  }

  // The full paths of the work files still in the work folder.
  std::vector<std::string> WorkFiles() const { return work_.Files(); }
  bool WorkFolderEmpty() const { return work_.Empty(); }

  // The text of every message shown, in order.
  std::vector<std::u16string> MessageTexts() const {
    std::vector<std::u16string> texts;
    for (const ShownMessage& m : host.messages) texts.push_back(m.text);
    return texts;
  }

  // What a run that completed has shown: the completion message alone.
  static std::vector<ShownMessage> Completed() {
    return {{u"处理完成！", MessageIcon::kInformation}};
  }

  // What a run that completed and left files alone has shown: the
  // completion message naming each, with its reason, in the order given.
  struct Left {
    std::string path;
    std::u16string reason;
  };
  static std::vector<ShownMessage> CompletedLeaving(const std::vector<Left>& left) {
    std::u16string text = u"处理完成！";
    if (!left.empty()) text += u"\r\n以下文件未处理：";
    for (const Left& file : left) text += u"\r\n" + Utf8ToText(file.path) + u"：" + file.reason;
    return {{text, MessageIcon::kInformation}};
  }

  // Runs over one file holding `before`. The run completes with the
  // completion message alone, or naming the file with `left_because` when
  // that is given, leaves `after` in the file and no work file behind. The
  // host starts afresh, so that the checks can run once per case.
  void ExpectFileBecomes(const std::string& before, const std::string& after,
                         std::u16string_view left_because = {}) {
    host = HostDouble();
    const std::string path = dir.WriteFile("f.txt", before);
    ASSERT_EQ(Run({path}), RunOutcome::kCompleted);
    if (left_because.empty()) {
      EXPECT_EQ(host.messages, Completed());
    } else {
      EXPECT_EQ(host.messages, CompletedLeaving({{path, std::u16string(left_because)}}));
    }
    EXPECT_EQ(TempDir::ReadFile(path), after);
    EXPECT_TRUE(WorkFolderEmpty());
  }

  // Writes a file per case, named after it, and runs them all in one batch
  // with a missing file last. The completion message names the files left
  // alone, the missing one last, and the command line would fail the run for
  // it; each file then holds its case's bytes after, the missing one is not
  // made, and no work file is left behind.
  void ExpectEachFileBecomes(std::span<const BytesCase> cases) {
    std::vector<std::string> paths;
    for (const BytesCase& c : cases) {
      paths.push_back(dir.WriteFile(std::string(c.name) + ".txt", c.before));
    }
    const std::string missing = dir.path() + "missing.txt";
    std::vector<std::string> files = paths;
    files.push_back(missing);
    ASSERT_EQ(Run(files), RunOutcome::kMissingFiles);
    std::vector<Left> left;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (!cases[i].left_because.empty()) left.push_back({paths[i], cases[i].left_because});
    }
    left.push_back({missing, u"文件不存在"});
    EXPECT_EQ(host.messages, CompletedLeaving(left));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(TempDir::ReadFile(paths[i]), cases[i].after) << cases[i].name;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(WorkFolderEmpty());
  }

  // Runs over a.txt holding `first`, then b.txt holding `second`, with
  // `fault` striking a.txt. The run fails and stops there: both files keep
  // their bytes, the one message names a.txt and, after a failed copy, the
  // work file that keeps the new content; no other work file is left behind,
  // and the hourglass is off. The host starts afresh and the kept work file is
  // removed, so that the checks can run once per case.
  // `failing_write` is the first write that fails with Fault::kWrite: a run
  // that writes scratch of its own before the first file fails later.
  void ExpectFaultLosesNothing(Fault fault, const std::string& first, const std::string& second,
                               int failing_write = 1) {
    host = HostDouble();
    const std::string a = dir.WriteFile("a.txt", first);
    const std::string b = dir.WriteFile("b.txt", second);
    std::unique_ptr<FaultyFileSystem> fs;
    if (fault == Fault::kRead) {
      fs = std::make_unique<FailingSequentialReads>("a.txt");
    } else {
      fs = std::make_unique<FaultyFileSystem>();
      if (fault == Fault::kWrite) fs->FailWritesFrom(failing_write);
      if (fault == Fault::kCopy) fs->FailCopy(true);
    }
    EXPECT_EQ(Run({a, b}, fs.get()), RunOutcome::kFailed);
    EXPECT_EQ(TempDir::ReadFile(a), first);
    EXPECT_EQ(TempDir::ReadFile(b), second);
    EXPECT_EQ(fs->copies(), fault == Fault::kCopy ? 1 : 0);
    EXPECT_FALSE(host.busy);
    const std::vector<std::string> kept = WorkFiles();
    ASSERT_EQ(kept.size(), fault == Fault::kCopy ? 1u : 0u);
    ASSERT_EQ(host.messages.size(), 1u);
    const std::u16string& text = host.messages[0].text;
    EXPECT_TRUE(text.starts_with(u"处理文件失败：" + Utf8ToText(a))) << TextToUtf8(text);
    const std::size_t kept_at = text.find(u"新内容已保存在：");
    EXPECT_EQ(kept_at != std::u16string::npos, fault == Fault::kCopy) << TextToUtf8(text);
    for (const std::string& path : kept) {
      EXPECT_NE(text.find(Utf8ToText(path), kept_at), std::u16string::npos) << TextToUtf8(text);
      std::filesystem::remove(path);
    }
  }

  // ExpectFaultLosesNothing for a failed write and for a failed copy, with
  // each of `firsts` in a.txt in turn.
  void ExpectWriteAndCopyFaultsLoseNothing(const std::vector<std::string>& firsts,
                                           const std::string& second) {
    for (const std::string& first : firsts) {
      for (const Fault fault : {Fault::kWrite, Fault::kCopy}) {
        SCOPED_TRACE(
            (fault == Fault::kCopy ? "copy over a.txt holding " : "write of a.txt holding ") +
            first);
        ExpectFaultLosesNothing(fault, first, second);
      }
    }
  }

  // Names each kind of file that is no regular file (a FIFO, a link to one,
  // a folder, a socket, a device) in `box` as the output of a run over
  // `files`. Each run is refused at once, before anything is written, with
  // the one message naming the file and the focus in the box; the file
  // stays as it was and no work file is left behind. A run that opened the
  // FIFO anyway fails here rather than hanging.
  void ExpectSpecialOutputsRefused(std::string_view box, const std::vector<std::string>& files) {
    for (const SpecialFile& output : MakeSpecialFiles(dir.path() + "special/")) {
      SCOPED_TRACE(output.kind);
      host = HostDouble();
      settings.SetText(box, Utf8ToText(output.path));
      std::optional<FifoWatchdog> watchdog;
      if (std::string_view(output.kind).find("fifo") != std::string_view::npos) {
        watchdog.emplace(output.path);
      }
      EXPECT_EQ(Run(files), RunOutcome::kRefused);
      if (watchdog) {
        EXPECT_TRUE(watchdog->InTime()) << "the run opened the FIFO";
      }
      EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{u"输出文件“" + Utf8ToText(output.path) +
                                                               u"”不是普通文件，请另选一个文件。",
                                                           MessageIcon::kInformation}}));
      EXPECT_EQ(host.focus, box);
      EXPECT_FALSE(host.busy);
      EXPECT_TRUE(IsStillSpecial(output));
      EXPECT_TRUE(WorkFolderEmpty());
    }
  }

  TempDir dir;
  FakeSettings settings;
  HostDouble host;

 private:
  WorkFolder work_{dir.path()};
  OperationTable table_{};
};

using OperationRun = BasicOperationRun<>;

// A fixture that is the run itself: a test reaches `dir`, `settings`, `host`
// and Run() by their names.
template <typename HostDouble = FakeHost>
class BasicOperationTest : public ::testing::Test, public BasicOperationRun<HostDouble> {
 protected:
  using BasicOperationRun<HostDouble>::BasicOperationRun;
  // ::testing::Test has a Run() of its own.
  using BasicOperationRun<HostDouble>::Run;
};

using OperationTest = BasicOperationTest<>;

// Files in the ANSI form that try the line model's corners: lone and cut
// pairs of code page 936, CR without LF, a final CR, lines longer than a
// read buffer.
inline std::vector<std::string> AnsiLineCorners() {
  return {
      "\x81\nz",      "\x81\r\n\xD6\xD0",
      "a\r",          "\r\r\n\r",
      "\xD6\xD0\xD6", "\x80\r\n\xFF\xFF\n",
      "\n\n",         "x\r\ry\n\rz\r\n",
      "\xD6\r\n\xD0", std::string(300000, 'a') + "\r\n" + std::string(300001, '\xD6') + "\r",
  };
}

// The line end of an ANSI file holding `bytes`, by the rule itself rather
// than the detector: LF when its first LF has no CR just before it.
inline LineEnd AnsiLineEndOf(std::string_view bytes) {
  const std::size_t lf = bytes.find('\n');
  return lf == std::string_view::npos || (lf > 0 && bytes[lf - 1] == '\r') ? LineEnd::kCrLf
                                                                           : LineEnd::kLf;
}

// The lines of `bytes` as a LineReader reads them in the ANSI form.
inline std::vector<std::u16string> LinesThroughLineReader(const TempDir& dir,
                                                          std::string_view bytes,
                                                          LineEnds ends = {}) {
  const std::string path = dir.WriteFile("line-reader-input", bytes);
  std::unique_ptr<LineReader> reader;
  std::vector<std::u16string> lines;
  if (!LineReader::Open(FileSystem::Default(), path, LineForm::kAnsi, ends, &reader).ok()) {
    return lines;
  }
  std::u16string line;
  while (reader->ReadLine(&line)) lines.push_back(line);
  return lines;
}

// The bytes a LineWriter writes for `lines` in the ANSI form.
inline std::string BytesThroughLineWriter(const TempDir& dir,
                                          const std::vector<std::u16string>& lines,
                                          LineEnd end = LineEnd::kCrLf) {
  const std::string path = dir.path() + "line-writer-output";
  std::unique_ptr<LineWriter> writer;
  if (!LineWriter::Open(FileSystem::Default(), path, LineForm::kAnsi, false, &writer, end).ok()) {
    return {};
  }
  for (const std::u16string& line : lines) writer->WriteLine(line);
  writer->Close();
  return TempDir::ReadFile(path);
}

inline bool IsAnsi(const std::string& path) {
  return DetectTextEncoding(path, FileSystem::Default()) == TextEncodingKind::Ansi;
}

}  // namespace kelvaro::testing
