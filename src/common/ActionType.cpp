/*
 * Maps a raw action number to fixed English text. The switch works on the plain number, so values
 * outside the enumeration are legal and reach the default.
 */
#include "common/ActionType.h"

namespace kestrel {

QString ActionTypeName(qint64 type) {
    switch (type) {
    case static_cast<qint64>(ActionType::KitchenTickets):
        return QStringLiteral("kitchen tickets");
    case static_cast<qint64>(ActionType::CustomerInvoice):
        return QStringLiteral("customer invoice");
    case static_cast<qint64>(ActionType::KitchenMessage):
        return QStringLiteral("message to the kitchens");
    default:
        return QStringLiteral("no print operation");
    }
}

} // namespace kestrel
