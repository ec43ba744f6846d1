#pragma once

#include "report/PrintTarget.h"

#include <QImage>
#include <QList>
#include <QPainter>

namespace kestrel::report::test {

// Pages painted by Qt's raster engine alone, in colour, at the given resolution: the reference
// the engine's grey PNG pages are compared with.
class QtRasterTarget final : public PrintTarget {
public:
    explicit QtRasterTarget(int dpi) : dpi_(dpi) {}
    ~QtRasterTarget() override;

    bool begin(const QSizeF& pageMm, const QString& title, int quality) override;
    QPainter& painter() override { return painter_; }
    double dotsPerMm() const override { return dpi_ / 25.4; }
    bool newPage() override;
    bool end() override;
    QString errorString() const override { return QStringLiteral("cannot paint"); }

    // The pages in grey, as Qt converts them.
    QList<QImage> greyPages() const;

private:
    int dpi_;
    QSize pixels_;
    QList<QImage> pages_;
    QPainter painter_;
};

} // namespace kestrel::report::test
