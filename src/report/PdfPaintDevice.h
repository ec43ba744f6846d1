#pragma once

#include "report/PdfDocument.h"
#include "report/PdfPaintEngine.h"

#include <QPaintDevice>
#include <QSizeF>

namespace kestrel::report {

// A paint device of PDF pages of one size, at the given resolution in dots per inch.
class PdfPaintDevice final : public QPaintDevice {
public:
    PdfPaintDevice(const QSizeF& pageMm, int resolution);
    ~PdfPaintDevice() override;

    QPaintEngine* paintEngine() const override;
    void newPage();
    PdfDocument& document() { return document_; }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSizeF pageMm_;
    int resolution_;
    PdfDocument document_;
    mutable PdfPaintEngine engine_;
};

} // namespace kestrel::report
