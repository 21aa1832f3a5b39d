// ScriptedDialogs: a DialogProvider that answers every box from a script and
// records what was put before the user, so a test never waits for a modal
// loop. A box with no scripted answer left is cancelled (No for a question).
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/dialog_provider.h"

namespace kelvaro::ui::testing {

struct ShownMessage {
  QString text;
  MessageIcon icon;
  bool operator==(const ShownMessage&) const = default;
};

struct ShownFolderChooser {
  QString prompt;
  QWidget* owner;
};

struct ShownInputBox {
  QString prompt;
  QString default_answer;
};

class ScriptedDialogs : public DialogProvider {
 public:
  // Answers, used up in order.
  std::deque<bool> yes_no_answers;
  // An empty answer cancels the box (a cancelled input box answers the
  // empty text anyway).
  std::deque<QStringList> file_answers;
  std::deque<QString> folder_answers;
  std::deque<QString> text_answers;

  // Runs while a message box would be open, before it is closed.
  std::function<void(const QString&)> while_message_open;

  // What was shown, box by box.
  std::vector<ShownMessage> messages;
  std::vector<QString> questions;
  std::vector<FileDialogRequest> file_requests;
  std::vector<ShownFolderChooser> folder_choosers;
  std::vector<ShownInputBox> input_boxes;
  std::vector<QUrl> opened;
  // Every box in the order shown: "message:<text>", "question:<text>",
  // "files:<title>", "folder:<prompt>", "input:<prompt>", "open:<url>".
  QStringList log;

  void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) override;
  bool AskYesNo(QWidget* parent, const QString& text) override;
  std::optional<QStringList> ChooseFiles(QWidget* parent,
                                         const FileDialogRequest& request) override;
  QString ChooseFolder(QWidget* parent, const QString& prompt) override;
  QString AskText(QWidget* parent, const QString& prompt, const QString& default_answer) override;
  void OpenUrl(const QUrl& url) override;
};

}  // namespace kelvaro::ui::testing
