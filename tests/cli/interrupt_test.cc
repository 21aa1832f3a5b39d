// The signals that ask kelvaro-cli to end, as a run hears them. The binary
// tests (cli_binary_test.cc) send them to the real program; here the guard
// itself: what it writes, what it leaves alone, what it gives back.
#include "cli/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/temp_dir.h"

namespace kelvaro::cli {
namespace {

using testing::TempDir;

std::string Note(std::string_view heard) { return "heard: " + std::string(heard) + "\n"; }

void (*Disposition(int signal))(int) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// Standard error goes to a file while the guard lives, so that its note can
// be read.
class InterruptGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    err_path_ = dir_.path() + "stderr";
    const int file = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_err_ = dup(STDERR_FILENO);
    ASSERT_GE(file, 0);
    ASSERT_GE(dup2(file, STDERR_FILENO), 0);
    close(file);
  }
  void TearDown() override { RestoreErr(); }

  std::string Written() {
    RestoreErr();
    return TempDir::ReadFile(err_path_);
  }

 private:
  void RestoreErr() {
    if (saved_err_ < 0) return;
    dup2(saved_err_, STDERR_FILENO);
    close(saved_err_);
    saved_err_ = -1;
  }

  TempDir dir_;
  std::string err_path_;
  int saved_err_ = -1;
};

// The first signal is heard and named; later ones, of any kind, change
// nothing, and a broken pipe ends nothing.
TEST_F(InterruptGuardTest, TheFirstSignalIsNamedOnceAndTheOthersChangeNothing) {
  const struct {
    int first;
    const char* note;
  } cases[] = {
      {SIGINT, "heard: interrupted\n"},
      {SIGTERM, "heard: terminated\n"},
      {SIGHUP, "heard: hung up\n"},
  };
  std::string expected;
  for (const auto& c : cases) {
    InterruptGuard guard(Note);
    std::raise(SIGPIPE);
    EXPECT_FALSE(InterruptGuard::Interrupted());
    std::raise(c.first);
    EXPECT_TRUE(InterruptGuard::Interrupted());
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, c.first}) std::raise(signal);
    expected += c.note;
  }
  EXPECT_EQ(Written(), expected);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    EXPECT_EQ(Disposition(signal), SIG_DFL) << signal;
  }
}

// Under nohup, SIGHUP is ignored before the program starts; a run must not
// stop for it either.
TEST_F(InterruptGuardTest, ASignalIgnoredBeforeStaysIgnored) {
  std::signal(SIGHUP, SIG_IGN);
  {
    InterruptGuard guard(Note);
    std::raise(SIGHUP);
    EXPECT_FALSE(InterruptGuard::Interrupted());
  }
  EXPECT_EQ(Disposition(SIGHUP), SIG_IGN);
  std::signal(SIGHUP, SIG_DFL);
  EXPECT_EQ(Written(), "");
}

}  // namespace
}  // namespace kelvaro::cli
