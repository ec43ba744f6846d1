#pragma once

#include <QRegion>
#include <QWidget>

class QLabel;
class QTimer;

namespace kestrel {

enum class TBalloonType { blnInfo, blnError, blnWarning };

// Where the balloon lies relative to its target point; the arrow's tip is on the point.
enum class TBalloonPosition {
    blnArrowTopLeft,
    blnArrowTopRight,
    blnArrowBottomLeft,
    blnArrowBottomRight
};

// A short-lived balloon window pointing at a screen point. Never activated, always on top,
// no task-bar button; it deletes itself when its time is up or when it is clicked.
class TBalloon final : public QWidget {
    Q_OBJECT

public:
    static constexpr int ArrowSize = 20;

    // Callers pass no owner.
    explicit TBalloon(QWidget* AOwner = nullptr);

    // (blnLeft, blnTop) is the target point in screen pixels; blnDuration counts half seconds.
    void ShowBalloon(int blnLeft, int blnTop, const QString& blnTitle, const QString& blnText,
                     TBalloonType blnType, int blnDuration, TBalloonPosition blnPosition);

    TBalloonPosition Position() const { return position_; }

    // The arrow's tip in window coordinates.
    QPoint ArrowTip() const;

    // The window's shape: the rounded rectangle joined with the arrow.
    QRegion BalloonRegion() const { return region_; }

    QLabel* lblTitle = nullptr;
    QLabel* lblText = nullptr;
    QLabel* iconBitmap = nullptr;
    QTimer* tmrExit = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Release();

    TBalloonPosition position_ = TBalloonPosition::blnArrowTopLeft;
    QRegion region_;
    QRegion frame_;
};

} // namespace kestrel
