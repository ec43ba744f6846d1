#pragma once

#include "report/PdfFontProgram.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

namespace kestrel::report {

// The pages, faces and pictures of one PDF as its paint engine fills them, and the file they
// make: fonts embedded as subsets of the glyphs used, with a map back to the characters so
// that the text can be read, searched and copied; streams compressed.
class PdfDocument final {
public:
    explicit PdfDocument(const QSizeF& pagePoints);

    QSizeF pagePoints() const { return pagePoints_; }
    void setTitle(const QString& title) { title_ = title; }
    void setCreator(const QString& creator) { creator_ = creator; }

    // The content stream of the page being drawn.
    QByteArray& content() { return pages_.back(); }
    void newPage() { pages_.emplace_back(); }

    // The resource index of the face (-1 when it cannot be embedded), and the glyphs used.
    int fontFor(const QRawFont& font);
    void useGlyphs(int font, const QList<quint32>& glyphs);
    const PdfFontProgram& font(int index) const {
        return *fonts_[static_cast<size_t>(index)].program;
    }
    // The resource index of the picture; drawn smooth when interpolate is set.
    int imageFor(const QImage& image, bool interpolate);

    QByteArray toPdf(const QDateTime& created) const;

    // Numbers as content streams take them: at most three decimals, no exponent.
    static void appendNumber(QByteArray& out, double value);

private:
    struct EmbeddedFont {
        std::shared_ptr<const PdfFontProgram> program;
        std::vector<quint16> glyphs;
    };
    struct EmbeddedImage {
        QByteArray pixels; // compressed
        QByteArray alpha;  // compressed, empty when opaque
        int width = 0;
        int height = 0;
        bool grey = false;
        bool interpolate = false;
    };

    QSizeF pagePoints_;
    QString title_;
    QString creator_;
    std::vector<QByteArray> pages_;
    std::vector<EmbeddedFont> fonts_;
    QHash<QRawFont, int> fontIndex_;
    QHash<const PdfFontProgram*, int> programIndex_;
    std::vector<EmbeddedImage> images_;
    QHash<QString, int> imageIndex_;
};

} // namespace kestrel::report
