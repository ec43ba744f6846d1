#pragma once

#include "report/Control.h"

#include <QStringList>

namespace kestrel::report {

// A multi-line text. Word wrap is on by default. In the font "velor barcode 128" it draws the
// Code 128 bars its text encodes instead of letters.
class Memo final : public Control {
public:
    Memo(QString name, Band* band);

    const QStringList& lines() const { return lines_; }
    void setLines(const QStringList& lines);
    void setText(const QString& singleLine) { setLines(QStringList{singleLine}); }
    void clear() { setLines({}); }

    // Line count (after wrapping) times the line height, in 96-dpi pixels.
    double expandedHeightPx() const { return textHeightPx(); }

    QString displayText() const override { return lines_.join(QLatin1Char('\n')); }
    std::unique_ptr<Control> clone() const override { return std::make_unique<Memo>(*this); }

private:
    QStringList lines_;
};

} // namespace kestrel::report
