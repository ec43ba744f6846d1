/*
 * Paints each picture into a pixmap with QPainter. A kind number selects a palette and a sign, and
 * DrawSign scales that sign to its box, so Banner and Bitmap share it at different sizes. Button
 * glyphs, the application icon, the close glyph and the busy frames are drawn directly with their
 * own coordinates. No state is kept between calls, so the same arguments paint the same picture
 * again.
 */
#include "app/OperatorArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

namespace kestrel::art {

namespace {

struct Palette {
    QColor dark;
    QColor light;
};

// Kinds 0 to 2 have their own colours; 3 and every number above it get the green pair, so an
// unknown kind still has a palette.
Palette KindPalette(std::uint8_t Kind) {
    switch (Kind) {
    case 0:
        return {QColor(0xd9, 0x8c, 0x00), QColor(0xff, 0xf4, 0xd6)};
    case 1:
        return {QColor(0xc0, 0x1c, 0x1c), QColor(0xfd, 0xe3, 0xe3)};
    case 2:
        return {QColor(0x1f, 0x5f, 0xbf), QColor(0xe1, 0xec, 0xfb)};
    default:
        return {QColor(0x2e, 0x8b, 0x3e), QColor(0xe2, 0xf5, 0xe4)};
    }
}

// The sign of a kind inside a box of side s at (x, y): triangle with "!", circle with a
// cross, "i" or a tick.
void DrawSign(QPainter& p, std::uint8_t Kind, const QRectF& box) {
    const Palette pal = KindPalette(Kind);
    const qreal s = box.width();
    // The translation, pen, brush and render hint set below are undone by the restore at the end,
    // so the caller's painter comes back as it was.
    p.save();
    // From here the box starts at (0, 0) and coordinates are fractions of s, which lets one
    // drawing serve the 40 pixel banner sign and the 16 pixel bitmap.
    p.translate(box.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    // The outline never gets thinner than one pixel: a side of 40 gives about 1.67, while 16 would
    // give 0.67 and is raised to 1.
    p.setPen(QPen(pal.dark.darker(130), qMax<qreal>(1.0, s / 24)));
    p.setBrush(pal.dark);
    // The mark grows with the sign, 5 wide at side 40 and 2 at side 16.
    QPen mark(Qt::white, s / 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (Kind == 0) {
        QPainterPath tri;
        tri.moveTo(s / 2, s * 0.06);
        tri.lineTo(s * 0.97, s * 0.92);
        tri.lineTo(s * 0.03, s * 0.92);
        tri.closeSubpath();
        p.drawPath(tri);
        p.setPen(mark);
        p.drawLine(QPointF(s / 2, s * 0.36), QPointF(s / 2, s * 0.62));
        // With a round cap a single point comes out as a dot as wide as the pen, here the dot of
        // the exclamation mark.
        p.drawPoint(QPointF(s / 2, s * 0.78));
    } else {
        p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
        p.setPen(mark);
        if (Kind == 1) {
            p.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
            p.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
        } else if (Kind == 2) {
            p.drawPoint(QPointF(s / 2, s * 0.28));
            p.drawLine(QPointF(s / 2, s * 0.45), QPointF(s / 2, s * 0.74));
        } else {
            p.drawPolyline(QPolygonF({QPointF(s * 0.3, s * 0.52), QPointF(s * 0.45, s * 0.67),
                                      QPointF(s * 0.72, s * 0.36)}));
        }
    }
    p.restore();
}

// The comparison is exact and case-sensitive, so "error" falls through to information.
std::uint8_t KindOfName(const QString& Name) {
    if (Name == QLatin1String("ERROR"))
        return 1;
    if (Name == QLatin1String("WARNING"))
        return 0;
    return 2;
}

QPixmap Square(int side) {
    QPixmap pm(side, side);
    // A new pixmap has undefined contents; without the fill the area around the drawing would show
    // them.
    pm.fill(Qt::transparent);
    return pm;
}

} // namespace

// The gradient covers the whole pixmap, so no transparent fill is needed first. The sign spans x
// 308 to 348 and y 8 to 48, clear of the band that begins at y 56.
QPixmap Banner(std::uint8_t Kind) {
    const Palette pal = KindPalette(Kind);
    QPixmap pm(BannerWidth, BannerHeight);
    QPainter p(&pm);
    QLinearGradient bg(0, 0, BannerWidth, 0);
    bg.setColorAt(0.0, Qt::white);
    bg.setColorAt(1.0, pal.light);
    p.fillRect(pm.rect(), bg);
    // A band in the kind's colour along the bottom ties the banner to the dialog below it.
    p.fillRect(QRect(0, BannerHeight - 4, BannerWidth, 4), pal.dark);
    // Right to left: the sign sits at the right end.
    DrawSign(p, Kind, QRectF(BannerWidth - 52, 8, 40, 40));
    return pm;
}

QPixmap Bitmap(const QString& Name) {
    QPixmap pm = Square(16);
    QPainter p(&pm);
    DrawSign(p, KindOfName(Name), QRectF(0, 0, 16, 16));
    return pm;
}

QIcon ButtonGlyph(const QString& Name) {
    QPixmap pm = Square(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const auto pen = [](QColor c) { return QPen(c, 2.4, Qt::SolidLine, Qt::RoundCap); };
    // OK and YES share the tick. A name matching no branch gets the same barred grey circle as
    // CANCEL.
    if (Name == QLatin1String("OK") || Name == QLatin1String("YES")) {
        p.setPen(pen(QColor(0x2e, 0x8b, 0x3e)));
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    } else if (Name == QLatin1String("NO")) {
        p.setPen(pen(QColor(0xc0, 0x1c, 0x1c)));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    } else {
        p.setPen(pen(QColor(0x55, 0x55, 0x55)));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        p.drawLine(QPointF(4.8, 11.2), QPointF(11.2, 4.8));
    }
    return QIcon(pm);
}

QIcon AppIcon() {
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64}) {
        QPixmap pm = Square(side);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // All sizes are drawn on one 16 unit grid. Pen widths scale too: at side 48 the factor is
        // 3 and the 0.8 pen becomes 2.4 pixels.
        p.scale(side / 16.0, side / 16.0);
        // Paper fed in at the top, the printer body, the slip coming out.
        p.setPen(QPen(QColor(0x55, 0x55, 0x55), 0.8));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(0x3a, 0x6e, 0xa5));
        p.drawRoundedRect(QRectF(1.5, 6, 13, 6), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10, 7, 4.5));
        p.setPen(QPen(QColor(0x88, 0x88, 0x88), 0.6));
        p.drawLine(QPointF(5.8, 12), QPointF(10.2, 12));
        p.drawLine(QPointF(5.8, 13.3), QPointF(9, 13.3));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x7c, 0xfc, 0x00));
        p.drawEllipse(QPointF(12.5, 7.8), 0.8, 0.8);
        // The painter would otherwise still be active on the pixmap when the icon takes it.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon CloseGlyph() {
    QPixmap pm = Square(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xc0, 0x1c, 0x1c), 2, Qt::SolidLine, Qt::RoundCap));
    // A power sign: an open ring and a bar through its gap.
    p.drawArc(QRectF(3, 3.5, 10, 10), 120 * 16, 300 * 16);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
    // ring runs from 120 over 300 degrees to 60, leaving a gap of 60 degrees centred on the top
    // for this bar.
    p.drawLine(QPointF(8, 1.8), QPointF(8, 8));
    return QIcon(pm);
}

