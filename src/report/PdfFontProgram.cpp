#include "report/PdfFontProgram.h"

#include <QtEndian>

#include <algorithm>
#include <mutex>

namespace kestrel::report {

namespace {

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

quint32 checksum(const QByteArray& table) {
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
        const qsizetype at = strings + qsizetype(u16(name, record + 10));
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

std::shared_ptr<const PdfFontProgram> PdfFontProgram::of(const QRawFont& font) {
    if (!font.isValid())
        return nullptr;
    const QByteArray head = font.fontTable("head");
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
    programs.insert(key, program);
    return program;
}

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
    unitsPerEm_ = std::max<int>(16, u16(head_, 18));
    for (int i = 0; i < 4; ++i)
        bbox_[i] = s16(head_, 36 + 2 * i);
    italic_ = (u16(head_, 44) & 2) != 0;
    bold_ = (u16(head_, 44) & 1) != 0;
    longLoca_ = s16(head_, 50) == 1;
    glyphCount_ = u16(maxp_, 4);
    ascent_ = s16(hhea_, 4);
    descent_ = s16(hhea_, 6);
    metricsCount_ = std::min<int>(u16(hhea_, 34), glyphCount_);
    if (loca_.size() < (glyphCount_ + 1) * (longLoca_ ? 4 : 2) || metricsCount_ < 1 ||
        hmtx_.size() < metricsCount_ * 4)
        return false;
    const QByteArray os2 = font.fontTable("OS/2");
    capHeight_ = u16(os2, 0) >= 2 && os2.size() >= 90 ? s16(os2, 88) : ascent_;
    bold_ = bold_ || u16(os2, 4) >= 600;
    italic_ = italic_ || (u16(os2, 62) & 0x201) != 0; // italic or oblique

    postScriptName_ = cleanName(nameOf(font.fontTable("name"), 6));
    if (postScriptName_.isEmpty())
        postScriptName_ = cleanName(font.familyName() + QLatin1Char('-') + font.styleName());

    // Inverse of the character map: format 12 (all planes) when there is one, else format 4.
    unicode_.assign(static_cast<size_t>(glyphCount_), 0);
    const QByteArray cmap = font.fontTable("cmap");
    qsizetype format4 = -1;
    qsizetype format12 = -1;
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
    auto map = [this](char32_t c, quint32 glyph) {
        if (glyph > 0 && glyph < unicode_.size() && unicode_[glyph] == 0 && c != 0xffff)
            unicode_[glyph] = c;
    };
    if (format12 >= 0) {
        const quint32 groups = u32(cmap, format12 + 12);
        for (quint32 g = 0; g < groups; ++g) {
            const qsizetype at = format12 + 16 + 12 * qsizetype(g);
            const quint32 first = u32(cmap, at);
            const quint32 last = std::min<quint32>(u32(cmap, at + 4), 0x10ffff);
            const quint32 glyph = u32(cmap, at + 8);
            for (quint32 c = first; c <= last && at + 12 <= cmap.size(); ++c)
                map(c, glyph + (c - first));
        }
    } else if (format4 >= 0) {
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
            for (quint32 c = first; c <= last; ++c) {
                quint16 glyph = 0;
                if (rangeOffset == 0) {
                    glyph = static_cast<quint16>(c + delta);
                } else {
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
    auto glyphStart = [this](int g) -> qsizetype {
        return longLoca_ ? u32(loca_, 4 * qsizetype(g)) : 2 * qsizetype(u16(loca_, 2 * g));
    };
    auto glyphData = [&](int g) {
        const qsizetype from = glyphStart(g);
        const qsizetype to = glyphStart(g + 1);
        if (to <= from || to > glyf_.size())
            return QByteArray();
        return QByteArray::fromRawData(glyf_.constData() + from, to - from);
    };

    // Glyph 0 always; composite glyphs bring their parts (and their parts' parts).
    std::vector<bool> kept(static_cast<size_t>(glyphCount_), false);
    std::vector<int> pending{0};
    for (const quint16 g : glyphs)
        if (g < glyphCount_)
            pending.push_back(g);
    while (!pending.empty()) {
        const int g = pending.back();
        pending.pop_back();
        if (kept[static_cast<size_t>(g)])
            continue;
        kept[static_cast<size_t>(g)] = true;
        const QByteArray data = glyphData(g);
        if (data.size() < 10 || s16(data, 0) >= 0)
            continue;
        qsizetype at = 10;
        for (;;) {
            if (at + 4 > data.size())
                break;
            const quint16 flags = u16(data, at);
            const quint16 part = u16(data, at + 2);
            if (part < glyphCount_)
                pending.push_back(part);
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
    }

    QByteArray glyf;
    QByteArray loca;
    loca.reserve(4 * (qsizetype(glyphCount_) + 1));
    QByteArray hmtx(hmtx_.size(), '\0');
    for (int g = 0; g < glyphCount_; ++g) {
        put32(loca, static_cast<quint32>(glyf.size()));
        if (!kept[static_cast<size_t>(g)])
            continue;
        glyf.append(glyphData(g));
        while (glyf.size() % 4)
            glyf.append('\0');
        const qsizetype metric =
            g < metricsCount_ ? 4 * qsizetype(g)
                              : 4 * qsizetype(metricsCount_) + 2 * qsizetype(g - metricsCount_);
        const qsizetype size = g < metricsCount_ ? 4 : 2;
        if (metric + size <= hmtx_.size())
            std::copy(hmtx_.constData() + metric, hmtx_.constData() + metric + size,
                      hmtx.data() + metric);
    }
    put32(loca, static_cast<quint32>(glyf.size()));
    // The last full metric's advance serves every glyph after it: kept even when unused.
    if (metricsCount_ > 0) {
        const qsizetype last = 4 * qsizetype(metricsCount_ - 1);
        std::copy(hmtx_.constData() + last, hmtx_.constData() + last + 2, hmtx.data() + last);
    }
    QByteArray head = head_;
    qToBigEndian<quint32>(0, head.data() + 8);
    qToBigEndian<qint16>(1, head.data() + 50);

    struct Table {
        const char* tag;
        QByteArray data;
    };
    std::vector<Table> tables;
    auto add = [&](const char* tag, const QByteArray& data) {
        if (!data.isEmpty())
            tables.push_back({tag, data});
    };
    // In tag order, as the table directory wants them.
    add("cvt ", cvt_);
    add("fpgm", fpgm_);
    add("glyf", glyf);
    add("head", head);
    add("hhea", hhea_);
    add("hmtx", hmtx);
    add("loca", loca);
    add("maxp", maxp_);
    add("prep", prep_);

    const auto count = static_cast<quint16>(tables.size());
    quint16 power = 1;
    quint16 selector = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++selector;
    }
    QByteArray out;
    qsizetype total = 12 + 16 * qsizetype(count);
    for (const Table& t : tables)
        total += (t.data.size() + 3) / 4 * 4;
    out.reserve(total);
    put32(out, 0x00010000);
    put16(out, count);
    put16(out, static_cast<quint16>(power * 16));
    put16(out, selector);
    put16(out, static_cast<quint16>(count * 16 - power * 16));
    quint32 offset = 12 + 16 * count;
    for (const Table& t : tables) {
        out.append(t.tag, 4);
        put32(out, checksum(t.data));
        put32(out, offset);
        put32(out, static_cast<quint32>(t.data.size()));
        offset += static_cast<quint32>((t.data.size() + 3) / 4 * 4);
    }
    for (const Table& t : tables) {
        out.append(t.data);
        while (out.size() % 4)
            out.append('\0');
    }
    return out;
}

} // namespace kestrel::report
