// Qt's own texts in Simplified Chinese, like the program's: the labels of the
// file and folder dialogs, the buttons of message and input boxes, the text
// boxes' context menu. They follow the program, not the system's locale, so
// a user on an English desktop meets no English word either.
#pragma once

#include <QString>

namespace kelvaro::ui {

// The catalogue Qt's widgets translate through: "qtbase_zh_CN".
QString QtChineseCatalogue();

// Makes Chinese the default locale and installs Qt's zh_CN catalogue from the
// translations folder Qt reports (QLibraryInfo::TranslationsPath), for the
// life of the application; call once the application exists, before any
// widget. False when the catalogue is not there (the package
// qt6-translations-l10n ships it): Qt's texts then stay English.
bool InstallQtChinese();

}  // namespace kelvaro::ui