QPixmap LoadingFrame(int Index) {
    QPixmap pm = Square(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The second modulo brings negative indexes into range: -1 becomes 20, and 21 wraps to 0.
    const int frame = ((Index % LoadingFrameCount) + LoadingFrameCount) % LoadingFrameCount;
    // Twelve dots on a ring; the bright head turns one step per frame and drags a fading tail.
    constexpr int dots = 12;
    const qreal head = 360.0 * frame / LoadingFrameCount;
    for (int i = 0; i < dots; ++i) {
        const qreal angle = 360.0 * i / dots;
        // How far the dot trails the head, from 0 up to 360 degrees. Adding 720 keeps fmod's
        // argument positive: with the head at 0, the dot at 330 gives 390 and so 30 behind.
        qreal behind = std::fmod(head - angle + 720.0, 360.0);
        const qreal strength = qMax(0.0, 1.0 - behind / 270.0);
        QColor c(0x1f, 0x5f, 0xbf);
        // Dots 270 degrees or more behind keep an alpha of 0.18, so the ring stays visible. One 30
        // behind has strength 0.89 and alpha 0.91.
        c.setAlphaF(0.18 + 0.82 * strength);
        // Angle 0 moves to the top; as y grows downwards, larger angles run clockwise.
        const qreal rad = qDegreesToRadians(angle - 90.0);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(8 + 5.6 * std::cos(rad), 8 + 5.6 * std::sin(rad)), 1.5, 1.5);
    }
    return pm;
}

} // namespace kestrel::art
