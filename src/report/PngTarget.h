#pragma once

#include "report/PrintTarget.h"

#include <QImage>
#include <QList>
#include <QPainter>

namespace kestrel::report {

// White grey-level images (receipt printers print no colour) of the page size at the given
// resolution, saved as 16-level grey PNG. The first page goes to the path,
// page n (n >= 2) to "<base>-n.png"; an empty path keeps the pages in memory only.
class PngTarget final : public PrintTarget {
public:
    explicit PngTarget(QString path, int dpi = 203);
    ~PngTarget() override;

    bool begin(const QSizeF& pageMm, const QString& title, int quality) override;
    QPainter& painter() override { return painter_; }
    double dotsPerMm() const override { return dpi_ / 25.4; }
    bool newPage() override;
    bool end() override;
    QString errorString() const override { return error_; }

    const QList<QImage>& pages() const { return pages_; }
    QString pagePath(int index) const;

private:
    bool startPage();
    bool finishPage();

    QString path_;
    int dpi_;
    QSize pixels_;
    QList<QImage> pages_;
    QPainter painter_;
    QString error_;
};

} // namespace kestrel::report
