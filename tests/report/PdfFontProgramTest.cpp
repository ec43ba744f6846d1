/*
 * Cuts subsets out of real TrueType faces and checks them twice: first as raw bytes, walking the
 * table directory, the checksums and the glyph offsets, then as a face that Qt loads and draws.
 * The tests turn a text into glyph numbers, put glyph 0 in front and hand the list to one shared
 * comparison. There a glyph's place in the list is its number in the subset, so the order of the
 * list matters. The faces are read from fixed paths and must be installed.
 */
#include "report/PdfFontProgram.h"

#include <QPainterPath>
#include <QRawFont>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace kestrel::report {
namespace {

// A read that would run past the end gives 0, so a truncated face fails an expectation instead of
// reading outside the buffer.
quint16 u16(const QByteArray& data, qsizetype at) {
    return at + 2 <= data.size() ? qFromBigEndian<quint16>(data.constData() + at) : 0;
}

quint32 u32(const QByteArray& data, qsizetype at) {
    return at + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + at) : 0;
}

// Adds the range up as big-endian 32-bit words modulo 2^32, as sfnt checksums are defined. A tail
// shorter than four bytes is padded with zeros: the bytes 00 00 00 01 02 give 1 + 0x02000000 =
// 0x02000001.
quint32 sum(const QByteArray& data, qsizetype from, qsizetype length) {
    quint32 total = 0;
    for (qsizetype at = from; at < from + length; at += 4) {
        char word[4] = {0, 0, 0, 0};
        for (qsizetype k = 0; k < 4 && at + k < from + length; ++k)
            word[k] = data[at + k];
        total += qFromBigEndian<quint32>(word);
    }
    return total;
}

struct Entry {
    qsizetype offset = 0;
    qsizetype length = 0;
};

// The table directory, each table's checksum checked against it.
std::map<QByteArray, Entry> tablesOf(const QByteArray& face) {
    std::map<QByteArray, Entry> tables;
    // The table count stands at byte 4. Records of 16 bytes follow the 12-byte header and hold
    // tag, checksum, offset and length, so record 1 starts at 28 and its checksum is at 32.
    for (int i = 0, n = u16(face, 4); i < n; ++i) {
        const qsizetype record = 12 + 16 * qsizetype(i);
        const QByteArray tag = face.mid(record, 4);
        const Entry entry{qsizetype(u32(face, record + 8)), qsizetype(u32(face, record + 12))};
        EXPECT_LE(entry.offset + entry.length, face.size()) << tag.constData();
        // The checksum of head is taken with its adjustment field at zero, and the adjustment is
        // filled in afterwards, so the final bytes do not sum to the stored value.
        if (tag != "head") {
            EXPECT_EQ(sum(face, entry.offset, entry.length), u32(face, record + 4))
                << tag.constData();
        }
        tables[tag] = entry;
    }
    return tables;
}

QRawFont faceFile(const char* path) {
    QRawFont font(QString::fromLatin1(path), 48);
    EXPECT_TRUE(font.isValid()) << path;
    return font;
}

QList<quint32> glyphsOf(const QRawFont& font, const QString& text) {
    QList<quint32> glyphs = font.glyphIndexesForString(text);
    // Glyph 0 stands for characters the face lacks; withMissingGlyph() puts it back once, at the
    // front.
    glyphs.removeAll(0);
    return glyphs;
}

