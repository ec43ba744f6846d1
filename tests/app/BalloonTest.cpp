/*
 * Checks the operator's balloon windows: where they lie, which way the arrow points, how long they
 * stay and what they look like. One group of tests goes through ShowBalloonMsg, which chooses
 * place, icon and duration from a point and a kind; the parameterised test calls ShowBalloon
 * directly with each arrow position. Balloons delete themselves, so tests hold them in guarded
 * pointers that turn null, and the fixture removes those still open.
 */
#include "app/Notifications.h"
#include "app/OperatorArt.h"
#include "app/TBalloon.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kestrel {
namespace {

const QString kText = QStringLiteral("چاپگر آشپزخانه نصب نشده است");

// Balloons delete themselves later; the test waits for the event loop to do it.
bool Released(const QPointer<TBalloon>& balloon, int waitMs = 10000) {
    // The wait runs the event loop, without which neither the exit timer nor a deferred deletion
    // would take effect.
    return QTest::qWaitFor([&] { return balloon.isNull(); }, waitMs);
}

class BalloonFixture : public ::testing::Test {
protected:
    // Removes balloons a test left open, so their timers and windows do not reach into the next
    // test. The loop runs over a returned list, so deleting a widget does not disturb it.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TBalloon*>(w))
                delete w;
    }
};

using ShowBalloonMsgTest = BalloonFixture;

TEST_F(ShowBalloonMsgTest, NearTheLeftEdgeItLiesAboveAndToTheRight) {
    QPointer<TBalloon> balloon = ShowBalloonMsg(100, 500, kText, 1);
    ASSERT_FALSE(balloon.isNull());
    EXPECT_EQ(balloon->Position(), TBalloonPosition::blnArrowTopRight);
    // The tip lies 8 right of and 30 below the given point, at (108, 530). The window starts 20 to
    // the left of the tip: 108 - 20 = 88.
    EXPECT_EQ(balloon->geometry().left(), 88);
    EXPECT_EQ(balloon->pos() + balloon->ArrowTip(), QPoint(108, 530));
    // The tip is at the bottom of the window.
    EXPECT_EQ(balloon->ArrowTip().y(), balloon->height());
    EXPECT_EQ(balloon->tmrExit->interval(), 2000);
    EXPECT_TRUE(balloon->tmrExit->isActive());
    EXPECT_TRUE(balloon->isVisible());
}

TEST_F(ShowBalloonMsgTest, FurtherRightItLiesAboveAndToTheLeft) {
    QPointer<TBalloon> balloon = ShowBalloonMsg(800, 500, kText, 0);
    ASSERT_FALSE(balloon.isNull());
    EXPECT_EQ(balloon->Position(), TBalloonPosition::blnArrowTopLeft);
    EXPECT_EQ(balloon->pos() + balloon->ArrowTip(), QPoint(808, 530));
    // Mirror image of the left-edge case: the tip is 808 and the window ends 20 to the right of
    // it, at 828.
    EXPECT_EQ(balloon->geometry().left() + balloon->width(), 808 + 20);
    EXPECT_EQ(balloon->tmrExit->interval(), 1000);
}

TEST_F(ShowBalloonMsgTest, KindsChooseIconAndDuration) {
    const struct {
        std::uint8_t kind;
        int interval;
        QString bitmap;
    } cases[] = {{0, 1000, QStringLiteral("INFO")},
                 {1, 2000, QStringLiteral("ERROR")},
                 {2, 1500, QStringLiteral("WARNING")},
                 {200, 1500, QStringLiteral("WARNING")}};
    // Kind 200 expects the same as kind 2, so an unknown kind is shown as a warning. The x of 149
    // still gets the balloon that extends to the right, where 800 does not.
    for (const auto& c : cases) {
        // A kind without a title leaves the title label empty, and the whole message goes into the
        // text label.
        QPointer<TBalloon> balloon = ShowBalloonMsg(149, 10, kText, c.kind);
        EXPECT_EQ(balloon->Position(), TBalloonPosition::blnArrowTopRight);
        EXPECT_EQ(balloon->tmrExit->interval(), c.interval) << int(c.kind);
        EXPECT_EQ(balloon->iconBitmap->pixmap().toImage(), art::Bitmap(c.bitmap).toImage());
        EXPECT_TRUE(balloon->lblTitle->text().isEmpty());
        EXPECT_EQ(balloon->lblText->text(), kText);
    }
}

