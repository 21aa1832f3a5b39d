// FrmAbout: the about box, with the program's name and version and a link to
// the support page. It exists only while it is shown.
#pragma once

#include <QDialog>

namespace kelvaro::ui {

class DialogProvider;

class FrmAbout : public QDialog {
  Q_OBJECT

 public:
  FrmAbout(DialogProvider* dialogs, QWidget* owner);

 private:
  void OnLblPageClicked();

  DialogProvider* dialogs_;
};

}  // namespace kelvaro::ui
