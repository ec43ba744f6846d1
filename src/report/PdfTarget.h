#pragma once

#include "report/PrintTarget.h"

#include <QPainter>

#include <memory>

class QSaveFile;

namespace kestrel::report {

class PdfPaintDevice;

// A PDF file whose pages are the report's page size; the job title is the document title.
// The file appears whole or not at all.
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
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<PdfPaintDevice> device_;
    QPainter painter_;
    QString error_;
};

} // namespace kestrel::report
