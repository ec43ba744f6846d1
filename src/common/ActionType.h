#pragma once

#include <QString>

#include <cstdint>

namespace kestrel {

// What a remote action asks for, by the number a waiter device writes into RMA_ActionType.
// Any other number has no print operation: the action is marked done without printing.
enum class ActionType : int {
    KitchenTickets = 1,
    CustomerInvoice = 2,
    KitchenMessage = 3,
};

// For logs and kestrelctl: "kitchen tickets", "customer invoice", "message to the kitchens",
// or "no print operation" for any other number.
QString ActionTypeName(qint64 type);

} // namespace kestrel
