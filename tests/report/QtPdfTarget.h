#pragma once

#include "report/PrintTarget.h"

#include <QPainter>
#include <QPdfWriter>

#include <memory>

namespace kestrel::report::test {

// Qt's own PDF writer behind the engine's target interface: the reference the engine's PDF
// files are compared with (same pages, same glyphs, read back by the same tools).
class QtPdfTarget final : public PrintTarget {
public:
    explicit QtPdfTarget(QString path) : path_(std::move(path)) {}
    ~QtPdfTarget() override;

    bool begin(const QSizeF& pageMm, const QString& title, int quality) override;
    QPainter& painter() override { return painter_; }
    double dotsPerMm() const override { return 1200 / 25.4; }
    bool newPage() override { return writer_->newPage(); }
    bool end() override { return painter_.end(); }
    QString errorString() const override { return QStringLiteral("cannot write ") + path_; }

private:
    QString path_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
};

} // namespace kestrel::report::test
