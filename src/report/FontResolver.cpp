/*
 * Turns a report font into a QFont and supplies the ascent and descent of its lines. resolve()
 * fills gaps from the fallback, expands the face name through familiesFor() and binds the result
 * to the 96-dpi measureDevice(); lineMetrics() takes a finished QFont and reads its vertical
 * metrics from the face's own tables. Each keeps its results in a hash, so a repeated request is
 * only a lookup.
 */
#include "report/FontResolver.h"

#include <QFontMetricsF>
#include <QImage>
#include <QRawFont>
#include <QStringList>
#include <QtEndian>

namespace kestrel::report {

QStringList FontResolver::familiesFor(const QString& name) {
    static const QString titr = QStringLiteral("Titr");
    static const QStringList sans = {QStringLiteral("DejaVu Sans"),
                                     QStringLiteral("Noto Sans Arabic")};
    const QString key = name.trimmed().toLower();
    if (key == u"b titr" || key == u"titr")
        return QStringList{titr} + sans;
    if (key.isEmpty() || key == u"tahoma" || key == u"arial")
        return sans;
    // The name goes in with its own letter case; the lowercased key serves only for comparing.
    return QStringList{name.trimmed()} + sans;
}

const QPaintDevice* FontResolver::measureDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        // 96 dots per inch / 0.0254 metres per inch = 3779.5, rounded to 3780.
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}

const QString& FontResolver::barcodeFamily() {
    static const QString family = QStringLiteral("velor barcode 128");
    return family;
}

bool FontResolver::isBarcode(const QString& name) {
    return name.trimmed().compare(barcodeFamily(), Qt::CaseInsensitive) == 0;
}

QFont FontResolver::resolve(const Font& font, const Font& fallback) {
    const QString& name = font.name.trimmed().isEmpty() ? fallback.name : font.name;
    // With no size on either side, 9.75 points is used: 9.75 * 96 / 72 = 13 pixels.
    const double size = font.size > 0 ? font.size : (fallback.size > 0 ? fallback.size : 9.75);
    // Colour is left out of the key because a QFont carries none; fonts that differ only in colour
    // share an entry.
    const QString key = name + QLatin1Char('\x1f') + QString::number(size, 'g', 6) +
                        QLatin1Char('\x1f') + QString::number(font.style.toInt());
    if (auto it = cache_.constFind(key); it != cache_.constEnd())
        return *it;

    QFont q;
    q.setFamilies(familiesFor(name));
    q.setPointSizeF(size);
    q.setBold(font.style.testFlag(FontStyleFlag::Bold));
    q.setItalic(font.style.testFlag(FontStyleFlag::Italic));
    q.setUnderline(font.style.testFlag(FontStyleFlag::Underline));
    q.setStrikeOut(font.style.testFlag(FontStyleFlag::StrikeOut));
    // Measured at 96 dpi, drawn scaled: unhinted outlines keep both the same.
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setKerning(true);
    // Binding to the device makes the point size convert to pixels at 96 dpi, whatever the
    // screen's resolution.
    q = QFont(q, measureDevice());
    cache_.insert(key, q);
    return q;
}

FontResolver::LineMetrics FontResolver::lineMetrics(const QFont& font) {
    const QString key = font.key();
    if (auto it = metrics_.constFind(key); it != metrics_.constEnd())
        return *it;

    LineMetrics m;
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
    const QByteArray head = raw.isValid() ? raw.fontTable("head") : QByteArray();
    // The sizes cover the last two-byte reads below: 76 + 2 in OS/2 and 18 + 2 in head.
    if (os2.size() >= 78 && head.size() >= 20) {
        const auto* h = reinterpret_cast<const uchar*>(head.constData());
        const auto* o = reinterpret_cast<const uchar*>(os2.constData());
        const double unitsPerEm = qFromBigEndian<quint16>(h + 18);
        const double winAscent = qFromBigEndian<quint16>(o + 74);
        const double winDescent = qFromBigEndian<quint16>(o + 76);
        if (unitsPerEm > 0 && winAscent + winDescent > 0) {
            // Font units to pixels: at 13 pixels, an ascent of 1536 in a 2048-unit em gives 13 *
            // 1536 / 2048 = 9.75.
            m.ascent = raw.pixelSize() * winAscent / unitsPerEm;
            m.descent = raw.pixelSize() * winDescent / unitsPerEm;
        }
    }
    // Still zero when a table is absent, too short or holds zeros; Qt's own metrics step in.
    if (m.ascent + m.descent <= 0) {
        const QFontMetricsF fm(font, measureDevice());
        m.ascent = fm.ascent();
        m.descent = fm.descent();
    }
    metrics_.insert(key, m);
    return m;
}

} // namespace kestrel::report
