// What the operation tests share: a folder of files, the two fake ports, work
// files kept in a folder of the test's own (so a test can see that none is
// left behind), and a run through the driver.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "core/line_stream.h"
#include "core/text_encoding.h"
#include "operations/run_driver.h"
#include "support/cli_run.h"
#include "support/fake_ports.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "support/work_folder.h"

namespace kelvaro::testing {

class OperationRun {
 public:
  // `index` is the operation's OptCommand index, `entry` its table entry.
  OperationRun(int index, OperationEntry entry) {
    table_[static_cast<std::size_t>(index)] = entry;
    settings.SelectOperation(index);
  }

  RunOutcome Run(const std::vector<std::string>& files, FileSystem* fs = FileSystem::Default()) {
    return RunBatch(files, settings, host, fs, table_);
  }

  // The names of the work files still in the work folder.
  std::vector<std::string> LeftoverWorkFiles() const {
    std::vector<std::string> names;
    FileSystem::Default()->ListFolder(work_.path(), &names);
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
  WorkFolder work_{dir.path()};
  OperationTable table_{};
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

}  // namespace kelvaro::testing
