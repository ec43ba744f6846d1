/*
 * Reads stored setting texts as typed values. The two parsers check the whole text by hand before
 * Qt converts it and return nothing when it does not fit; the settingTo functions put the caller's
 * fallback in that place.
 */
#include "db/SettingConversion.h"

#include <cmath>

namespace kestrel::db {

namespace {

bool isBlank(QChar c) {
    return c.isSpace();
}

QString stripBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

// Walks the text once, copying sign, digits and exponent into c and writing the local separator as
// a point. With a comma as separator, "-1,5e3" becomes "-1.5e3" and gives -1500.
std::optional<double> parseLocalDecimal(const QString& text, QChar decimalSeparator) {
    const QString s = stripBlanks(text);
    // Rewritten into the C locale's form only after the shape has been checked.
    QString c;
    c.reserve(s.size());
    qsizetype i = 0;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        c += s.at(i++);
    int mantissaDigits = 0;
    while (i < s.size() && isAsciiDigit(s.at(i))) {
        c += s.at(i++);
        ++mantissaDigits;
    }
    if (i < s.size() && s.at(i) == decimalSeparator) {
        c += u'.';
        ++i;
        while (i < s.size() && isAsciiDigit(s.at(i))) {
            c += s.at(i++);
            ++mantissaDigits;
        }
    }
    // Digits on both sides of the separator count together, so ",5" passes where the separator is
    // a comma, but "," alone does not.
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < s.size() && (s.at(i) == u'e' || s.at(i) == u'E')) {
        c += u'e';
        ++i;
        if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
            c += s.at(i++);
        int exponentDigits = 0;
        while (i < s.size() && isAsciiDigit(s.at(i))) {
            c += s.at(i++);
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Anything left over, such as a second separator or a grouping blank, rejects the whole text.
    if (i != s.size())
        return std::nullopt;
    bool ok = false;
    const double value = c.toDouble(&ok);
    // A number too large for a double, such as 1e999, is refused rather than returned as infinity.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> parseSettingInteger(const QString& text) {
    const QString s = stripBlanks(text);
    qsizetype i = 0;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        ++i;
    // Empty text and a lone sign both end here.
    if (i == s.size())
        return std::nullopt;
    for (; i < s.size(); ++i) {
        if (!isAsciiDigit(s.at(i)))
            return std::nullopt;
    }
    bool ok = false;
    // The digits are known to be good by now, so this can fail only on range: 2147483647 passes
    // and 2147483648 does not.
    const int value = s.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Only empty text takes the fallback; a text of blanks is kept as stored.
QString settingToText(const QString& stored, const QString& fallback) {
    return stored.isEmpty() ? fallback : stored;
}

std::int32_t settingToInt(const QString& stored, std::int32_t fallback) {
    return parseSettingInteger(stored).value_or(fallback);
}

std::uint8_t settingToInt8(const QString& stored, std::uint8_t fallback) {
    const std::optional<std::int32_t> value = parseSettingInteger(stored);
    if (!value)
        return fallback;
    // Values outside 0 to 255 wrap instead of taking the fallback: 300 gives 44 and -1 gives 255.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(*value) & 0xFFu);
}

bool settingToBool(const QString& stored, bool fallback, QChar decimalSeparator) {
    const QString s = stripBlanks(stored);
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Other texts count as numbers, so "0" is false, "2" is true and "yes" gives the fallback.
    const std::optional<double> number = parseLocalDecimal(s, decimalSeparator);
    if (!number)
        return fallback;
    return *number != 0.0;
}

double settingToDecimal(const QString& stored, double fallback, QChar decimalSeparator) {
    return parseLocalDecimal(stored, decimalSeparator).value_or(fallback);
}

} // namespace kestrel::db
