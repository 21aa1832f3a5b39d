// The windows are laid out in twips, 1440 an inch: 15 twips make a pixel at
// 96 dpi. These turn them into pixels at the screen's logical DPI.
#pragma once

class QWidget;

namespace kelvaro::ui {

// Pixels for `twips` at the primary screen's logical DPI.
int TwipsToPixels(int twips);

// Places `widget` in its parent at (left, top) with the given size, in twips.
void PlaceTwips(QWidget* widget, int left, int top, int width, int height);

// Places `widget` at (left, top), in twips, with the size its content needs:
// for labels and check boxes whose size the layout leaves to the text.
void PlaceTwips(QWidget* widget, int left, int top);

// Enlarges `widget`, where it stands, to the size its content needs when it
// is smaller: a box or label whose twip size is too small for the font.
void GrowToContent(QWidget* widget);

}  // namespace kelvaro::ui
