#include "common/Text.h"

namespace kestrel {

namespace {
bool isTrimmed(QChar c) {
    return c.unicode() <= 0x20;
}
} // namespace

QString TrimLeft(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && isTrimmed(text.at(start)))
        ++start;
    return text.mid(start);
}

QString TrimRight(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && isTrimmed(text.at(end - 1)))
        --end;
    return text.left(end);
}

QString Trim(const QString& text) {
    return TrimLeft(TrimRight(text));
}

QString EscapeControls(const QString& text) {
    const auto isControl = [](char16_t c) {
        // The bidi embeddings, overrides and isolates reorder the rest of a terminal's line, so
        // a device title could make a log line read as another; the marks and joiners of
        // Persian text stay.
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
               (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
    };
    qsizetype first = 0;
    while (first < text.size() && !isControl(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text;
    QString out = text.left(first);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!isControl(c))
            out += QChar(c);
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c <= 0xff)
            out += QStringLiteral("\\x%1").arg(static_cast<int>(c), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u{%1}").arg(static_cast<int>(c), 4, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace kestrel
