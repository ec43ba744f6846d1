/*
 * Reads one database value as text, integer, Boolean or floating point, whatever type the driver
 * delivered. Each accessor answers null first with an empty result (null text, 0, false or 0.0),
 * then tries the native types and parses text last. What does not fit raises DbError with the
 * field's name, so callers that must tell null from zero have to ask isNull.
 */
#include "db/Field.h"

#include "db/DbError.h"

#include <QMetaType>

#include <cmath>
#include <limits>

namespace kestrel::db {

namespace {

// 12500.0 gives "12500" and 0.25 gives "0.25". Below 1e15 a whole double converts to long long
// exactly.
QString numberText(double d) {
    // Shortest text that reads back as the same number, without exponent for ordinary amounts.
    if (d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(static_cast<long long>(d));
    return QString::number(d, 'g', 15);
}

} // namespace

// Bool is left out on purpose: the accessors handle it separately, because true becomes -1 there,
// not 1.
bool Field::isIntegral(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool Field::isFloating(const QVariant& v) {
    const int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

QString Field::asString() const {
    if (isNull())
        return {};
    if (isFloating(value_))
        return numberText(value_.toDouble());
    if (value_.metaType().id() == QMetaType::Bool)
        return value_.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value_.toString();
}

std::int64_t Field::asInt64() const {
    if (isNull())
        return 0;
    if (isIntegral(value_))
        return value_.toLongLong();
    if (value_.metaType().id() == QMetaType::Bool)
        return value_.toBool() ? -1 : 0;
    if (isFloating(value_)) {
        const double d = value_.toDouble();
        // The bound lies just under the largest 64-bit value, about 9.22e18; beyond that llround
        // has no defined result. NaN and infinity are refused too.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            throw DbError(QStringLiteral("Field %1: value out of range").arg(name_));
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        return static_cast<std::int64_t>(std::llround(d));
    }
    bool ok = false;
    const QString text = value_.toString().trimmed();
    // Accepts whole numbers only: "12.5" as text throws, while the double 12.5 is rounded.
    const qlonglong n = text.toLongLong(&ok);
    if (ok)
        return n;
    throw DbError(
        QStringLiteral("'%1' is not a valid integer value for field %2").arg(text, name_));
}

// Narrows asInt64 and throws rather than wrap around, for example at 2147483648.
std::int32_t Field::asInteger() const {
    const std::int64_t n = asInt64();
    if (n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max())
        throw DbError(
            QStringLiteral("Field %1: value %2 out of the integer range").arg(name_).arg(n));
    return static_cast<std::int32_t>(n);
}

bool Field::asBoolean() const {
    if (isNull())
        return false;
    if (value_.metaType().id() == QMetaType::Bool)
        return value_.toBool();
    if (isIntegral(value_))
        return value_.toLongLong() != 0;
    if (isFloating(value_))
        return value_.toDouble() != 0.0;
    const QString text = value_.toString().trimmed();
    if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    // Text that is a number counts by its value, so "0" is false and "2" true; empty text is no
    // number and throws.
    const double d = text.toDouble(&ok);
    if (ok)
        return d != 0.0;
    throw DbError(
        QStringLiteral("'%1' is not a valid Boolean value for field %2").arg(text, name_));
}

double Field::asFloat() const {
    if (isNull())
        return 0.0;
    // Matches asInt64, so a true value is -1 in both.
    if (value_.metaType().id() == QMetaType::Bool)
        return value_.toBool() ? -1.0 : 0.0;
    if (isIntegral(value_) || isFloating(value_))
        return value_.toDouble();
    bool ok = false;
    const QString text = value_.toString().trimmed();
    const double d = text.toDouble(&ok);
    if (ok)
        return d;
    throw DbError(
        QStringLiteral("'%1' is not a valid floating point value for field %2").arg(text, name_));
}

} // namespace kestrel::db
