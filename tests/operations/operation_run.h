// What the operation tests share: a folder of files, the two fake ports, work
// files kept in a folder of the test's own (so a test can see that none is
// left behind), and a run through the driver.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "operations/run_driver.h"
#include "support/fake_ports.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace kelvaro::testing {

class OperationRun {
 public:
  // `index` is the operation's OptCommand index, `entry` its table entry.
  OperationRun(int index, OperationEntry entry) {
    table_[static_cast<std::size_t>(index)] = entry;
    work_folder_ = dir.path() + "work/";
    FileSystem::Default()->CreateFolder(work_folder_);
    if (const char* old = std::getenv("tmp")) old_tmp_ = old, had_tmp_ = true;
    ::setenv("tmp", work_folder_.c_str(), 1);
    settings.SelectOperation(index);
  }
  ~OperationRun() {
    if (had_tmp_) {
      ::setenv("tmp", old_tmp_.c_str(), 1);
    } else {
      ::unsetenv("tmp");
    }
  }

  RunOutcome Run(const std::vector<std::string>& files, FileSystem* fs = FileSystem::Default()) {
    return RunBatch(files, settings, host, fs, table_);
  }

  // The work files still in the work folder.
  std::vector<std::string> LeftoverWorkFiles() const {
    std::vector<std::string> names;
    FileSystem::Default()->ListFolder(work_folder_, &names);
    return names;
  }

  // The text of every message shown, in order.
  std::vector<std::u16string> MessageTexts() const {
    std::vector<std::u16string> texts;
    for (const ShownMessage& m : host.messages) texts.push_back(m.text);
    return texts;
  }

  TempDir dir;
  FakeSettings settings;
  FakeHost host;

 private:
  OperationTable table_{};
  std::string work_folder_;
  std::string old_tmp_;
  bool had_tmp_ = false;
};

// Fails opening a file for sequential reading when its path contains a
// fragment, while the reads of the encoding detector still succeed: the file
// is classified, then cannot be read.
class FailingSequentialReads : public FaultyFileSystem {
 public:
  explicit FailingSequentialReads(std::string fragment) : fragment_(std::move(fragment)) {}
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    if (path.find(fragment_) != std::string::npos) {
      result->reset();
      return Status::IOError("read: Input/output error", path);
    }
    return FaultyFileSystem::NewSequentialFile(path, result);
  }

 private:
  std::string fragment_;
};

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

// The lines of `bytes` as a LineReader reads them in the ANSI form.
inline std::vector<std::u16string> LinesThroughLineReader(const TempDir& dir,
                                                          std::string_view bytes) {
  const std::string path = dir.WriteFile("line-reader-input", bytes);
  std::unique_ptr<LineReader> reader;
  std::vector<std::u16string> lines;
  if (!LineReader::Open(FileSystem::Default(), path, LineForm::kAnsi, &reader).ok()) return lines;
  std::u16string line;
  while (reader->ReadLine(&line)) lines.push_back(line);
  return lines;
}

// The bytes a LineWriter writes for `lines` in the ANSI form.
inline std::string BytesThroughLineWriter(const TempDir& dir,
                                          const std::vector<std::u16string>& lines) {
  const std::string path = dir.path() + "line-writer-output";
  std::unique_ptr<LineWriter> writer;
  if (!LineWriter::Open(FileSystem::Default(), path, LineForm::kAnsi, false, &writer).ok()) {
    return {};
  }
  for (const std::u16string& line : lines) writer->WriteLine(line);
  writer->Close();
  return TempDir::ReadFile(path);
}

inline bool IsAnsi(const std::string& path) {
  return DetectTextEncoding(path, FileSystem::Default()) == TextEncodingKind::Ansi;
}

// What kelvaro-cli did: its exit status and standard output.
struct CliResult {
  int status = -1;
  std::string out;
};

// Runs kelvaro-cli, whose path CTest passes in KELVARO_CLI, with `args` in
// `folder`, its work files kept in `folder`. Nothing when KELVARO_CLI is not set.
inline std::optional<CliResult> RunCliIn(const std::string& folder,
                                         const std::vector<std::string>& args) {
  const char* binary = std::getenv("KELVARO_CLI");
  if (binary == nullptr || *binary == '\0') return std::nullopt;
  auto quoted = [](const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string command = "cd " + quoted(folder) + " && tmp=" + quoted(folder) + " " + quoted(binary);
  for (const std::string& arg : args) command += " " + quoted(arg);
  command += " 2>/dev/null";
  CliResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.out.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace kelvaro::testing
