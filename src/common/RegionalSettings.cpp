#include "common/RegionalSettings.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

namespace kestrel {

QChar SystemRegionalSettings::dateSeparator() const {
    // The first non-letter, non-digit character of the short date format is the separator.
    const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    for (const QChar c : format) {
        if (!c.isLetterOrNumber() && !c.isSpace() && c != u'\'')
            return c;
    }
    return u'/';
}

QChar SystemRegionalSettings::decimalSeparator() const {
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.front();
}

QString formatDateWithSeparator(const QDate& date, QChar separator) {
    return date.toString(QStringLiteral("yyyy/MM/dd")).replace(u'/', separator);
}

} // namespace kestrel
