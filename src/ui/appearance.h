// What every window of the program shares: its name and version, the title
// of its message and input boxes, its font and its icon.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

namespace kelvaro::ui {

// "Kelvaro": the display name, and the title of every message and input box.
QString ApplicationTitle();
// "3.73".
QString VersionText();
// "Kelvaro - 3.73": the main window's title and the about box's name line.
QString TitleWithVersion();
// The address of the support page the about box links to.
QString SupportPage();

// The font the fixed layouts were measured for: 9 points, so that a Chinese
// character is 12 pixels wide at 96 dpi. The twip layouts scale with the
// logical DPI and so does a point size, so the captions fit on any screen.
QFont ProgramFont();

// A page with lines of text, drawn rather than loaded.
QIcon ProgramIcon();

}  // namespace kelvaro::ui
