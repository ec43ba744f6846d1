#pragma once

#include "common/SettingsCatalog.h"

#include <QChar>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrel::db {

// How a stored settings text becomes a value. Absent rows arrive as empty text; anything
// unreadable gives the key's default, never an error.

// Optional sign, digits, at most one decimal separator, optional exponent; surrounding
// blanks allowed. The point is not accepted where the machine writes a comma, nor the other
// way round, and no digit grouping is.
std::optional<double> parseLocalDecimal(const QString& text, QChar decimalSeparator);

// A 32-bit decimal integer with optional sign; surrounding blanks allowed.
std::optional<std::int32_t> parseSettingInteger(const QString& text);

QString settingToText(const QString& stored, const QString& fallback);
std::int32_t settingToInt(const QString& stored, std::int32_t fallback);
// Read as a 32-bit integer, then only the low 8 bits are kept.
std::uint8_t settingToInt8(const QString& stored, std::uint8_t fallback);
// "True"/"False" in any letter case, or a number (zero false, anything else true).
bool settingToBool(const QString& stored, bool fallback, QChar decimalSeparator);
double settingToDecimal(const QString& stored, double fallback, QChar decimalSeparator);

template <SettingType T>
SettingValue<T> convertSetting(const QString& stored, SettingValue<T> fallback,
                               QChar decimalSeparator) {
    if constexpr (T == SettingType::Text)
        return settingToText(stored, fallback);
    else if constexpr (T == SettingType::Int)
        return settingToInt(stored, fallback);
    else if constexpr (T == SettingType::Int8)
        return settingToInt8(stored, fallback);
    else if constexpr (T == SettingType::Bool)
        return settingToBool(stored, fallback, decimalSeparator);
    else
        return settingToDecimal(stored, fallback, decimalSeparator);
}

} // namespace kestrel::db
