/*
 * Works out where a second window goes next to the main one and puts it there. The QRect overload
 * is pure arithmetic: it forms four rooms round the main frame from the screen area, picks one,
 * cuts the wanted size to it and returns the geometry of the content. The QWidget overload
 * measures the live windows, calls it and applies the result, converting between content and frame
 * coordinates.
 */
#include "ui/placement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>

namespace quillora::ui {

QRect placeBeside(QSize wanted, QSize minimum, QRect main, QMargins frame, QRect area) {
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    enum class Side { Right, Left, Below, Above };
    struct Room {
        Side side;
        QRect rect; // of the frame
    };
    // QRect's right() and bottom() name the last pixel inside, hence the +1 and -1. With main at x
    // 100 and 1000 wide, right() is 1099 and the right room starts at 1100. A main window that
    // reaches the screen's edge gives an empty or inverted room, whose content size is held at 0.
    const std::array<Room, 4> rooms{{
        {Side::Right, QRect(QPoint(main.right() + 1, area.top()), area.bottomRight())},
        {Side::Left, QRect(area.topLeft(), QPoint(main.left() - 1, area.bottom()))},
        {Side::Below, QRect(QPoint(area.left(), main.bottom() + 1), area.bottomRight())},
        {Side::Above, QRect(area.topLeft(), QPoint(area.right(), main.top() - 1))},
    }};
    auto content = [&](const Room& r) {
        return QSize(std::max(r.rect.width() - frameWidth, 0),
                     std::max(r.rect.height() - frameHeight, 0));
    };
    auto fits = [&](const Room& r) {
        const QSize c = content(r);
        return c.width() >= minimum.width() && c.height() >= minimum.height();
    };
    auto areaOf = [&](const Room& r) {
        const QSize c = content(r);
        return static_cast<long long>(c.width()) * c.height();
    };
    const auto fitting = std::find_if(rooms.begin(), rooms.end(), fits);
    const Room& room =
        fitting != rooms.end()
            ? *fitting
            : *std::max_element(rooms.begin(), rooms.end(), [&](const Room& a, const Room& b) {
                  return areaOf(a) < areaOf(b);
              });
    const QSize size = wanted.boundedTo(content(room));
    const QSize outer(size.width() + frameWidth, size.height() + frameHeight);
    // The frame's top left: against the main window, lined up with it, inside the room.
    auto within = [](int wantedAt, int low, int high) {
        // When the frame alone is larger than the room, high falls below low and low wins, keeping
        // the top or left edge inside.
        return std::max(low, std::min(wantedAt, high));
    };
    const QRect& r = room.rect;
    QPoint at;
    switch (room.side) {
    case Side::Right:
        at = {r.left(), within(main.top(), r.top(), r.bottom() + 1 - outer.height())};
        break;
    case Side::Left:
        at = {r.right() + 1 - outer.width(),
              within(main.top(), r.top(), r.bottom() + 1 - outer.height())};
        break;
    case Side::Below:
        at = {within(main.left(), r.left(), r.right() + 1 - outer.width()), r.top()};
        break;
    case Side::Above:
        at = {within(main.left(), r.left(), r.right() + 1 - outer.width()),
              r.bottom() + 1 - outer.height()};
        break;
    }
    return {at + QPoint(frame.left(), frame.top()), size};
}

void placeBeside(QWidget& side, const QWidget& main) {
    const QScreen* screen = main.screen();
    if (!screen)
        return;
    const QRect outer = main.frameGeometry();
    const QRect inner = main.geometry();
    // The main window's frame stands for the side window's too.
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QRect place =
        placeBeside(side.size(), side.minimumSizeHint().expandedTo(side.minimumSize()), outer,
                    frame, screen->availableGeometry());
    side.resize(place.size());
    // move() places the frame of a top-level window, while place holds the content, so the margins
    // come off again.
    side.move(place.topLeft() - QPoint(frame.left(), frame.top()));
}

} // namespace quillora::ui
