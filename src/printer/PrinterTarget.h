#pragma once

#include "report/PrintTarget.h"

#include <QPainter>

class QPrinter;

namespace kestrel::print {

// A printer the caller chose and configured. The engine sets the page size (full page, no
// printer margins), the job title and the resolution (the print quality, when above 0).
class PrinterTarget final : public report::PrintTarget {
public:
    explicit PrinterTarget(QPrinter& printer) : printer_(printer) {}
    ~PrinterTarget() override;

    bool begin(const QSizeF& pageMm, const QString& title, int quality) override;
    QPainter& painter() override { return painter_; }
    double dotsPerMm() const override;
    bool newPage() override;
    bool end() override;
    QString errorString() const override { return error_; }

private:
    QPrinter& printer_;
    QPainter painter_;
    QString error_;
};

} // namespace kestrel::print
