// Where a side window goes: beside the main window where the screen has room,
// else below it, never over it, on the screens reviewers use.

#include "ui/placement.h"

#include <gtest/gtest.h>

using quillora::ui::placeBeside;

void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

struct Case {
    const char* name;
    QRect area;     // the screen's available area
    QRect main;     // the main window's frame
    QMargins frame; // what the window manager adds around a window
    QSize wanted;
    QSize minimum;
    QRect expected; // the side window's content
};

// The main window as designed: 681×550 at (332, 126), with a title bar of 30
// and borders of 1 where a window manager draws them.
const QRect designed(332, 126, 681, 550);
const QRect designedFramed(331, 96, 683, 581);
const QMargins managed(1, 30, 1, 1);

const Case cases[] = {
    {"room on the right",
     QRect(0, 0, 1920, 1080),
     designed,
     {},
     {640, 760},
     {300, 200},
     QRect(1013, 126, 640, 760)},
    {"1280×720: only the left has room",
     QRect(0, 0, 1280, 720),
     designed,
     {},
     {640, 760},
     {300, 200},
     QRect(0, 0, 332, 720)},
    {"1280×720 with a title bar",
     QRect(0, 0, 1280, 690),
     designedFramed,
     managed,
     {640, 760},
     {300, 200},
     QRect(1, 30, 329, 659)},
    {"the left too narrow: below",
     QRect(0, 0, 1100, 1000),
     designed,
     {},
     {640, 760},
     {400, 200},
     QRect(332, 676, 640, 324)},
    {"below pushed left to fit",
     QRect(0, 0, 1100, 1000),
     QRect(350, 100, 730, 500),
     {},
     {900, 300},
     {400, 200},
     QRect(200, 600, 900, 300)},
    {"only above",
     QRect(0, 0, 1000, 900),
     QRect(50, 500, 900, 390),
     {},
     {640, 760},
     {300, 200},
     QRect(50, 0, 640, 500)},
    // No side has room for the minimum: the largest, smaller than wanted.
    {"no room anywhere",
     QRect(0, 0, 800, 600),
     QRect(100, 50, 650, 520),
     {},
     {640, 760},
     {300, 200},
     QRect(0, 0, 100, 600)},
    {"a second screen to the left",
     QRect(-1280, 0, 1280, 1024),
     QRect(-1000, 100, 681, 550),
     {},
     {640, 760},
     {300, 200},
     QRect(-319, 100, 319, 760)},
};

TEST(Placement, BesideNeverOver) {
    for (const Case& c : cases) {
        const QRect got = placeBeside(c.wanted, c.minimum, c.main, c.frame, c.area);
        EXPECT_EQ(got, c.expected) << c.name;
        const QRect outer = got.marginsAdded(c.frame);
        EXPECT_FALSE(outer.intersects(c.main)) << c.name;
        EXPECT_TRUE(c.area.contains(outer)) << c.name;
    }
}

} // namespace
