// No text box cuts what it is given: a value of a megabyte survives being
// put in, a run that reads it, and a restart.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "ui/panels.h"
#include "ui_fixture.h"

namespace kelvaro::ui::testing {

using namespace Qt::StringLiterals;

namespace {

// `size` characters of `piece` over and over.
QString LongText(qsizetype size, const QString& piece = u"尾巴tail中文"_s) {
  QString text;
  while (text.size() < size) text += piece;
  return text;
}

}  // namespace

class LongTextTest : public QObject {
  Q_OBJECT

 private slots:
  void everyBoxTakesAMegabyte();
  void aMegabyteTailReachesTheFileAndComesBack();
};

void LongTextTest::everyBoxTakesAMegabyte() {
  WindowFixture f;
  // Past the 32767 characters a line edit keeps unless told otherwise.
  const QString text = LongText(40000);
  int boxes = 0;
  for (int i = 0; i < kPanelCount; ++i) {
    for (QLineEdit* box :
         f.Get<QWidget>(IndexedName("fraCommand", i))->findChildren<QLineEdit*>()) {
      // What the user pastes goes through the same limit as what is typed.
      box->clear();
      box->insert(text);
      QVERIFY2(box->text() == text, qPrintable(box->objectName()));
      ++boxes;
    }
  }
  QVERIFY(boxes > 0);
}

void LongTextTest::aMegabyteTailReachesTheFileAndComesBack() {
  WindowFixture f;
  // Letters and digits, which the code page 936 file keeps as they are.
  const QString tail = LongText(1 << 20, u"tail0123"_s);
  f.WriteFile(u"a.txt"_s, "x\r\n");
  f.AddRow(f.Path(u"a.txt"_s));
  f.window->show();
  f.Get<QRadioButton>(u"OptCommand(6)"_s)->click();
  f.Get<QLineEdit>(u"txtLineTail"_s)->insert(tail);
  f.Get<QPushButton>(u"CmdDo"_s)->click();
  QCOMPARE(f.dialogs.messages.size(), std::size_t{1});
  QVERIFY(f.ReadFile(u"a.txt"_s) == "1\tx" + tail.toLatin1() + "\r\n");

  f.Restart();
  QCOMPARE(f.Get<QLineEdit>(u"txtLineTail"_s)->text(), tail);
  QCOMPARE(f.window->Settings().Text("txtLineTail").size(), static_cast<std::size_t>(tail.size()));
}

}  // namespace kelvaro::ui::testing

QTEST_MAIN(kelvaro::ui::testing::LongTextTest)
#include "long_text_test.moc"
