/*
 * Each box method first records its arguments and a tagged log line, then takes the front entry of
 * the answer queue for its kind, so a box is on record even when the script has run out. The
 * queues are independent: a question uses up no file answer, and only `log` keeps the order across
 * kinds.
 */
#include "scripted_dialogs.h"

namespace kelvaro::ui::testing {

void ScriptedDialogs::ShowMessage(QWidget*, const QString& text, MessageIcon icon) {
  messages.push_back({text, icon});
  log << QStringLiteral("message:") + text;
  // Called after the recording, so the callback already finds this message in `messages` and
  // `log`.
  if (while_message_open) while_message_open(text);
}

bool ScriptedDialogs::AskYesNo(QWidget*, const QString& text) {
  questions.push_back(text);
  log << QStringLiteral("question:") + text;
  if (yes_no_answers.empty()) return false;
  const bool answer = yes_no_answers.front();
  yes_no_answers.pop_front();
  return answer;
}

std::optional<QStringList> ScriptedDialogs::ChooseFiles(QWidget*,
                                                        const FileDialogRequest& request) {
  file_requests.push_back(request);
  log << QStringLiteral("files:") + request.title;
  if (file_answers.empty()) return std::nullopt;
  const QStringList answer = file_answers.front();
  file_answers.pop_front();
  // The empty entry is already used up, so it cancels this one box and the next entry serves the
  // next.
  if (answer.isEmpty()) return std::nullopt;
  return answer;
}

QString ScriptedDialogs::ChooseFolder(QWidget* parent, const QString& prompt) {
  folder_choosers.push_back({prompt, parent});
  log << QStringLiteral("folder:") + prompt;
  if (folder_answers.empty()) return QString();
  const QString answer = folder_answers.front();
  folder_answers.pop_front();
  return answer;
}

QString ScriptedDialogs::AskText(QWidget*, const QString& prompt, const QString& default_answer) {
  input_boxes.push_back({prompt, default_answer});
  log << QStringLiteral("input:") + prompt;
  if (text_answers.empty()) return QString();
  const QString answer = text_answers.front();
  text_answers.pop_front();
  return answer;
}

void ScriptedDialogs::OpenUrl(const QUrl& url) {
  opened.push_back(url);
  log << QStringLiteral("open:") + url.toString();
}

}  // namespace kelvaro::ui::testing
