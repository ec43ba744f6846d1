/*
 * Puts up a small tool-tip window with a rounded body and a triangular arrow whose tip lies on a
 * given screen point. The constructor builds the labels and an idle timer; ShowBalloon fills and
 * measures the labels, derives the window's size from them and its place from the target point,
 * and turns the drawn shape into two regions. One region masks the window, the other is the
 * outline that paintEvent fills. A click or the timer ends in Release, which hides the window and
 * has it deleted. ShowBalloon shifts the title and icon from where they stand, so it counts on the
 * constructor's positions.
 */
#include "app/TBalloon.h"

#include "app/OperatorArt.h"

#include <QBitmap>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace kestrel {

namespace {

// A corner diameter: drawRoundedRect takes radii, so ShowBalloon halves it to 3.5.
constexpr int kCorner = 7;

const QRegularExpression& LineBreaks() {
    // The pair comes first in the alternation, so "a\r\nb" splits into two lines and not three.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return breaks;
}

// Size of a label that fits its text; an empty text still takes one line, as a blank would.
QSize TextSize(const QFont& font, const QString& text) {
    const QFontMetrics fm(font);
    const QStringList lines =
        text.isEmpty() ? QStringList{QStringLiteral(" ")} : text.split(LineBreaks());
    // The widest line sets the width and the number of lines the height: three lines in a font 13
    // pixels high take 39. Empty parts count too, so a trailing line break adds a line.
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, fm.horizontalAdvance(line));
    return {width, fm.height() * static_cast<int>(lines.size())};
}

QLabel* MakeLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    // With margin and indent at zero, a label sized by TextSize holds its text exactly.
    label->setMargin(0);
    label->setIndent(0);
    // Clicks on the parts reach the balloon, which goes away on any click.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The pixels along the inside of a region's outline, one pixel wide.
QRegion Outline(const QRegion& region) {
    // A pixel is inner when its left, right, upper and lower neighbours all belong to the region.
    // A 5 by 5 square keeps a 3 by 3 inside, which leaves 16 outline pixels.
    const QRegion inner = region & region.translated(1, 0) & region.translated(-1, 0) &
                          region.translated(0, 1) & region.translated(0, -1);
    return region - inner;
}

} // namespace

// A tool-tip window: placed exactly where asked, above everything, never given the focus,
// no task-bar button.
TBalloon::TBalloon(QWidget* AOwner)
    : QWidget(AOwner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("TBalloon"));
    setProperty("Tag", 99);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing the window frees it, as Release does, so a balloon has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The automatic background fill uses the Window role, so the tool-tip colour has to be copied
    // there.
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    setPalette(pal);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    lblTitle = MakeLabel(this, "lblTitle");
    QFont bold = font;
    bold.setBold(true);
    lblTitle->setFont(bold);
    // The icon spans x 10 to 26, which leaves 8 pixels before the title.
    lblTitle->move(34, 12);

    lblText = MakeLabel(this, "lblText");
    lblText->move(10, lblText->y());

    iconBitmap = MakeLabel(this, "iconBitmap");
    iconBitmap->setGeometry(10, 10, 16, 16);

    tmrExit = new QTimer(this);
    tmrExit->setObjectName(QStringLiteral("tmrExit"));
    tmrExit->setSingleShot(true);
    // The timer stays idle until ShowBalloon gives it a real interval and starts it.
    tmrExit->setInterval(0);
    connect(tmrExit, &QTimer::timeout, this, &TBalloon::Release);
}