TEST_F(ShowBalloonMsgTest, ACarriageReturnStartsANewLine) {
    QPointer<TBalloon> one = ShowBalloonMsg(300, 300, QStringLiteral("یک"), 1);
    QPointer<TBalloon> two = ShowBalloonMsg(300, 300, QStringLiteral("یک\rدو"), 1);
    EXPECT_EQ(two->lblText->text(), QStringLiteral("یک\nدو"));
    // Both balloons use the same short first line, so the extra line must account for the whole
    // difference: the label doubles, and the window grows by exactly one line's height.
    EXPECT_EQ(two->lblText->height(), 2 * one->lblText->height());
    EXPECT_EQ(two->height(), one->height() + one->lblText->height());
}

TEST_F(ShowBalloonMsgTest, GoesAwayByItselfWhenItsTimeIsUp) {
    QPointer<TBalloon> balloon = ShowBalloonMsg(100, 500, kText, 1);
    ASSERT_FALSE(balloon.isNull());
    EXPECT_TRUE(balloon->tmrExit->isSingleShot());
    // Kind 1 sets a timer of 2000 ms, well within the default wait of 10000 ms.
    EXPECT_TRUE(Released(balloon));
}

TEST_F(ShowBalloonMsgTest, GoesAwayOnAClickOnItOrOnItsParts) {
    QPointer<TBalloon> first = ShowBalloonMsg(300, 300, kText, 0);
    QPointer<TBalloon> second = ShowBalloonMsg(300, 300, kText, 0);
    QPointer<TBalloon> third = ShowBalloonMsg(300, 300, kText, 0);
    // Each balloon is on its own.
    EXPECT_NE(first.data(), second.data());

    // Hits the balloon itself, near the top edge and above the labels. The later clicks land on
    // child widgets, which must close the balloon as well.
    QTest::mouseClick(first.data(), Qt::LeftButton, {}, QPoint(first->width() / 2, 5));
    EXPECT_TRUE(Released(first, 1000));
    // Closing one balloon must leave the others open.
    EXPECT_FALSE(second.isNull());

    QTest::mouseClick(second->lblText, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(Released(second, 1000));
    QTest::mouseClick(third->iconBitmap, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(Released(third, 1000));
}

TEST_F(ShowBalloonMsgTest, NeverActivatedAlwaysOnTopNoTaskBarButton) {
    QWidget other;
    other.show();
    other.activateWindow();
    // Another window has to be active first; otherwise the checks below could not tell whether a
    // balloon took the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    QPointer<TBalloon> balloon = ShowBalloonMsg(300, 300, kText, 1);
    QTest::mouseClick(balloon->lblText, Qt::LeftButton, {}, QPoint(1, 1), -1);
    EXPECT_EQ(QApplication::activeWindow(), &other);

    // A fresh balloon is examined because the click above may already have set the first one on
    // its way to deletion.
    QPointer<TBalloon> shown = ShowBalloonMsg(300, 300, kText, 1);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);
    const Qt::WindowFlags flags = shown->windowFlags();
    // The window type shares bits with other types, so it is compared through the mask and not
    // tested as a single flag.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::ToolTip);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(shown->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(shown->parentWidget(), nullptr);
    EXPECT_EQ(shown->property("Tag").toInt(), 99);
}

struct PositionCase {
    const char* name;
    TBalloonPosition position;
    // Window offsets of the tip's neighbours: inside the arrow, outside beside it.
    bool below;
    // True when the window extends to the left of the tip, which then lies 20 from the right edge;
    // false puts it 20 from the left edge.
    bool pointsLeft;
};

// The fixture already derives from the test base class, so the parameter comes in through the
// interface; TestWithParam would bring in that base a second time.
class BalloonPositionTest : public BalloonFixture,
                            public ::testing::WithParamInterface<PositionCase> {};

TEST_P(BalloonPositionTest, ShapeAndPlaceFollowThePosition) {
    const PositionCase& c = GetParam();
    // Has no parent and is not deleted here; the fixture's TearDown finds it among the top-level
    // widgets.
    auto* balloon = new TBalloon(nullptr);
    const QPoint target(400, 300);
    balloon->ShowBalloon(target.x(), target.y(), QStringLiteral("عنوان"), kText,
                         TBalloonType::blnInfo, 3, c.position);
    const int W = balloon->width();
    const int H = balloon->height();

    // Labels: the title at 34 and the icon at 10, 20 lower when the balloon is below.
    const int shift = c.below ? 20 : 0;
    EXPECT_EQ(balloon->lblTitle->pos(), QPoint(34, 12 + shift));
    EXPECT_EQ(balloon->iconBitmap->pos(), QPoint(10, 10 + shift));
    // QRect's bottom is the last row inside, so adding 1 gives the first row below the title; the
    // gap of 8 starts there.
    EXPECT_EQ(balloon->lblText->pos(), QPoint(10, balloon->lblTitle->geometry().bottom() + 1 + 8));
    // A margin of 10 lies under the text, plus 20 for the arrow when it is at the bottom. With the
    // arrow on top, the labels' shift has already made that room.
    EXPECT_EQ(H, balloon->lblText->geometry().bottom() + 1 + 10 + (c.below ? 0 : 20));
    EXPECT_EQ(
        W, std::max(balloon->lblTitle->geometry().right(), balloon->lblText->geometry().right()) +
               1 + 10);

    EXPECT_EQ(balloon->pos() + balloon->ArrowTip(), target);
    // With a width of 200 and the target at 400, the left edge is 220 if the window extends to the
    // left, and 380 otherwise.
    EXPECT_EQ(balloon->geometry().left(), c.pointsLeft ? target.x() - W + 20 : target.x() - 20);
    // The tip lies 2 rows inside the top edge when the balloon is below the target, and at the
    // full height when it is above, so the offsets differ.
    EXPECT_EQ(balloon->geometry().top(), c.below ? target.y() - 2 : target.y() - H);
    EXPECT_EQ(balloon->tmrExit->interval(), 1500);

    const QRegion region = balloon->BalloonRegion();
    // The mask is what cuts the window to shape, so it must equal the region probed below.
    EXPECT_EQ(balloon->mask(), region);
    const int tipX = balloon->ArrowTip().x();
    // Inside the arrow just before its tip; beside it, outside.
    const QPoint nearTip = c.below ? QPoint(tipX, 3) : QPoint(tipX, H - 2);
    const QPoint inArrow = c.pointsLeft ? nearTip - QPoint(1, 0) : nearTip;
    EXPECT_TRUE(region.contains(inArrow));
    // Measured from the tip, the probes mirror each other: 10 right and 15 left when the window
    // extends to the left, 10 left and 15 right otherwise. Both must miss the arrow, which bounds
    // its width near the tip.
    const QPoint outside = c.pointsLeft ? inArrow + QPoint(11, 0) : inArrow - QPoint(10, 0);
    EXPECT_FALSE(region.contains(outside));
    const QPoint farSide = c.pointsLeft ? inArrow - QPoint(14, 0) : inArrow + QPoint(15, 0);
    EXPECT_FALSE(region.contains(farSide));
    // The body: its middle inside, its rounded corners cut off.
    const int bodyTop = c.below ? 22 : 0;
    // The body ends 18 rows above the bottom when the arrow is there, and starts at row 22 when
    // the arrow is on top.
    const int bodyBottom = c.below ? H : H - 18;
    EXPECT_TRUE(region.contains(QPoint(W / 2, (bodyTop + bodyBottom) / 2)));
    EXPECT_TRUE(region.contains(QPoint(W / 2, bodyTop)));
    EXPECT_FALSE(region.contains(QPoint(0, bodyTop)));
    EXPECT_FALSE(region.contains(QPoint(W - 1, bodyBottom - 1)));
    // The row just outside the body at mid-width must be empty, so the balloon has to be wide
    // enough for its middle to be clear of the arrow.
    EXPECT_FALSE(region.contains(QPoint(W / 2, c.below ? bodyTop - 1 : bodyBottom)));

    // A one-pixel black frame runs along the outline.
    const QImage image = balloon->grab().toImage();
    // Each edge is probed in pairs: the outline pixel is black and its inner neighbour is not,
    // which fixes the frame at one pixel. The left edge is probed at half height, away from the
    // rounded corners.
    EXPECT_EQ(QColor(image.pixel(W / 2, bodyTop)), QColor(Qt::black));
    EXPECT_NE(QColor(image.pixel(W / 2, bodyTop + 1)), QColor(Qt::black));
    const int middle = (bodyTop + bodyBottom) / 2;
    EXPECT_EQ(QColor(image.pixel(0, middle)), QColor(Qt::black));
    EXPECT_NE(QColor(image.pixel(1, middle)), QColor(Qt::black));
}

// The two flags follow from the position: the Bottom values put the balloon below its target, and
// the Left values make it extend to the left.
INSTANTIATE_TEST_SUITE_P(
    Positions, BalloonPositionTest,
    ::testing::Values(PositionCase{"TopLeft", TBalloonPosition::blnArrowTopLeft, false, true},
                      PositionCase{"TopRight", TBalloonPosition::blnArrowTopRight, false, false},
                      PositionCase{"BottomLeft", TBalloonPosition::blnArrowBottomLeft, true, true},
                      PositionCase{"BottomRight", TBalloonPosition::blnArrowBottomRight, true,
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrel
