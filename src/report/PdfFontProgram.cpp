/*
 * Reads the tables of a TrueType face through QRawFont and builds smaller font files with just the
 * glyphs asked for. of() finds a program in a cache shared by all threads or has load() fill a new
 * one; load() checks table sizes, then derives metrics, a name and a map from glyph to character.
 * The remaining methods read what load() kept, so they depend on its having succeeded, and of()
 * hands programs out as const. Numbers in these tables are big-endian, and the small helpers at
 * the top do the conversion both ways.
 */
#include "report/PdfFontProgram.h"

#include <QtEndian>

#include <algorithm>
#include <mutex>

namespace kestrel::report {

namespace {

// A read outside the table gives 0 instead of failing. load() relies on this for optional tables:
// a missing one is an empty array, and its fields all read as 0.
quint16 u16(QByteArrayView table, qsizetype at) {
    if (at < 0 || at + 2 > table.size())
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(table.constData()) + at;
    return static_cast<quint16>(p[0] << 8 | p[1]);
}

qint16 s16(QByteArrayView table, qsizetype at) {
    return static_cast<qint16>(u16(table, at));
}

quint32 u32(QByteArrayView table, qsizetype at) {
    if (at < 0 || at + 4 > table.size())
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(table.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

void put16(QByteArray& out, quint16 value) {
    const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

// Adds the table up as big-endian 32-bit words, wrapping on overflow, with a short tail filled up
// by zeros. Bytes 01 02 03 04 05 give 0x01020304 + 0x05000000 = 0x06020304.
quint32 checksum(QByteArrayView table) {
    quint32 sum = 0;
    const qsizetype whole = table.size() / 4 * 4;
    for (qsizetype at = 0; at < whole; at += 4)
        sum += qFromBigEndian<quint32>(table.constData() + at);
    if (whole < table.size()) {
        char last[4] = {0, 0, 0, 0};
        std::copy(table.constData() + whole, table.constData() + table.size(), last);
        sum += qFromBigEndian<quint32>(last);
    }
    return sum;
}

// Returns the first UTF-16 entry with this id, from platform 3 or 0. A platform 1 entry is only
// remembered on the way and used if no such entry turns up; with neither, the result is empty.
QString nameOf(const QByteArray& name, int id) {
    const int count = u16(name, 2);
    const int strings = u16(name, 4);
    QString latin;
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 6 + 12 * qsizetype(i);
        if (u16(name, record + 6) != id)
            continue;
        const int platform = u16(name, record);
        const qsizetype length = u16(name, record + 8);
        // Text offsets count from the start of the string area, not of the table.
        const qsizetype at = strings + qsizetype(u16(name, record + 10));
        // An entry whose text would run past the table is passed over, and a later one may still
        // serve.
        if (at + length > name.size())
            continue;
        if (platform == 3 || platform == 0) {
            QString text;
            for (qsizetype c = 0; c + 1 < length; c += 2)
                text.append(QChar(u16(name, at + c)));
            return text;
        }
        if (platform == 1 && latin.isEmpty())
            latin = QString::fromLatin1(name.constData() + at, length);
    }
    return latin;
}

// PostScript names are printable ASCII without delimiters.
QString cleanName(const QString& name) {
    QString out;
    for (const QChar c : name)
        if (c.unicode() > 32 && c.unicode() < 127 && !QStringLiteral("[](){}<>/%#").contains(c))
            out.append(c);
    return out;
}

} // namespace

// Returns one shared program for each distinct face, or null when it cannot be embedded. The lock
// is held during loading too, so two threads asking for the same new face load it once. Entries
// are never removed, so a program stays in memory until the process ends.
std::shared_ptr<const PdfFontProgram> PdfFontProgram::of(const QRawFont& font) {
    if (!font.isValid())
        return nullptr;
    const QByteArray head = font.fontTable("head");
    // The fixed fields of this table take 54 bytes; the key below and load() read within them.
    if (head.size() < 54)
        return nullptr;
    // The head table's checksum and dates tell two files of one family name apart.
    // The weight a raw font reports is the one asked for, not the face's: it is no key.
    const QString key = font.familyName() + QLatin1Char('|') + font.styleName() + QLatin1Char('|') +
                        QString::fromLatin1(head.mid(8, 4).toHex()) +
                        QString::fromLatin1(head.mid(20, 16).toHex());
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<const PdfFontProgram>> programs;
    const std::lock_guard lock(mutex);
    if (const auto found = programs.constFind(key); found != programs.cend())
        return *found;
    auto program = std::make_shared<PdfFontProgram>();
    if (!program->load(font))
        program.reset();
    // A null result is stored as well, so an unusable face is not loaded again on each request.
    programs.insert(key, program);
    return program;
}

// Returns false for a face without TrueType outlines, such as one with CFF outlines, which has no
// glyf table. A false return can leave members partly filled, so the object must then be dropped,
// as of() does.
bool PdfFontProgram::load(const QRawFont& font) {
    head_ = font.fontTable("head");
    hhea_ = font.fontTable("hhea");
    maxp_ = font.fontTable("maxp");
    hmtx_ = font.fontTable("hmtx");
    loca_ = font.fontTable("loca");
    glyf_ = font.fontTable("glyf");
    cvt_ = font.fontTable("cvt ");
    fpgm_ = font.fontTable("fpgm");
    prep_ = font.fontTable("prep");
    if (head_.size() < 54 || hhea_.size() < 36 || maxp_.size() < 6 || glyf_.isEmpty() ||
        loca_.isEmpty())
        return false;
    // 16 is the smallest em the format allows, and it also replaces a 0 read from the table.
    unitsPerEm_ = std::max<int>(16, u16(head_, 18));
    for (int i = 0; i < 4; ++i)
        bbox_[i] = s16(head_, 36 + 2 * i);
    italic_ = (u16(head_, 44) & 2) != 0;
    bold_ = (u16(head_, 44) & 1) != 0;
    longLoca_ = s16(head_, 50) == 1;
    glyphCount_ = u16(maxp_, 4);
    ascent_ = s16(hhea_, 4);
    descent_ = s16(hhea_, 6);
    // The first metricsCount_ glyphs have an advance and a side bearing, 4 bytes together; glyphs
    // after them have just a bearing and share the last advance.
    metricsCount_ = std::min<int>(u16(hhea_, 34), glyphCount_);
    // The location table needs one entry more than there are glyphs, because a glyph ends where
    // the next one starts: 100 glyphs with short entries need 202 bytes.
    if (loca_.size() < (glyphCount_ + 1) * (longLoca_ ? 4 : 2) || metricsCount_ < 1 ||
        hmtx_.size() < metricsCount_ * 4)
        return false;
    const QByteArray os2 = font.fontTable("OS/2");
    // The cap height exists from version 2 of this table on. For an older or missing table the
    // ascent stands in for it.
    capHeight_ = u16(os2, 0) >= 2 && os2.size() >= 90 ? s16(os2, 88) : ascent_;
    bold_ = bold_ || u16(os2, 4) >= 600;
    italic_ = italic_ || (u16(os2, 62) & 0x201) != 0; // italic or oblique

    postScriptName_ = cleanName(nameOf(font.fontTable("name"), 6));
    // Cleaning can remove everything, for instance from a name without ASCII letters, so the
    // family and style are tried next.
    if (postScriptName_.isEmpty())
        postScriptName_ = cleanName(font.familyName() + QLatin1Char('-') + font.styleName());

    // Inverse of the character map: format 12 (all planes) when there is one, else format 4.
    unicode_.assign(static_cast<size_t>(glyphCount_), 0);
    const QByteArray cmap = font.fontTable("cmap");
    qsizetype format4 = -1;
    qsizetype format12 = -1;
    // When several subtables qualify for a format, the last one in the table is used.
    for (int i = 0, n = u16(cmap, 2); i < n; ++i) {
        const qsizetype record = 4 + 8 * qsizetype(i);
        const int platform = u16(cmap, record);
        const int encoding = u16(cmap, record + 2);
        const qsizetype at = u32(cmap, record + 4);
        const int format = u16(cmap, at);
        if (format == 12 && (platform == 3 || platform == 0))
            format12 = at;
        else if (format == 4 && (platform == 0 || (platform == 3 && encoding == 1)))
            format4 = at;
    }
    // The first character to reach a glyph keeps it. If space and no-break space share one,
    // ascending order meets U+0020 before U+00A0, and copied text gets a plain space. Glyph 0 has
    // no character, and U+FFFF is skipped because it merely closes a format 4 map.
    auto map = [this](char32_t c, quint32 glyph) {
        if (glyph > 0 && glyph < unicode_.size() && unicode_[glyph] == 0 && c != 0xffff)
            unicode_[glyph] = c;
    };
    if (format12 >= 0) {
        const quint32 groups = u32(cmap, format12 + 12);
        for (quint32 g = 0; g < groups; ++g) {
            const qsizetype at = format12 + 16 + 12 * qsizetype(g);
            const quint32 first = u32(cmap, at);
            // Limited to the last Unicode character, which also keeps the loop's counter from
            // wrapping.
            const quint32 last = std::min<quint32>(u32(cmap, at + 4), 0x10ffff);
            const quint32 glyph = u32(cmap, at + 8);
            // A group that does not lie wholly inside the table is skipped.
            for (quint32 c = first; c <= last && at + 12 <= cmap.size(); ++c)
                map(c, glyph + (c - first));
        }
    } else if (format4 >= 0) {
        // The table stores twice the number of segments. Four parallel arrays follow, and the
        // extra 2 in starts steps over a padding word behind the end codes.
        const int segments = u16(cmap, format4 + 6) / 2;
        const qsizetype ends = format4 + 14;
        const qsizetype starts = ends + 2 * segments + 2;
        const qsizetype deltas = starts + 2 * segments;
        const qsizetype offsets = deltas + 2 * segments;
        for (int s = 0; s < segments; ++s) {
            const quint32 first = u16(cmap, starts + 2 * s);
            const quint32 last = u16(cmap, ends + 2 * s);
            const quint16 delta = u16(cmap, deltas + 2 * s);
            const quint16 rangeOffset = u16(cmap, offsets + 2 * s);
            // The counter is wider than 16 bits so that a segment ending at 0xFFFF can finish; a
            // 16-bit one would wrap to 0 and loop forever.
            for (quint32 c = first; c <= last; ++c) {
                quint16 glyph = 0;
                if (rangeOffset == 0) {
                    // The sum wraps at 16 bits on purpose, which is how negative deltas are
                    // stored: character 65 with delta 0xFFE3, or -29, gives glyph 36.
                    glyph = static_cast<quint16>(c + delta);
                } else {
                    // The range offset counts bytes from its own place in the array, which is why
                    // that position is added in. A 0 found there means no glyph and must not have
                    // the delta added.
                    glyph = u16(cmap, offsets + 2 * s + rangeOffset + 2 * (c - first));
                    if (glyph)
                        glyph = static_cast<quint16>(glyph + delta);
                }
                map(c, glyph);
            }
        }
    }
    return true;
}

int PdfFontProgram::advance(quint16 glyph) const {
    // Glyphs past the full metrics take the last advance, so a fixed-pitch face may store a single
    // one for all.
    const int index = std::min<int>(glyph, metricsCount_ - 1);
    return scaled(u16(hmtx_, 4 * qsizetype(index)));
}

QList<int> PdfFontProgram::boundingBox() const {
    return {scaled(bbox_[0]), scaled(bbox_[1]), scaled(bbox_[2]), scaled(bbox_[3])};
}

char32_t PdfFontProgram::unicodeOf(quint16 glyph) const {
    return glyph < unicode_.size() ? unicode_[glyph] : 0;
}

QByteArray PdfFontProgram::subset(const std::vector<quint16>& glyphs) const {
    QByteArray out;
    subset(glyphs, out);
    return out;
}

// Writes a complete font file in which glyph n is glyphs[n], provided the list starts with 0 as
// PdfDocument's lists do; otherwise 0 is put in front and the rest move up by one. It first
// collects the glyphs, then fixes all sizes so that the directory can go ahead of the tables, then
// writes the tables, and fills in checksums last. Parts needed only by composites come after the
// requested glyphs and so do not disturb their numbers.
void PdfFontProgram::subset(const std::vector<quint16>& glyphs, QByteArray& out) const {
    auto glyphStart = [this](int g) -> qsizetype {
        // Short entries hold half the byte offset, so they are doubled; long ones hold it whole.
        return longLoca_ ? u32(loca_, 4 * qsizetype(g)) : 2 * qsizetype(u16(loca_, 2 * g));
    };
    auto glyphData = [&](int g) -> QByteArrayView {
        const qsizetype from = glyphStart(g);
        const qsizetype to = glyphStart(g + 1);
        // Equal offsets are normal for a glyph with no outline, such as a space. It stays in the
        // subset with no data, so it keeps its number and advance.
        if (g >= glyphCount_ || to <= from || to > glyf_.size())
            return {};
        return QByteArrayView(glyf_.constData() + from, to - from);
    };
    // Calls part(offset of the component's glyph number) for each component of a composite.
    auto forEachPart = [](QByteArrayView data, auto&& part) {
        // A negative contour count marks a composite. Its components begin after the 10-byte glyph
        // header.
        if (data.size() < 10 || s16(data, 0) >= 0)
            return;
        for (qsizetype at = 10; at + 4 <= data.size();) {
            const quint16 flags = u16(data, at);
            part(at + 2);
            // Component records vary in length: flags and glyph number take 4 bytes, the placement
            // 4 or 2, and an optional scale 2, 4 or 8. Flags 0x0029 mean wide placement, one scale
            // and another component to come, so the next record is 4 + 4 + 2 = 10 bytes on.
            at += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008)
                at += 2;
            else if (flags & 0x0040)
                at += 4;
            else if (flags & 0x0080)
                at += 8;
            if (!(flags & 0x0020))
                break;
        }
    };

    // New numbers by old, sorted by old for lookup; composites append their parts (and the
    // parts' parts) as they are met.
    std::vector<quint16> order;
    order.reserve(glyphs.size() + 1);
    if (glyphs.empty() || glyphs.front() != 0)
        order.push_back(0);
    // An unknown glyph becomes glyph 0 rather than being dropped, because dropping it would shift
    // the numbers of those after it.
    for (const quint16 g : glyphs)
        order.push_back(g < glyphCount_ ? g : 0);
    std::vector<std::pair<quint16, quint16>> numbers;
    numbers.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        numbers.emplace_back(order[i], static_cast<quint16>(i));
    std::sort(numbers.begin(), numbers.end());
    auto numberOf = [&](quint16 old) -> int {
        // Searching with 0 as the second half finds the lowest new number when a glyph occurs more
        // than once.
        const auto at =
            std::lower_bound(numbers.begin(), numbers.end(), std::pair<quint16, quint16>(old, 0));
        return at != numbers.end() && at->first == old ? at->second : -1;
    };
    // order grows inside the loop, so the size is read each time and elements are reached by
    // index; an iterator would not survive the growth. A part already numbered is not added again,
    // which ends the loop even if composites refer to each other.
    for (size_t i = 0; i < order.size(); ++i) {
        const QByteArrayView data = glyphData(order[i]);
        forEachPart(data, [&](qsizetype at) {
            const quint16 part = u16(data, at);
            if (part >= glyphCount_ || numberOf(part) >= 0)
                return;
            const auto number = static_cast<quint16>(order.size());
            order.push_back(part);
            numbers.insert(std::upper_bound(numbers.begin(), numbers.end(),
                                            std::pair<quint16, quint16>(part, number)),
                           {part, number});
        });
    }
    if (order.size() > 0xffff)
        order.resize(0xffff);
    const auto count = static_cast<quint16>(order.size());
    qsizetype glyfSize = 0;
    // Each glyph is rounded up to a multiple of 4, so 13 bytes take 16. The glyf and loca tables
    // below have to round the same way.
    for (const quint16 g : order)
        glyfSize += (glyphData(g).size() + 3) / 4 * 4;
    // Short entries store half the offset in 16 bits, so they reach up to 131070 bytes of
    // outlines.
    const bool shortLoca = glyfSize / 2 <= 0xffff;

    struct Table {
        const char* tag;
        qsizetype size;
        const QByteArray* copy; // the face's own table, else written below
    };
    // In tag order, as the table directory wants them.
    const Table all[] = {
        {"cvt ", cvt_.size(), &cvt_},
        {"fpgm", fpgm_.size(), &fpgm_},
        {"glyf", glyfSize, nullptr},
        {"head", head_.size(), &head_},
        {"hhea", hhea_.size(), &hhea_},
        {"hmtx", 4 * qsizetype(count), nullptr},
        {"loca", (qsizetype(count) + 1) * (shortLoca ? 2 : 4), nullptr},
        {"maxp", maxp_.size(), &maxp_},
        {"prep", prep_.size(), &prep_},
    };
    std::vector<Table> tables;
    // Tables the face lacks get no directory entry; a face without hinting, for instance, may have
    // no cvt, fpgm or prep.
    for (const Table& t : all)
        if (t.size > 0)
            tables.push_back(t);
    const auto tableCount = static_cast<quint16>(tables.size());
    quint16 power = 1;
    quint16 selector = 0;
    // Finds the largest power of two within the table count, for the header's binary search
    // fields. Nine tables give 8 and 3, so the header holds 9, 128, 3 and 144 - 128 = 16.
    while (power * 2 <= tableCount) {
        power *= 2;
        ++selector;
    }
    qsizetype total = 12 + 16 * qsizetype(tableCount);
    for (const Table& t : tables)
        total += (t.size + 3) / 4 * 4;
    out.resize(0);
    out.reserve(total);
    put32(out, 0x00010000);
    put16(out, tableCount);
    put16(out, static_cast<quint16>(power * 16));
    put16(out, selector);
    put16(out, static_cast<quint16>(tableCount * 16 - power * 16));
    qsizetype offset = 12 + 16 * qsizetype(tableCount);
    std::vector<qsizetype> offsets;
    for (const Table& t : tables) {
        out.append(t.tag, 4);
        put32(out, 0); // checksum, once the table is written
        put32(out, static_cast<quint32>(offset));
        put32(out, static_cast<quint32>(t.size));
        offsets.push_back(offset);
        // Offsets are fixed here before any table is written, so the tables must follow in this
        // same order and with the same rounding.
        offset += (t.size + 3) / 4 * 4;
    }
    // Aligns to the file's start, yet agrees with the sizes worked out per glyph, because each
    // table begins on a multiple of 4.
    auto pad = [&out] {
        while (out.size() % 4)
            out.append('\0');
    };
    qsizetype headAt = -1;
    for (const Table& t : tables) {
        const qsizetype at = out.size();
        const QByteArrayView tag(t.tag, 4);
        if (t.copy) {
            out.append(*t.copy);
        } else if (tag == "glyf") {
            for (const quint16 g : order) {
                const qsizetype start = out.size();
                const QByteArrayView data = glyphData(g);
                out.append(data);
                // Composites still name their parts by the face's old numbers, so these are
                // replaced in the copy. The old number is read from the source, and out.data() is
                // fetched after the append, which may have moved the buffer.
                forEachPart(data, [&](qsizetype part) {
                    qToBigEndian<quint16>(static_cast<quint16>(numberOf(u16(data, part))),
                                          out.data() + start + part);
                });
                pad();
            }
        } else if (tag == "hmtx") {
            // Every glyph gets a full pair here, even where the face shares the last advance,
            // because glyphs in their new order need not have the shared ones at the end.
            const int last = metricsCount_ - 1;
            for (int i = 0; i < count; ++i) {
                const int g = order[static_cast<size_t>(i)];
                put16(out, u16(hmtx_, 4 * qsizetype(std::min(g, last))));
                // With 3 full metrics, the bearing of glyph 5 sits at 4 * 3 + 2 * (5 - 3) = 16.
                put16(out, g <= last ? u16(hmtx_, 4 * qsizetype(g) + 2)
                                     : u16(hmtx_, 4 * qsizetype(metricsCount_) +
                                                      2 * qsizetype(g - metricsCount_)));
            }
        } else if (tag == "loca") {
            quint32 start = 0;
            // Runs one step past the last glyph to write its end, which equals the size of the
            // glyf table.
            for (int i = 0; i <= count; ++i) {
                if (shortLoca)
                    put16(out, static_cast<quint16>(start / 2));
                else
                    put32(out, start);
                if (i < count)
                    start += static_cast<quint32>(
                        (glyphData(order[static_cast<size_t>(i)]).size() + 3) / 4 * 4);
            }
        }
        if (tag == "head") {
            headAt = at;
            // The file checksum field must be 0 while sums are taken; its value is filled in at
            // the very end. The entry size of the new loca table may differ from the face's, so
            // that field is rewritten too.
            qToBigEndian<quint32>(0, out.data() + at + 8);
            qToBigEndian<qint16>(shortLoca ? 0 : 1, out.data() + at + 50);
        } else if (tag == "hhea") {
            // Matches the full pairs written to hmtx; the face's own count would make readers
            // misread that table.
            qToBigEndian<quint16>(count, out.data() + at + 34);
        } else if (tag == "maxp") {
            qToBigEndian<quint16>(count, out.data() + at + 4);
        }
        pad();
    }
    // Runs after all the edits above, so the sums cover the final bytes. These sums are themselves
    // part of the file, so the whole-file value can be worked out only after this loop.
    for (size_t i = 0; i < tables.size(); ++i)
        qToBigEndian<quint32>(
            checksum(QByteArrayView(out.constData() + offsets[i], tables[i].size)),
            out.data() + 12 + 16 * qsizetype(i) + 4);
    // The whole file sums to the magic number that readers may check.
    if (headAt >= 0)
        qToBigEndian<quint32>(0xb1b0afba - checksum(out), out.data() + headAt + 8);
}

} // namespace kestrel::report
