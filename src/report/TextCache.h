#pragma once

#include "report/FontResolver.h"

#include <QHash>
#include <QString>

#include <memory>

namespace kestrel::report {

class TextBlock;

// Shaped texts keyed by text, font and wrap width, so a row measured in the report's
// events is not shaped again when it is placed and drawn, nor in the next pass.
class TextCache final {
public:
    std::shared_ptr<const TextBlock> get(const QString& text, const Font& font,
                                         const Font& fallback, double wrapWidthPx,
                                         bool rightToLeft);
    void clear() { blocks_.clear(); }
    FontResolver& fonts() { return fonts_; }

private:
    FontResolver fonts_;
    QHash<QString, std::shared_ptr<const TextBlock>> blocks_;
};

} // namespace kestrel::report
