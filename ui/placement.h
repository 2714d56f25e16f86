#pragma once

// Where a side window of the main window goes: beside it, never over it.

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace quillora::ui {

// The geometry (of its content) for a window of size `wanted`, at least
// `minimum`, beside the main window whose frame is `main`, on the screen's
// `area`, so that it covers no part of the main window: right of it where the
// screen has room, else left of it, else below, else above; where none has
// room for the minimum, the largest of them. `frame` is what the window
// manager adds around a window's content (title bar, borders). The window
// takes the room it is given, up to `wanted`, and lines up with the main
// window's top (beside it) or left edge (below or above it).
QRect placeBeside(QSize wanted, QSize minimum, QRect main, QMargins frame, QRect area);

// Moves and sizes the top-level `side` so, on the screen of `main`.
void placeBeside(QWidget& side, const QWidget& main);

} // namespace quillora::ui