// The subset read back by FreeType: every kept glyph has the outline and the advance it has
// in the whole face under its new number, and the tables agree on the number of glyphs.
void expectFaithfulSubset(const QRawFont& whole, const std::vector<quint16>& glyphs,
                          size_t atLeast) {
    const auto program = PdfFontProgram::of(whole);
    ASSERT_TRUE(program);
    const QByteArray face = program->subset(glyphs);
    ASSERT_EQ(face.size() % 4, 0);
    // The whole file sums to the magic number once head's adjustment is in.
    EXPECT_EQ(sum(face, 0, face.size()), 0xb1b0afbau);

    const auto tables = tablesOf(face);
    for (const char* tag : {"glyf", "head", "hhea", "hmtx", "loca", "maxp"})
        ASSERT_TRUE(tables.count(tag)) << tag;
    const Entry head = tables.at("head");
    // maxp keeps the glyph count at byte 4. It may exceed the length of the list, because the
    // parts of composites are added, but not the count of the whole face.
    const int count = u16(face, tables.at("maxp").offset + 4);
    EXPECT_GE(size_t(count), atLeast);
    EXPECT_LE(count, program->glyphCount());
    // The number of full metrics at byte 34 of hhea equals the glyph count, so each glyph has its
    // own four-byte entry and hmtx has no shortened tail.
    EXPECT_EQ(u16(face, tables.at("hhea").offset + 34), count);
    EXPECT_EQ(tables.at("hmtx").length, 4 * qsizetype(count));
    // The word at byte 50 of head is 1 for 32-bit offsets and 0 for 16-bit ones, which store half
    // the offset. Five glyphs need six entries, 24 or 12 bytes, the last one marking the end of
    // glyf.
    const bool longLoca = u16(face, head.offset + 50) == 1;
    const Entry loca = tables.at("loca");
    EXPECT_EQ(loca.length, (qsizetype(count) + 1) * (longLoca ? 4 : 2));
    auto start = [&](int g) -> qsizetype {
        return longLoca ? u32(face, loca.offset + 4 * g)
                        : 2 * qsizetype(u16(face, loca.offset + 2 * g));
    };
    // Equal neighbours are allowed: a glyph without an outline, such as a space, takes no bytes.
    for (int g = 0; g < count; ++g)
        ASSERT_LE(start(g), start(g + 1)) << "glyph " << g;
    EXPECT_EQ(start(count), tables.at("glyf").length);

    const QRawFont read = QRawFont(face, whole.pixelSize());
    ASSERT_TRUE(read.isValid());
    // Added parts have no place in the list, so they are checked through the composites that draw
    // them.
    for (size_t code = 0; code < glyphs.size(); ++code) {
        const quint32 old = glyphs[code];
        const auto mine = static_cast<quint32>(code);
        const QPainterPath expected = whole.pathForGlyph(old);
        const QPainterPath got = read.pathForGlyph(mine);
        // The loop below indexes both paths by the expected count, so the counts must agree first.
        ASSERT_EQ(got.elementCount(), expected.elementCount()) << "glyph " << old;
        for (int e = 0; e < expected.elementCount(); ++e) {
            const QPainterPath::Element a = expected.elementAt(e);
            const QPainterPath::Element b = got.elementAt(e);
            // qFuzzyCompare is relative and does not work against zero, so both sides are moved up
            // by 1.
            ASSERT_TRUE(a.type == b.type && qFuzzyCompare(a.x + 1, b.x + 1) &&
                        qFuzzyCompare(a.y + 1, b.y + 1))
                << "glyph " << old << " element " << e;
        }
        EXPECT_EQ(read.advancesForGlyphIndexes(QList<quint32>{mine}),
                  whole.advancesForGlyphIndexes(QList<quint32>{old}))
            << "glyph " << old;
    }
}

// Keeps the first use of each glyph, since the index becomes the new number. Glyphs 5, 9, 5 give
// 0, 5, 9, so old glyph 9 is compared with new glyph 2.
std::vector<quint16> withMissingGlyph(const QList<quint32>& glyphs) {
    std::vector<quint16> out{0};
    for (const quint32 g : glyphs)
        if (std::find(out.begin(), out.end(), g) == out.end())
            out.push_back(static_cast<quint16>(g));
    return out;
}

TEST(PdfFontSubset, PersianDigitsAndLatinKeepTheirOutlinesUnderNewNumbers) {
    const QRawFont titr = faceFile("/usr/share/fonts/truetype/farsiweb/titr.ttf");
    const QRawFont dejavu = faceFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // Persian letters and digits, Latin and punctuation, in the order a ticket first uses
    // them, not the face's.
    const QString text = QStringLiteral("صورتحساب ۱۲۳ جمع کل 125,000 Kestrel");
    expectFaithfulSubset(titr, withMissingGlyph(glyphsOf(titr, text)), 10);
    expectFaithfulSubset(dejavu, withMissingGlyph(glyphsOf(dejavu, text)), 10);
}

// Accented letters of this face are made of other glyphs: the parts come along, renumbered,
// and the composite's references follow them.
TEST(PdfFontSubset, CompositeGlyphsBringTheirPartsRenumbered) {
    const QRawFont dejavu = faceFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const std::vector<quint16> glyphs = withMissingGlyph(glyphsOf(dejavu, QStringLiteral("éÅǗ")));
    // Glyph 0 and one glyph per letter. If the face lacked a letter or shaped it from several
    // glyphs, the test would stop here.
    ASSERT_EQ(glyphs.size(), 4u);
    const auto program = PdfFontProgram::of(dejavu);
    ASSERT_TRUE(program);
    const QByteArray face = program->subset(glyphs);
    const auto tables = tablesOf(face);
    EXPECT_GT(u16(face, tables.at("maxp").offset + 4), 4) << "no parts came along";
    expectFaithfulSubset(dejavu, glyphs, 5);
}

// A face with only the missing glyph, one glyph, and every glyph of the face.
TEST(PdfFontSubset, EmptyOneGlyphAndWholeFaceSubsets) {
    const QRawFont dejavu = faceFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const auto program = PdfFontProgram::of(dejavu);
    ASSERT_TRUE(program);
    expectFaithfulSubset(dejavu, {0}, 1);
    expectFaithfulSubset(dejavu, withMissingGlyph(glyphsOf(dejavu, QStringLiteral("7"))), 2);
    // Falling order gives nearly every glyph a new number: a face of 10 glyphs gives 0, 9, 8 down
    // to 1, so old glyph 9 becomes 1. Tables copied unchanged would fail the comparison.
    std::vector<quint16> all;
    for (int g = program->glyphCount() - 1; g >= 1; --g)
        all.push_back(static_cast<quint16>(g));
    all.insert(all.begin(), 0);
    expectFaithfulSubset(dejavu, all, all.size());
}

} // namespace
} // namespace kestrel::report
