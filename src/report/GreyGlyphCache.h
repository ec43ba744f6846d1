#pragma once

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRawFont>

namespace kestrel::report {

// Glyphs as Qt's raster engine draws them, rendered once at a page's scale and a quarter-dot
// horizontal position and kept as coverage (0 nothing, 255 all ink), so that a page of text
// is blended by GreyTextPainter instead of going through the painter glyph by glyph.
class GreyGlyphCache final {
public:
    struct Glyph {
        QImage coverage; // Grayscale8, cut to its inked dots; null for a blank glyph
        QPoint offset;   // of its top left from the dot the pen stands on
        // The coverage's rows as the blending loop reads them, asked of the image once.
        const uchar* rows = nullptr;
        qsizetype stride = 0;
        QSize size;
    };

    const Glyph& get(const QRawFont& font, quint32 glyph, int quarter, double scale);
    void clear() { glyphs_.clear(); }

    struct Key {
        QRawFont font;
        quint32 glyph = 0;
        int quarter = 0;
        qint64 milliScale = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

private:
    QHash<Key, Glyph> glyphs_;
};

size_t qHash(const GreyGlyphCache::Key& key, size_t seed = 0) noexcept;

} // namespace kestrel::report
