#include "report/FontResolver.h"

#include <QStringList>

namespace kestrel::report {

namespace {

QStringList familiesFor(const QString& name) {
    static const QString titr = QStringLiteral("Titr");
    static const QStringList sans = {QStringLiteral("DejaVu Sans"),
                                     QStringLiteral("Noto Sans Arabic")};
    const QString key = name.trimmed().toLower();
    if (key == u"b titr" || key == u"titr")
        return QStringList{titr} + sans;
    if (key.isEmpty() || key == u"tahoma" || key == u"arial")
        return sans;
    return QStringList{name.trimmed()} + sans;
}

} // namespace

const QString& FontResolver::barcodeFamily() {
    static const QString family = QStringLiteral("velor barcode 128");
    return family;
}

bool FontResolver::isBarcode(const QString& name) {
    return name.trimmed().compare(barcodeFamily(), Qt::CaseInsensitive) == 0;
}

QFont FontResolver::resolve(const Font& font, const Font& fallback) {
    const QString& name = font.name.trimmed().isEmpty() ? fallback.name : font.name;
    const double size = font.size > 0 ? font.size : (fallback.size > 0 ? fallback.size : 9.75);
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
    cache_.insert(key, q);
    return q;
}

} // namespace kestrel::report
