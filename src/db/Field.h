#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

namespace kestrel::db {

// One column of the current row. The conversions raise DbError where a provider would.
class Field final {
public:
    Field(QString name, QVariant value) : name_(std::move(name)), value_(std::move(value)) {}

    const QString& name() const { return name_; }
    const QVariant& value() const { return value_; }
    bool isNull() const { return value_.isNull() || !value_.isValid(); }

    // NULL reads as "" / 0 / false / 0.0.
    QString asString() const;
    std::int64_t asInt64() const;
    std::int32_t asInteger() const;
    bool asBoolean() const;
    double asFloat() const;

    // The value types the drivers give whole numbers and fractions in.
    static bool isIntegral(const QVariant& v);
    static bool isFloating(const QVariant& v);

private:
    QString name_;
    QVariant value_;
};

} // namespace kestrel::db
