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

    // The resource index of the face (-1 when it cannot be embedded), and the character code
    // that draws the glyph: the embedded subset numbers the glyphs a document uses from 1 in
    // the order it first uses them (0 is the face's missing-glyph glyph).
    int fontFor(const QRawFont& font);
    quint16 codeFor(int font, quint32 glyph);
    const PdfFontProgram& font(int index) const {
        return *fonts_[static_cast<size_t>(index)].program;
    }
    // The resource index of the picture; drawn smooth when interpolate is set.
    int imageFor(const QImage& image, bool interpolate);

    QByteArray toPdf(const QDateTime& created) const;
    // The same written over out, whose capacity is kept: a ticket's file fits the last one's.
    void toPdf(const QDateTime& created, QByteArray& out) const;

    // Numbers as content streams take them: at most three decimals, no exponent.
    static void appendNumber(QByteArray& out, double value);
    // The same written at `at`, which has room for kNumberSize characters; returns the end.
    static constexpr int kNumberSize = 26;
    static char* writeNumber(char* at, double value);

private:
    struct EmbeddedFont {
        std::shared_ptr<const PdfFontProgram> program;
        std::vector<quint16> glyphs; // by code
        std::vector<quint16> codes;  // by glyph, 0 for one not used (or glyph 0)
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
