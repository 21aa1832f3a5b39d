// Line sorting: files of 1,000,000 and 4,000,000 lines of ASCII, of Chinese
// in code page 936 and of Chinese in UTF-8, sorted the way the Process button
// sorts them (in memory under the default budget). Compare with
// `LC_ALL=C sort` and with `sort` in zh_CN.UTF-8 or zh_CN.GBK on the same
// lines.
//
// The files go to a folder of their own under /tmp.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/charset.h"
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
  void AppendText(std::string_view, std::u16string_view) override {}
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

enum Kind { kAscii, kGbk, kUtf8 };

// `count` distinct-looking lines of 5 to 60 characters, the same on every
// run: ASCII letters, digits and spaces, or Chinese characters in code page
// 936 or UTF-8.
std::string MakeLines(Kind kind, int count) {
  const bool chinese = kind != kAscii;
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
  text.reserve(static_cast<std::size_t>(count) * (chinese ? 80 : 40));
  std::u16string line;
  for (int i = 0; i < count; ++i) {
    const int length = 5 + static_cast<int>(next() % (chinese ? 16 : 56));
    line.clear();
    for (int j = 0; j < length; ++j) {
      line += chinese ? static_cast<char16_t>(0x4E00 + next() % 3000)
                      : static_cast<char16_t>(kAscii[next() % (sizeof kAscii - 1)]);
    }
    text += kind == kGbk ? EncodeToBytes(Charset::Gb2312, line) : TextToUtf8(line);
    text += "\r\n";
  }
  return text;
}

class SortFixture {
 public:
  SortFixture() {
    char name[] = "/tmp/kelvaro-sort-bench-XXXXXX";
    folder_ = std::string(mkdtemp(name)) + "/";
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

// The lines of each kind and count, made once.
const std::string& Lines(Kind kind, int count) {
  static std::map<std::pair<Kind, int>, std::string> made;
  auto [at, added] = made.try_emplace({kind, count});
  if (added) at->second = MakeLines(kind, count);
  return at->second;
}

void BM_SortLines(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const bool descending = state.range(2) != 0;
  const std::string& lines = Lines(kind, count);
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
  static constexpr const char* kNames[] = {"ascii", "chinese gbk", "chinese utf-8"};
  state.SetLabel(kNames[kind]);
}
BENCHMARK(BM_SortLines)
    ->ArgsProduct({{kAscii, kGbk, kUtf8}, {1'000'000, 4'000'000}, {0}})
    ->Args({kUtf8, 1'000'000, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace kelvaro
