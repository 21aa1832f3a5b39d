#include "ui/qt_chinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kelvaro::ui {

QString QtChineseCatalogue() { return QStringLiteral("qtbase_zh_CN"); }

bool InstallQtChinese() {
  // Dates and sizes in the file dialog read as Chinese too.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QtChineseCatalogue(), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace kelvaro::ui
