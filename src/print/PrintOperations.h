#pragma once

#include <QString>

#include <cstdint>

namespace kestrel {

// The two print operations a remote action is dispatched to. They report their own failures
// to the operator; whatever they throw is caught by the dispatcher.
class PrintOperations {
public:
    virtual ~PrintOperations() = default;

    // Set by the dispatcher while it prints an action that was handed out again after an
    // earlier agent's claim on it ran out: each report's heading then ends with
    // RepeatMarkText() (print/RepeatMark.h).
    bool Repeat = false;

    // Kitchen tickets of an order; with IsChangedTable the waiter's Description is printed as a
    // message ticket on every kitchen printer of the order instead.
    virtual void KitchenPrintSameAsButton(std::int32_t FactorID, std::uint8_t FactorStyle,
                                          const QString& PDA_Title, bool IsChangedTable,
                                          const QString& Description) = 0;

    // The customer invoice, on the waiter's own printer or the cash-box printer.
    virtual void CustomerPrintSameAsButton(std::int32_t FactorID, std::int32_t UserID,
                                           const QString& PDA_Title) = 0;
};

} // namespace kestrel
