#pragma once

#include "print/InvoicePrinting.h"
#include "print/KitchenPrinting.h"
#include "print/PrintEnvironment.h"
#include "print/PrintOperations.h"

namespace kestrel::print {

// The print operations on the real order data: each request takes one snapshot of the
// installed printers, then prints its kitchen tickets, message tickets or invoice.
class OrderPrintOperations final : public PrintOperations {
public:
    // env must outlive this object.
    explicit OrderPrintOperations(PrintEnvironment& env);

    void KitchenPrintSameAsButton(std::int32_t FactorID, std::uint8_t FactorStyle,
                                  const QString& PDA_Title, bool IsChangedTable,
                                  const QString& Description) override;
    void CustomerPrintSameAsButton(std::int32_t FactorID, std::int32_t UserID,
                                   const QString& PDA_Title) override;

    KitchenPrinting& kitchen() { return kitchen_; }
    InvoicePrinting& invoice() { return invoice_; }

private:
    PrintEnvironment& env_;
    KitchenPrinting kitchen_;
    InvoicePrinting invoice_;
};

} // namespace kestrel::print
