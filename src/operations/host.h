// Host: what an operation asks of the program around it, beyond the panel
// values. The window implements it with message boxes, the wait cursor and
// its event loop; kelvaro-cli with standard output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvaro {

enum class MessageIcon { kInformation, kQuestion };

// How far a run has got.
struct RunProgressState {
  // Files finished, of the `file_count` listed.
  std::size_t files_done = 0;
  std::size_t file_count = 0;
  // The share (0 to 1) of the current file's bytes read so far, where the
  // operation streams the file; 0 where it does not tell.
  double file_share = 0;
  // The path of the file being processed.
  std::string file;
  // True while the run goes over its list before it starts on any file
  // (names resolved, room for a backup measured, files held): `files_done`
  // of `file_count` are checked and `file` is the one being checked. Each
  // such pass counts from 0 again.
  bool checking = false;
};

class Host {
 public:
  virtual ~Host() = default;

  // A modal message with one OK button and the title "Kelvaro"; returns when
  // it is closed.
  virtual void ShowMessage(std::u16string_view text, MessageIcon icon) = 0;
  // A Yes/No question with the question icon; true for Yes.
  virtual bool Confirm(std::u16string_view text) = 0;
  // How many file names a message lists before it counts the rest ("等 N
  // 个文件"): a window's box has to fit on the screen.
  virtual std::size_t NamesPerMessage() { return 20; }
  // True when the user asked for CR LF everywhere (文件 → 统一使用 CR LF 换行,
  // or --crlf): every rewritten or created file then ends its lines with
  // CR LF, as Windows tools expect, instead of keeping its own line end.
  virtual bool CrLfEverywhere() { return false; }

  // The hourglass pointer for the whole program, on or off.
  virtual void SetBusy(bool busy) = 0;
  // Lets the window handle what is pending (repaint, input).
  virtual void ProcessEvents() = 0;

  // Runs the click action of a picker button ("CmdSplitOutDir"...), which
  // writes its result into the box beside it.
  virtual void OpenPicker(std::string_view button) = 0;
  // Moves the input focus into a control.
  virtual void SetFocus(std::string_view control) = 0;
  // Shows a caption in a label (progress in "lblDistinct").
  virtual void SetCaption(std::string_view label, std::u16string_view caption) = 0;

  // Opens a written report for the user: an HTML report in the browser, a text
  // report in the text editor.
  virtual void OpenReport(const std::string& path, bool html) = 0;

  // Shows how far the run has got; called at the start of a run, before
  // anything over its list is checked or held, and a few times a second
  // while that lasts (`checking`); then as files begin, within a file a
  // few times a second while it is read, and once more when the run
  // completes, before its message: every file done (files_done is
  // file_count), `file` the last one begun. A window handles its input
  // here too, so that its stop button can be pressed; the operations' own
  // ProcessEvents calls stay where they are.
  virtual void ShowProgress(const RunProgressState& progress) = 0;
  // True once the user asked the run to stop. Operations look at it between
  // files, so a run never stops with a file half-written.
  virtual bool StopRequested() = 0;
};

}  // namespace kelvaro
