// The digits-only filter of the number boxes: of the characters typed into a
// box only "0" to "9" and Backspace reach it; every other typed character,
// control characters included (so Ctrl+V pastes nothing), is discarded.
// Keys that type no character (arrows, Home, Delete) pass, and so does text
// the program puts into the box.
#pragma once

class QKeyEvent;
class QWidget;

namespace kelvaro::ui {

// Filters what is typed into `box`, a line edit or an editable combo box.
// Input methods are switched off for it: a composed character is typed too.
void AcceptTypedDigitsOnly(QWidget* box);

// True when `key` types a character that the filter lets through.
bool IsAcceptedDigitKey(const QKeyEvent& key);

}  // namespace kelvaro::ui
