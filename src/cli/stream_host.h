// StreamHost: the program around an operation, for a run without a window.
// Messages go to standard output, progress captions to standard error, and
// nothing waits for a user; Ctrl-C, SIGTERM and SIGHUP ask the run to stop.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "operations/host.h"

namespace kelvaro::cli {

class MapSettings;

class StreamHost : public Host {
 public:
  // Captions are written to `err` only when `err_is_terminal`: they are
  // progress for a person watching, not output to keep.
  StreamHost(std::ostream& out, std::ostream& err, bool err_is_terminal);

  // From now on, the first message that follows a rewrite of the text box
  // `control` in `settings` is preceded by that box's text, and what is
  // appended to the box is printed as it comes, after that text. This is how
  // the find operation's result box reaches standard output before its
  // completion message, in bounded memory: the operation writes the box's
  // first line, appends its results in chunks, then the driver shows the
  // message. A run refused before the box is written prints no box.
  void EchoBoxBeforeMessages(MapSettings* settings, std::string control);
  ~StreamHost() override;
  StreamHost(const StreamHost&) = delete;
  StreamHost& operator=(const StreamHost&) = delete;

  // "--crlf": from now on CrLfEverywhere() answers `on`.
  void SetCrLfEverywhere(bool on) { crlf_everywhere_ = on; }
  bool CrLfEverywhere() override { return crlf_everywhere_; }

  // Takes a progress caption off the terminal; call when the run is over.
  void ClearCaption();

  // Prints the text and a line break; CR LF inside it becomes a line break,
  // and any other control character is escaped (core/shown_text.h), so that
  // no name in a message can drive the terminal.
  void ShowMessage(std::u16string_view text, MessageIcon icon) override;
  // Prints the question like a message and answers Yes: a command line names
  // what it asks for, and nobody may be there to answer.
  bool Confirm(std::u16string_view text) override;
  // Every name: what is printed can be scrolled, piped and searched.
  std::size_t NamesPerMessage() override;

  void SetBusy(bool) override {}
  void ProcessEvents() override {}
  // No picker is opened; the operation has printed why it wanted one and
  // ends refused.
  void OpenPicker(std::string_view) override {}
  void SetFocus(std::string_view) override {}
  void SetCaption(std::string_view label, std::u16string_view caption) override;
  // The report is written, not opened.
  void OpenReport(const std::string&, bool) override {}
  // On a terminal: "[files done/listed] share% file", overwriting the line.
  void ShowProgress(const RunProgressState& progress) override;
  // True once one of those signals arrived during the run (see interrupt.h).
  bool StopRequested() override;

 private:
  // Prints the box's text if it was rewritten since it was last printed.
  void EchoBox();
  // What was appended to the box, as UTF-8.
  void EchoAppended(std::string_view utf8);
  // Ends the box's last line when it lacks its line break, so that a
  // message is not glued to it.
  void EndBoxLine();
  void Print(std::u16string_view text);

  std::ostream& out_;
  std::ostream& err_;
  bool err_is_terminal_;
  bool caption_shown_ = false;
  bool crlf_everywhere_ = false;

  MapSettings* echo_settings_ = nullptr;
  std::string echo_control_;
  std::uint64_t echoed_writes_ = 0;
  bool box_line_open_ = false;  // the box printed last, without a final line break
  std::string output_;          // an appended text as it is printed
};

// `text` as UTF-8 with every CR LF turned into "\n".
std::string ToOutputText(std::u16string_view text);
// Appends UTF-8 `bytes` to `out` with every CR LF turned into "\n".
void AppendOutputBytes(std::string_view bytes, std::string* out);

}  // namespace kelvaro::cli
