// Line sorting through the work database: a file of 1,000,000 lines, ASCII
// and Chinese (UTF-8), sorted the way the Process button sorts it. Compare
// with `LC_ALL=C sort` and `sort` in zh_CN.UTF-8 on the same lines.
//
// The work database and the files go to a folder of their own under /tmp.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "operations/host.h"
#include "operations/operation_settings.h"
#include "operations/operations.h"
#include "operations/run_driver.h"

namespace kelvaro {
namespace {

class SortSettings : public OperationSettings {
 public:
  explicit SortSettings(bool descending) : descending_(descending) {}
  std::u16string Text(std::string_view) const override { return {}; }
  void SetText(std::string_view, std::u16string_view) override {}
  bool Checked(std::string_view control) const override {
    return control == "OptCommand(5)" || control == (descending_ ? "OptOrder(1)" : "OptOrder(0)");
  }
  void SetChecked(std::string_view, bool) override {}
  int SelectedIndex(std::string_view) const override { return -1; }
  bool Enabled(std::string_view) const override { return true; }
  void SetEnabled(std::string_view, bool) override {}

 private:
  bool descending_;
};

class QuietHost : public Host {
 public:
  void ShowMessage(std::u16string_view text, MessageIcon) override { last_message = text; }
  bool Confirm(std::u16string_view) override { return true; }
  void SetBusy(bool) override {}
  void ProcessEvents() override {}
  void OpenPicker(std::string_view) override {}
  void SetFocus(std::string_view) override {}
  void SetCaption(std::string_view, std::u16string_view) override {}
  void OpenReport(const std::string&, bool) override {}
  void ShowProgress(const RunProgressState&) override {}
  bool StopRequested() override { return false; }
  std::u16string last_message;
};

// 1,000,000 distinct-looking lines of 5 to 60 characters, the same on every
// run: ASCII letters, digits and spaces, or Chinese characters in UTF-8.
std::string MakeLines(bool chinese) {
  std::uint64_t state = 88172645463325252ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  static constexpr char kAscii[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
  std::string text;
  text.reserve(chinese ? 80'000'000 : 40'000'000);
  std::u16string line;
  for (int i = 0; i < 1'000'000; ++i) {
    const int length = 5 + static_cast<int>(next() % (chinese ? 16 : 56));
    line.clear();
    for (int j = 0; j < length; ++j) {
      line += chinese ? static_cast<char16_t>(0x4E00 + next() % 3000)
                      : static_cast<char16_t>(kAscii[next() % (sizeof kAscii - 1)]);
    }
    text += TextToUtf8(line);
    text += "\r\n";
  }
  return text;
}

class SortFixture {
 public:
  SortFixture() {
    char name[] = "/tmp/kelvaro-sort-bench-XXXXXX";
    folder_ = std::string(mkdtemp(name)) + "/";
    setenv("KELVARO_SORT_DATABASE", (folder_ + "sort.dll").c_str(), 1);
  }
  ~SortFixture() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  std::string Write(const std::string& bytes) {
    const std::string path = folder_ + "lines.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

 private:
  std::string folder_;
};

void BM_SortMillionLines(benchmark::State& state) {
  const bool chinese = state.range(0) != 0;
  const bool descending = state.range(1) != 0;
  static const std::string ascii = MakeLines(false);
  static const std::string utf8 = MakeLines(true);
  const std::string& lines = chinese ? utf8 : ascii;
  SortFixture fixture;
  SortSettings settings(descending);
  QuietHost host;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = fixture.Write(lines);
    state.ResumeTiming();
    if (RunBatch({path}, settings, host, FileSystem::Default()) != RunOutcome::kCompleted) {
      state.SkipWithError(TextToUtf8(host.last_message).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.SetLabel(chinese ? "chinese utf-8" : "ascii");
}
BENCHMARK(BM_SortMillionLines)
    ->ArgsProduct({{0, 1}, {0}})
    ->Args({0, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace kelvaro
