#pragma once

#include "layout/ReportKind.h"
#include "order/TFactorDetails.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kestrel::db {
class Command;
}

namespace kestrel {

// Everything one printed report is made from, filled by the print operations and handed to
// PrintReport. Named like the inputs the operations and the builder share.
struct PrintReportInputs {
    // Name of the calling screen for the action log.
    QString FormName = QStringLiteral("Frm_SalesInvoice");
    // The order lines, one row per detail row; null or closed for reports without lines.
    // Stays the caller's.
    db::Command* DataSet = nullptr;
    std::uint8_t ColumnCount = 0;
    std::uint8_t PrinterIndex = 0;
    kestrel::ReportKind ReportKind = kestrel::ReportKind::Order;
    std::int32_t PrintLineID = 0;
    QStringList ColumnFields;
    QStringList ColumnCaptions;
    bool IsKitchen = false;
    bool IsCustomerCopy = false;
    bool MultiSlip = false;
    bool ShowLines = true;
    QString HeaderTitle;
    QString ReportTitle;
    QString OrderTypeText;
    QString NumberText;
    QString CustomerText;
    QString OrderLabel;
    QString CustomerCode;
    QString AddressText;
    QString TransferCostText;
    QString ServiceCostText;
    QString DiscountText;
    QString CreditText;
    QString TaxText;
    QString TollText;
    QString SumText;
    // Empty: today's solar date / the current time.
    QString DateText;
    QString TimeText;
    QString NoteText;
    std::int32_t FactorID = 0;
    bool HasStatusColumn = false;
    QString PaymentText;
    // Only FCT_No and FCT_Style are read.
    TFactorDetails FactorDetails;
    QString PDA_Title;
    // A customer's invoice: a receipt printer with a cash drawer opens it after this report.
    bool OpensCashDrawer = false;
    // What the ticket is and which order, for the file a file printer writes:
    // "kitchen_order-12", "message_order-12", "invoice_order-12", "receipt_order-12".
    QString TicketName;
};

} // namespace kestrel
