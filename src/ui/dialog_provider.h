// DialogProvider: every modal box the program puts before the user (messages,
// the one Yes/No question, file and folder choosers, the input box) and its
// one door to the user's desktop (opening a web page or a report). Windows
// reach the user only through it, so a test answers every box from a script
// and no modal loop runs in a test.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "operations/host.h"

class QUrl;
class QWidget;

namespace kelvaro::ui {

struct FileDialogRequest {
  bool save = false;  // a save dialog; an open dialog otherwise
  QString title;
  // Descriptions and patterns alternating, separated by "|"
  // ("文本文件(*.txt)|*.txt|文件(*.*)|*.*"); the first pattern is preselected.
  QString filter;
  // The name the dialog starts with: a file, a folder or nothing.
  QString file_name;
  bool multi_select = false;  // open: several files may be chosen
  bool must_exist = false;    // open: only existing files may be chosen
};

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;

  // A message with one OK button and the title "Kelvaro"; returns when it is
  // closed.
  virtual void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) = 0;
  // A question with the question icon, the buttons Yes and No and the title
  // "Kelvaro"; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
  // The chosen files as full paths in the dialog's order (one file unless
  // `multi_select`); nothing when the dialog was cancelled.
  virtual std::optional<QStringList> ChooseFiles(QWidget* parent,
                                                 const FileDialogRequest& request) = 0;
  // The chosen folder; the empty text when the chooser was cancelled.
  virtual QString ChooseFolder(QWidget* parent, const QString& prompt) = 0;
  // An input box titled "Kelvaro" that starts with `default_answer`: the
  // answer, or the empty text when the box was cancelled.
  virtual QString AskText(QWidget* parent, const QString& prompt,
                          const QString& default_answer) = 0;
  // Opens a web address or a local file in the user's program for it. A
  // failure (no browser, no program for the type) is not reported.
  virtual void OpenUrl(const QUrl& url) = 0;
};

// The real boxes: QMessageBox, QFileDialog (Qt's own, not the desktop's),
// QInputDialog, QDesktopServices.
class QtDialogProvider : public DialogProvider {
 public:
  void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) override;
  bool AskYesNo(QWidget* parent, const QString& text) override;
  std::optional<QStringList> ChooseFiles(QWidget* parent,
                                         const FileDialogRequest& request) override;
  QString ChooseFolder(QWidget* parent, const QString& prompt) override;
  QString AskText(QWidget* parent, const QString& prompt, const QString& default_answer) override;
  void OpenUrl(const QUrl& url) override;
};

// A "|" filter as QFileDialog name filters, one per description: the
// description as shown, then its patterns in parentheses the way Qt reads
// them (";" becomes a space, "*.*" becomes "*" so that names without a dot
// match too): "文本文件(*.txt;*.csv)|*.txt;*.csv" gives
// "文本文件(*.txt;*.csv) (*.txt *.csv)". A description without a pattern is
// dropped.
QStringList QtNameFilters(const QString& filter);

// Text for a Qt label: CR LF, as message texts write line breaks, becomes
// LF, and every other control character is escaped (core/shown_text.h), so
// that a name in a message cannot forge a line or turn the text around.
QString DisplayText(const QString& text);

// The least width, in pixels, at which `box` shows its whole title in a
// window manager's title bar. Message and input boxes are at least this
// wide, however short their text.
int TitleRoom(const QWidget& box);

}  // namespace kelvaro::ui
