#pragma once

#include <QColor>

namespace kestrel::report {

// The four frame sides of a report, band or control.
struct Frame final {
    bool top = false;
    bool bottom = false;
    bool left = false;
    bool right = false;
    QColor color = Qt::black;
    double widthPx = 1; // pen width in 96-dpi pixels

    bool any() const { return top || bottom || left || right; }
    void setAll(bool on) { top = bottom = left = right = on; }
    friend bool operator==(const Frame&, const Frame&) = default;
};

} // namespace kestrel::report
