#pragma once

#include "print/PrintEnvironment.h"

#include <QString>

#include <cstdint>

namespace kestrel::print {

// Kitchen tickets, the waiter's message tickets and the kitchen copy in the invoice layout.
// Every failure is told to the operator; a request stops at the first failed ticket, except
// for message tickets, where the next printer is tried.
class KitchenPrinting final {
public:
    explicit KitchenPrinting(PrintEnvironment& env) : env_(env) {}

    // The longest message a message ticket prints, in characters: a 100 KB text would come out
    // as metres of paper. A longer one is cut, with a log line.
    static constexpr qsizetype MaxMessageChars = 2000;

    // Every copy for every kitchen printer of the order, printer after printer (A, A, B, B).
    // The printers are resolved on the request's snapshot, which the caller has taken.
    // Raises PrintRequestError when a print line id of the order is not an integer.
    void KitchenPrintSameAsButton(std::int32_t FactorID, std::uint8_t FactorStyle,
                                  const QString& PDA_Title, bool IsChangedTable,
                                  const QString& Description);

    // One copy of one kitchen's ticket. True when nothing failed.
    bool PrintKitchenTicket(std::int32_t FactorID, std::int32_t PrintLineID,
                            const QString& PDA_Title, const QString& PrinterName,
                            const QString& PrintLineName, const QString& KitchensText,
                            db::Command& LinesDataSet);

    // One message ticket; PrinterIndex -1 when the printer is not installed.
    void SendMessage(const QString& Msg, std::int32_t PrinterIndex, std::int32_t PrinterID,
                     const QString& PrinterName);

    // The whole order in the invoice layout on one kitchen's printer and print line.
    bool PrintKitchenAsInvoice(const QString& PrinterName, std::int32_t PrintLineID,
                               std::int32_t FactorID, const QString& PDA_Title,
                               db::Command& LinesDataSet);

private:
    void showError(const QString& text);
    void showBalloon(const QString& text);

    PrintEnvironment& env_;
    // The order whose kitchens SendMessage writes to; its tickets' files are named after it.
    std::int32_t messageOrderID_ = 0;
};

} // namespace kestrel::print
