#pragma once

#include "report/FontResolver.h"
#include "report/GreyGlyphCache.h"

#include <QHash>
#include <QString>

#include <memory>

namespace kestrel::report {

class TextBlock;

// Smallest size a word is shrunk to so that it fits its line whole: digits about eight dots
// wide on a 203-dpi roll, near the printers' own small font. Layouts that shrink texts
// themselves stop there too.
inline constexpr double kMinFittedPoints = 5;

// Shaped texts keyed by text, font, fallback font and wrap width, so a row measured in the
// report's events is not shaped again when it is placed and drawn, nor in the next pass,
// nor in the next report of the same thread (captions and item names come back on every
// ticket).
class TextCache final {
public:
    // The cache the reports of the calling thread share; emptied when the application ends,
    // so that no font outlives the font database.
    static std::shared_ptr<TextCache> shared();

    std::shared_ptr<const TextBlock> get(const QString& text, const Font& font,
                                         const Font& fallback, double wrapWidthPx,
                                         bool rightToLeft);
    void clear();
    FontResolver& fonts() { return fonts_; }
    GreyGlyphCache& greyGlyphs() { return greyGlyphs_; }

    struct Key {
        QString text;
        QString fontName;
        QString fallbackName;
        double fontSize = 0;
        double fallbackSize = 0;
        qint64 wrapMilliPx = 0;
        int style = 0;
        bool rightToLeft = false;
        friend bool operator==(const Key&, const Key&) = default;
    };

private:
    FontResolver fonts_;
    GreyGlyphCache greyGlyphs_;
    QHash<Key, std::shared_ptr<const TextBlock>> blocks_;
};

size_t qHash(const TextCache::Key& key, size_t seed = 0) noexcept;

} // namespace kestrel::report
