#include "common/Text.h"

namespace kestrel {

namespace {
bool isTrimmed(QChar c) { return c.unicode() <= 0x20; }
} // namespace

QString TrimLeft(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && isTrimmed(text.at(start)))
        ++start;
    return text.mid(start);
}

QString TrimRight(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && isTrimmed(text.at(end - 1)))
        --end;
    return text.left(end);
}

QString Trim(const QString& text) { return TrimLeft(TrimRight(text)); }

} // namespace kestrel
