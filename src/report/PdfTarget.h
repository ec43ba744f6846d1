#pragma once

#include "report/PrintTarget.h"

#include <QPainter>

#include <memory>

class QPdfWriter;

namespace kestrel::report {

// A PDF file whose pages are the report's page size; the job title is the document title.
class PdfTarget final : public PrintTarget {
public:
    explicit PdfTarget(QString path, int resolution = 1200);
    ~PdfTarget() override;

    bool begin(const QSizeF& pageMm, const QString& title, int quality) override;
    QPainter& painter() override { return painter_; }
    double dotsPerMm() const override;
    bool newPage() override;
    bool end() override;
    QString errorString() const override { return error_; }

private:
    QString path_;
    int resolution_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
    QString error_;
};

} // namespace kestrel::report
