// Where the program's own windows open: beside the main window, on screen.
#pragma once

class QWidget;

// Puts window beside owner on the owner's screen, on the side with more room,
// level with the owner's top. Where that room is narrower than the window but
// at least minWidth wide, the window is narrowed to it; where it is narrower
// still, the window is pulled back onto the screen over the owner.
void PlaceBeside(QWidget* window, const QWidget* owner, int minWidth);