void TBalloon::ShowBalloon(int blnLeft, int blnTop, const QString& blnTitle, const QString& blnText,
                           TBalloonType blnType, int blnDuration, TBalloonPosition blnPosition) {
    position_ = blnPosition;
    // In these two positions the arrow is on the window's upper edge, so the contents move down by
    // its height.
    const bool below = blnPosition == TBalloonPosition::blnArrowBottomLeft ||
                       blnPosition == TBalloonPosition::blnArrowBottomRight;

    lblTitle->setText(QString(blnTitle).replace(LineBreaks(), QStringLiteral("\n")));
    // Measuring the raw text is fine: TextSize splits at the same breaks that were just replaced.
    lblTitle->resize(TextSize(lblTitle->font(), blnTitle));
    if (below) {
        lblTitle->move(lblTitle->x(), lblTitle->y() + ArrowSize);
        iconBitmap->move(iconBitmap->x(), iconBitmap->y() + ArrowSize);
    }

    lblText->setText(QString(blnText).replace(LineBreaks(), QStringLiteral("\n")));
    // A title at y 12 and 13 high puts the text at y 33, or at 53 under an upward arrow.
    lblText->setGeometry(10, lblTitle->y() + lblTitle->height() + 8, 0, 0);
    lblText->resize(TextSize(lblText->font(), blnText));

    switch (blnType) {
    case TBalloonType::blnError:
        iconBitmap->setPixmap(art::Bitmap(QStringLiteral("ERROR")));
        break;
    case TBalloonType::blnWarning:
        iconBitmap->setPixmap(art::Bitmap(QStringLiteral("WARNING")));
        break;
    default:
        iconBitmap->setPixmap(art::Bitmap(QStringLiteral("INFO")));
        break;
    }

    // The arrow's 20 pixels are counted once: below the text here, or already in the text's y.
    // One-line texts 13 high give 33 + 13 + 10 + 20 = 76 or 53 + 13 + 10 = 76.
    const int H = lblText->y() + lblText->height() + 10 + (below ? 0 : ArrowSize);
    const int W = std::max(lblTitle->x() + lblTitle->width(), lblText->x() + lblText->width()) + 10;

    QRect body;
    QPolygon arrow;
    QPoint topLeft;
    switch (blnPosition) {
    case TBalloonPosition::blnArrowTopLeft:
        // The tip is at (W - 20, H) in the window. With W 200, H 76 and target (1000, 700) the
        // window goes to (820, 624), which puts the tip on the target.
        topLeft = {blnLeft - W + 20, blnTop - H};
        // QRect built from two points includes both, so right() is W and bottom() is H - 18. The
        // body reaches two pixels past the arrow's base at H - 20, which joins the two shapes.
        body = QRect(QPoint(0, 0), QPoint(W, H - 18));
        arrow << QPoint(W - 40, H - 20) << QPoint(W - 20, H) << QPoint(W - 20, H - 20);
        break;
    case TBalloonPosition::blnArrowTopRight:
        topLeft = {blnLeft - 20, blnTop - H};
        body = QRect(QPoint(0, 0), QPoint(W, H - 18));
        arrow << QPoint(20, H - 20) << QPoint(20, H) << QPoint(40, H - 20);
        break;
    case TBalloonPosition::blnArrowBottomLeft:
        // Here the tip is two pixels below the window's top, hence the 2 taken off.
        topLeft = {blnLeft - W + 20, blnTop - 2};
        body = QRect(QPoint(0, 22), QPoint(W, H));
        arrow << QPoint(W - 20, 2) << QPoint(W - 20, 22) << QPoint(W - 40, 22);
        break;
    case TBalloonPosition::blnArrowBottomRight:
        topLeft = {blnLeft - 20, blnTop - 2};
        body = QRect(QPoint(0, 22), QPoint(W, H));
        arrow << QPoint(20, 2) << QPoint(20, 22) << QPoint(40, 22);
        break;
    }

    // The shape is rasterised the way the window system fills regions: pixel centres inside
    // the outline, the right and bottom edges left out.
    QBitmap mask(W, H);
    mask.fill(Qt::color0);
    {
        // The block ends the painter before the bitmap is read into a region.
        QPainter p(&mask);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::color1);
        p.drawRoundedRect(
            QRectF(body.left(), body.top(), body.right() - body.left(), body.bottom() - body.top()),
            kCorner / 2.0, kCorner / 2.0);
        p.drawPolygon(arrow);
    }
    region_ = QRegion(mask);
    frame_ = Outline(region_);

    setGeometry(topLeft.x(), topLeft.y(), W, H);
    setMask(region_);
    show();
    // Zero or a negative duration leaves the balloon up until it is clicked; 3 gives 1500 ms.
    if (blnDuration > 0) {
        tmrExit->setInterval(blnDuration * 500);
        tmrExit->start();
    }
}

// Repeats the tip of the polygon drawn in ShowBalloon, so both must change together. It uses the
// current window size and therefore holds only once ShowBalloon has set it.
QPoint TBalloon::ArrowTip() const {
    const int W = width();
    const int H = height();
    switch (position_) {
    case TBalloonPosition::blnArrowTopLeft:
        return {W - 20, H};
    case TBalloonPosition::blnArrowTopRight:
        return {20, H};
    case TBalloonPosition::blnArrowBottomLeft:
        return {W - 20, 2};
    case TBalloonPosition::blnArrowBottomRight:
        return {20, 2};
    }
    return {};
}

void TBalloon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (const QRect& r : frame_)
        p.fillRect(r, Qt::black);
}

void TBalloon::mousePressEvent(QMouseEvent* event) {
    event->accept();
    Release();
}

void TBalloon::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();
}

void TBalloon::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        raise();
    } else if (event->type() == QEvent::WindowStateChange &&
               (windowState() & Qt::WindowMinimized)) {
        // Clearing only the minimized bit keeps the other window states.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    }
}

void TBalloon::Release() {
    // Stopped first, so that the timer cannot call this again before the deletion. The deletion is
    // deferred because the caller is the balloon's own mouse handler or timer.
    tmrExit->stop();
    hide();
    deleteLater();
}

} // namespace kestrel
