#pragma once

#include <QByteArray>
#include <QHash>
#include <QRawFont>
#include <QString>

#include <memory>
#include <vector>

namespace kestrel::report {

// The tables of one TrueType face that a PDF embeds, read once per process: a ticket uses the
// same two or three faces every time, and reading them (and inverting the character map) cost
// more than the rest of the document.
class PdfFontProgram final {
public:
    // The face a glyph run was shaped in; null when it is not an outline TrueType face.
    static std::shared_ptr<const PdfFontProgram> of(const QRawFont& font);

    QString postScriptName() const { return postScriptName_; }
    int glyphCount() const { return glyphCount_; }
    int unitsPerEm() const { return unitsPerEm_; }
    // In thousandths of the em, as PDF font dictionaries want them.
    int advance(quint16 glyph) const;
    int ascent() const { return scaled(ascent_); }
    int descent() const { return scaled(descent_); }
    int capHeight() const { return scaled(capHeight_); }
    QList<int> boundingBox() const;
    bool italic() const { return italic_; }
    // The face is drawn bold itself; a bold text in a face that is not must be emboldened.
    bool bold() const { return bold_; }
    // The lowest character the face maps to the glyph, 0 when none does (shaped forms such as
    // ligatures reached only through the layout tables).
    char32_t unicodeOf(quint16 glyph) const;

    // A face of only these glyphs, numbered in the order given, then the components the
    // composite ones are made of, so that its tables are as long as the glyphs a document
    // draws rather than the whole face. The first must be glyph 0 (drawn for a missing
    // character), none twice. Written over out, whose capacity is kept.
    void subset(const std::vector<quint16>& glyphs, QByteArray& out) const;
    QByteArray subset(const std::vector<quint16>& glyphs) const;

private:
    bool load(const QRawFont& font);
    int scaled(int units) const { return unitsPerEm_ ? units * 1000 / unitsPerEm_ : 0; }

    QString postScriptName_;
    int glyphCount_ = 0;
    int unitsPerEm_ = 1000;
    int ascent_ = 0;
    int descent_ = 0;
    int capHeight_ = 0;
    int bbox_[4] = {0, 0, 0, 0};
    bool italic_ = false;
    bool bold_ = false;
    bool longLoca_ = false;
    int metricsCount_ = 0;
    QByteArray head_, hhea_, maxp_, hmtx_, loca_, glyf_, cvt_, fpgm_, prep_;
    std::vector<char32_t> unicode_; // by glyph
};

} // namespace kestrel::report
