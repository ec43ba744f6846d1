#pragma once

#include <QSizeF>
#include <QString>

class QPainter;

namespace kestrel::report {

// Where a print pass draws. The engine calls begin, then newPage before every page after the
// first, then end; each returns false with errorString() on failure.
class PrintTarget {
public:
    virtual ~PrintTarget() = default;

    virtual bool begin(const QSizeF& pageMm, const QString& title, int quality) = 0;
    virtual QPainter& painter() = 0;
    virtual double dotsPerMm() const = 0;
    virtual bool newPage() = 0;
    virtual bool end() = 0;
    virtual QString errorString() const = 0;
    // Paper without a length of its own (a receipt roll): a sheet's pages end below their
    // content, their page footers right after it.
    virtual bool endlessPaper() const { return false; }
};

} // namespace kestrel::report
