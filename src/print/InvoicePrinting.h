#pragma once

#include "print/PrintEnvironment.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kestrel::print {

// The customer invoice: whole or one receipt per receipt group, on the waiter's own printer
// or the cash-box printer (and the second cash-box printer), then the order marked printed.
class InvoicePrinting final {
public:
    explicit InvoicePrinting(PrintEnvironment& env) : env_(env) {}

    // Every copy and receipt, copy after copy (A, B, A, B). The order is marked printed only
    // when its receipts were printed. Raises PrintRequestError when a receipt group or the
    // waiter's print line is not an integer.
    void CustomerPrintSameAsButton(std::int32_t FactorID, std::int32_t UserID,
                                   const QString& PDA_Title);

    // Whether one of the groups is BasicRecGroup.
    bool IsBaseRecGroup(const QStringList& RecGroups) const;

    // One receipt and its copy on the second cash-box printer; true when nothing failed.
    bool PrintCustomerInvoice(std::int32_t FactorID, std::int32_t RecGroupID, bool AsBaseReceipt,
                              const QString& RecGroupName, bool MultiSlip, bool HideStatusMark,
                              db::Command& LinesDataSet, std::int32_t UserID,
                              const QString& PDA_Title);

    // The birthday greeting is printed throughout the customer's birth month. A birth date
    // that is not year/month/day even once padded never matches.
    static bool IsBirthMonth(const QString& CST_BirthDate, const QString& TodaySolar);

private:
    void markPrinted(std::int32_t FactorID);
    void showError(const QString& text);
    void showBalloon(const QString& text);

    PrintEnvironment& env_;
    // Whether the receipt being printed is the request's last: the cash drawer opens once,
    // after the last ticket on its printer. A receipt printed alone is its own last.
    bool lastReceipt_ = true;
};

} // namespace kestrel::print
