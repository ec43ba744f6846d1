#pragma once

#include <QChar>
#include <QDate>
#include <QString>

namespace kestrel {

// The machine's regional choices that reach the database and the settings parser.
class RegionalSettings {
public:
    virtual ~RegionalSettings() = default;
    virtual QChar dateSeparator() const = 0;
    virtual QChar decimalSeparator() const = 0;
};

// Reads the separators from the system locale.
class SystemRegionalSettings final : public RegionalSettings {
public:
    QChar dateSeparator() const override;
    QChar decimalSeparator() const override;
};

class FixedRegionalSettings final : public RegionalSettings {
public:
    FixedRegionalSettings(QChar dateSep = u'/', QChar decimalSep = u'.')
        : date_(dateSep), decimal_(decimalSep) {}
    QChar dateSeparator() const override { return date_; }
    QChar decimalSeparator() const override { return decimal_; }

private:
    QChar date_;
    QChar decimal_;
};

// "yyyy/MM/dd" with the slash replaced by the given separator.
QString formatDateWithSeparator(const QDate& date, QChar separator);

} // namespace kestrel
