#pragma once

#include <QColor>
#include <QFlags>
#include <QString>

namespace kestrel::report {

enum class FontStyleFlag { Regular = 0, Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
Q_DECLARE_FLAGS(FontStyle, FontStyleFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(FontStyle)

// A control's font as the report form names it. An empty name or a size of 0 means the
// report's default face or size.
struct Font final {
    QString name;
    double size = 0; // points
    FontStyle style = FontStyleFlag::Regular;
    QColor color = Qt::black;

    bool bold() const { return style.testFlag(FontStyleFlag::Bold); }
    friend bool operator==(const Font&, const Font&) = default;
};

} // namespace kestrel::report
