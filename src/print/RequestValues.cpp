/*
 * Turns text values into integers, or throws an error that names the value.
 */
#include "print/RequestValues.h"

namespace kestrel::print {

PrintRequestError::PrintRequestError(const QString& message)
    : std::runtime_error(message.toUtf8().toStdString()) {}

std::int32_t StrictInteger(const QString& Text, const QString& What) {
    bool ok = false;
    // Base 10 is fixed, so "010" gives 10 and "0x10" is refused.
    const int value = Text.toInt(&ok, 10);
    if (!ok)
        throw PrintRequestError(QStringLiteral("%1 \"%2\" is not an integer").arg(What, Text));
    return value;
}

} // namespace kestrel::print
