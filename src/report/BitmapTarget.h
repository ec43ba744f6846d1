#pragma once

#include "report/BitImage.h"
#include "report/PrintTarget.h"

#include <QImage>
#include <QList>
#include <QPainter>

namespace kestrel::report {

// Pages as a receipt printer prints them: 1 bit per dot, exactly `dots` wide at `dpi`. A page
// whose printable width (between the side margins set) is wider than the dots is scaled down to
// fit (scaled() tells), never cropped; a narrower one is centred. Drawn in grey first, then every
// dot darker than the threshold is black: text and rules come out crisp, without grey halos, and
// barcode modules, which the engine puts on whole dots, keep their widths.
class BitmapTarget final : public PrintTarget {
public:
    BitmapTarget(int dots, int dpi, int threshold = DefaultThreshold);
    ~BitmapTarget() override;

    // Before begin(). The page's side margins are the roll's own edges, which the printer does
    // not reach: only the width between them is fitted to the dots.
    void setSideMargins(double leftMm, double rightMm);
    // A sheet on a roll: each page ends below its content (endlessPaper()), and then at its last
    // inked row and this much paper below it, instead of at the sheet's length.
    void setEndAtInk(double bottomMm);
    bool endlessPaper() const override { return endBelowInkMm_ >= 0; }

    // The factor a page of that printable width is drawn at on `dots` dots at `dpi`.
    static double scaleFor(int dots, int dpi, double widthMm);

    bool begin(const QSizeF& pageMm, const QString& title, int quality) override;
    QPainter& painter() override { return painter_; }
    double dotsPerMm() const override { return dotsPerMm_; }
    bool newPage() override;
    bool end() override;
    QString errorString() const override { return error_; }

    const QList<BitImage>& pages() const { return pages_; }
    // The factor the page was drawn at beside its own size at the printer's resolution; 1
    // when it fits.
    double scale() const { return scale_; }
    bool scaled() const { return scale_ < 1.0; }

    // Half way between white and black: the stroke of a glyph stays as wide as drawn.
    static constexpr int DefaultThreshold = 128;

private:
    bool startPage();
    void finishPage();

    int dots_;
    int dpi_;
    int threshold_;
    double dotsPerMm_ = 0;
    double scale_ = 1.0;
    int offset_ = 0;
    double leftMm_ = 0;
    double rightMm_ = 0;
    double endBelowInkMm_ = -1; // below 0: the page keeps its length
    QSize pixels_;
    QImage grey_;
    QList<BitImage> pages_;
    QPainter painter_;
    QString error_;
};

} // namespace kestrel::report
