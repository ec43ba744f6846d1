#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kestrel::print {

// The words the print operations show the operator and print on tickets.

// The error balloon of an order or its lines that could not be read.
QString CannotPerformText();
// "Printer <place>(<name>) is not available", a carriage return, "check your settings".
QString KitchenPrinterUnavailableText(const QString& PrinterName);
QString CashBoxPrinterUnavailableText(const QString& PrinterName);
// The message ticket's printer: "the current printer is not available".
QString CurrentPrinterUnavailableText();
QString CashBoxNotSetText();
QString PrintFailedText();
// The tray balloon after each kitchen ticket; names the order's database id.
QString SentToKitchenText(std::int32_t FactorID);

// Empty unless there are two or more kitchens and PrintKitchenLinesHaveCommodity is on; then
// names every kitchen of the request, in list order.
QString ComposeKitchensText(const QStringList& PrintLineNames, bool PrintKitchenLinesHaveCommodity);
// The kitchen ticket's note: the order's comment, the customer's description, the kitchens.
QString ComposeOrderNote(const QString& FCT_Comment, const QString& CST_Description,
                         const QString& KitchensText);

// Heading of a message ticket.
QString SendMessageTitle();
QString BirthdayGreetingText();
// After the sum of the whole invoice of a split order.
QString MultiSlipMark();

// Column captions.
QString TitleCaption();
QString CountCaption();
QString StatusCaption();
QString PriceCaption();
QString TaxCaption();
QString TollCaption();
QString TotalPriceCaption();

} // namespace kestrel::print
