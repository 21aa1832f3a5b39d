#include "cli/stream_host.h"

#include <algorithm>
#include <limits>

#include "cli/interrupt.h"
#include "cli/map_settings.h"
#include "core/codec.h"
#include "core/shown_text.h"
#include "operations/run_progress.h"

namespace kelvaro::cli {
namespace {

// Back to the start of the terminal line and erase it, so that a caption
// overwrites the one before it instead of scrolling.
constexpr std::string_view kEraseLine = "\r\x1b[K";

}  // namespace

void AppendOutputBytes(std::string_view bytes, std::string* out) {
  for (;;) {
    const std::size_t cr = bytes.find("\r\n");
    if (cr == std::string_view::npos) break;
    out->append(bytes.data(), cr);
    bytes.remove_prefix(cr + 1);
  }
  out->append(bytes);
}

std::string ToOutputText(std::u16string_view text) {
  std::string bytes;
  AppendOutputBytes(TextToUtf8(text), &bytes);
  return bytes;
}

StreamHost::StreamHost(std::ostream& out, std::ostream& err, bool err_is_terminal)
    : out_(out), err_(err), err_is_terminal_(err_is_terminal) {}

StreamHost::~StreamHost() {
  if (echo_settings_ != nullptr) echo_settings_->PassAppendsTo(echo_control_, nullptr);
}

void StreamHost::EchoBoxBeforeMessages(MapSettings* settings, std::string control) {
  echo_settings_ = settings;
  echo_control_ = std::move(control);
  echoed_writes_ = settings->TextWrites(echo_control_);
  settings->PassAppendsTo(echo_control_, [this](std::string_view utf8) { EchoAppended(utf8); });
}

void StreamHost::ClearCaption() {
  if (!caption_shown_) return;
  err_ << kEraseLine;
  err_.flush();
  caption_shown_ = false;
}

void StreamHost::ShowMessage(std::u16string_view text, MessageIcon) {
  EchoBox();
  EndBoxLine();
  Print(text);
}

bool StreamHost::Confirm(std::u16string_view text) {
  EchoBox();
  EndBoxLine();
  Print(text);
  return true;
}

std::size_t StreamHost::NamesPerMessage() { return std::numeric_limits<std::size_t>::max(); }

void StreamHost::SetCaption(std::string_view, std::u16string_view caption) {
  if (!err_is_terminal_) return;
  err_ << kEraseLine << ToOutputText(caption);
  err_.flush();
  caption_shown_ = !caption.empty();
}

void StreamHost::ShowProgress(const RunProgressState& progress) {
  if (!err_is_terminal_) return;
  if (progress.checking) {
    err_ << kEraseLine << ToOutputText(CheckingCaption(progress));
    err_.flush();
    caption_shown_ = true;
    return;
  }
  // A line longer than the terminal would wrap, and the next one would then
  // not overwrite it: long paths keep their end, where the name is.
  constexpr std::size_t kShownPathBytes = 60;
  std::string_view path = progress.file;
  std::string_view cut;
  if (path.size() > kShownPathBytes) {
    std::size_t start = path.size() - kShownPathBytes;
    while (start < path.size() && (static_cast<unsigned char>(path[start]) & 0xC0) == 0x80) {
      ++start;
    }
    path.remove_prefix(start);
    cut = "...";
  }
  const std::size_t shown = std::min(progress.files_done + 1, progress.file_count);
  err_ << kEraseLine << '[' << shown << '/' << progress.file_count << "] ";
  if (progress.file_share > 0) {
    err_ << static_cast<int>(progress.file_share * 100) << "% ";
  }
  err_ << cut << path;
  err_.flush();
  caption_shown_ = true;
}

bool StreamHost::StopRequested() { return InterruptGuard::Interrupted(); }

void StreamHost::EchoBox() {
  if (echo_settings_ == nullptr) return;
  const std::uint64_t writes = echo_settings_->TextWrites(echo_control_);
  if (writes == echoed_writes_) return;
  echoed_writes_ = writes;
  const std::string text = ToOutputText(echo_settings_->TextView(echo_control_));
  ClearCaption();
  out_ << text;
  box_line_open_ = !text.empty() && text.back() != '\n';
}

void StreamHost::EchoAppended(std::string_view utf8) {
  EchoBox();
  if (utf8.empty()) return;
  ClearCaption();
  // Compacted into a buffer and written at once: a stream writes what
  // overflows its small buffer a few kilobytes at a time.
  output_.clear();
  AppendOutputBytes(utf8, &output_);
  out_.write(output_.data(), static_cast<std::streamsize>(output_.size()));
  // No appended text ends between a CR and its LF.
  box_line_open_ = utf8.back() != '\n';
}

void StreamHost::EndBoxLine() {
  if (!box_line_open_) return;
  out_ << '\n';
  box_line_open_ = false;
}

void StreamHost::Print(std::u16string_view text) {
  ClearCaption();
  out_ << ToOutputText(ShownMessage(text)) << '\n';
  out_.flush();
}

}  // namespace kelvaro::cli
