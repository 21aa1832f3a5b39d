/*
 * Builds a fixed-size modal box entirely in the constructor. A click on the underlined address
 * passes SupportPage() to the DialogProvider and leaves the box open, while OK goes straight to
 * QDialog::accept.
 */
#include "ui/frm_about.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "ui/appearance.h"
#include "ui/clickable_label.h"
#include "ui/dialog_provider.h"
#include "ui/twips.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// Both sizes are in twips, like the PlaceTwips coordinates, so a control has to end inside them:
// the OK button reaches 2520 + 975 = 3495 across and 1680 + 375 = 2055 down.
constexpr int kWidth = 3570;
constexpr int kHeight = 2130;

}  // namespace

// `dialogs` is kept as a plain pointer and used on a later click, so it must outlive the box.
FrmAbout::FrmAbout(DialogProvider* dialogs, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs) {
  setObjectName(u"frmAbout"_s);
  setFont(ProgramFont());
  setWindowTitle(u"关于"_s);
  setModal(true);
  setFixedSize(TwipsToPixels(kWidth), TwipsToPixels(kHeight));

  auto* image = new QLabel(this);
  image->setObjectName(u"Image1"_s);
  image->setPixmap(ProgramIcon().pixmap(TwipsToPixels(480)));
  PlaceTwips(image, 120, 120, 480, 480);

  auto* name = new QLabel(TitleWithVersion(), this);
  name->setObjectName(u"Label1"_s);
  PlaceTwips(name, 720, 360, 2655, 255);
  GrowToContent(name);

  PlaceTwips(new QLabel(u"技术支持主页："_s, this), 180, 780);

  auto* page = new ClickableLabel(SupportPage(), this);
  page->setObjectName(u"lblPage"_s);
  QFont underlined = page->font();
  underlined.setUnderline(true);
  page->setFont(underlined);
  QPalette link = page->palette();
  // Taking the palette's own link colour keeps the address in step with the desktop theme.
  link.setColor(QPalette::WindowText, link.color(QPalette::Link));
  page->setPalette(link);
  page->setCursor(Qt::PointingHandCursor);
  // The address's line is lower than the text it holds.
  PlaceTwips(page, 540, 1080, 2520, 180);
  GrowToContent(page);

  auto* ok = new QPushButton(u"确定"_s, this);
  ok->setObjectName(u"Command1"_s);
  ok->setDefault(true);
  PlaceTwips(ok, 2520, 1680, 975, 375);

  connect(page, &ClickableLabel::clicked, this, &FrmAbout::OnLblPageClicked);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void FrmAbout::OnLblPageClicked() { dialogs_->OpenUrl(QUrl(SupportPage())); }

}  // namespace kelvaro::ui
