/*
 * Words the texts of kitchen tickets and invoices from a filled TFactorDetails and the switches in
 * AppState. The functions keep no state and change neither argument, so they can be called in any
 * order once the details are loaded. Amounts arrive already grouped by ReadFactorDetails, and an
 * empty amount means there is nothing to show. Larger texts build on smaller ones: the report
 * title on the invoice mark, the total line on the sum.
 */
#include "order/FactorTexts.h"

#include "common/AppState.h"
#include "common/Text.h"

namespace kestrel {

namespace {

// For fields that are kept with their blanks, where isEmpty() would take "  " for a value.
bool isBlank(const QString& value) {
    return Trim(value).isEmpty();
}

// The two leading blanks belong to the mark, since ComposeReportTitle appends it straight after
// the title word.
QString deletedMark() {
    return QStringLiteral("  (** حـذف شـده **)");
}
QString returnedMark() {
    return QStringLiteral("  (** مـرجـوعـی **)");
}

// An empty amount stays empty, so the currency symbol does not stand alone.
QString moneyText(const QString& value, const AppState& state) {
    return value.isEmpty() ? QString() : value + QLatin1Char(' ') + state.CurrencySymbol;
}

// The first piece gets no separator: without an address the line starts with the phone, not with "
// - ".
void appendPiece(QString& line, const QString& piece) {
    if (line.isEmpty())
        line = piece;
    else
        line += QStringLiteral(" - ") + piece;
}

} // namespace

// Deleted (2) and returned (5) win over the changed flag, so an order that is both deleted and
// changed shows only the deleted mark.
QString ComposeKitchenStatusMark(const TFactorDetails& details) {
    switch (details.FCT_Status) {
    case 2:
        return deletedMark();
    case 5:
        return returnedMark();
    default:
        return details.FCT_IsChanged ? QStringLiteral("  (** اصـلاحی **)") : QString();
    }
}

// Hide suppresses every mark. The edited mark also needs ShowEditedFactorToCustomer, whereas the
// kitchen shows its own for any changed order.
QString ComposeInvoiceStatusMark(const TFactorDetails& details, const AppState& state, bool Hide) {
    if (Hide)
        return {};
    switch (details.FCT_Status) {
    case 2:
        return deletedMark();
    case 5:
        return returnedMark();
    default:
        return details.FCT_IsChanged && state.ShowEditedFactorToCustomer
                   ? QStringLiteral("  (* اصلاحی *)")
                   : QString();
    }
}

QString ComposeReportTitle(const TFactorDetails& details, const AppState& state,
                           bool HideStatusMark) {
    return QStringLiteral("صورتحساب") + ComposeInvoiceStatusMark(details, state, HideStatusMark);
}

// Nothing is put between the two parts, so a blank wanted before the number has to be part of the
// setting.
QString ComposeNumberText(const TFactorDetails& details, const AppState& state) {
    return state.StaticTextBeforeFactorNumber + details.FCT_No;
}

QString ComposeCustomerLine(const TFactorDetails& details) {
    QString line = details.CST_LKP_Title + QLatin1Char(' ') + details.CST_Name;
    if (!isBlank(details.FCT_CST_Name))
        line += QStringLiteral(" «") + details.FCT_CST_Name + QStringLiteral("»");
    if (!isBlank(details.FCT_CST_Code))
        line += QStringLiteral(" (") + details.FCT_CST_Code + QLatin1Char(')');
    // Trimmed for the test only: " 0 " counts as no guests, while any other count is printed as
    // stored.
    const QString count = Trim(details.FCT_CustomerCount);
    if (!count.isEmpty() && count != QLatin1String("0"))
        line += QStringLiteral(" (") + details.FCT_CustomerCount + QStringLiteral(" نفر") +
                QLatin1Char(')');
    return line;
}

QString ComposeOrderTypeText(const TFactorDetails& details, const AppState& state) {
    switch (details.FCT_Style) {
    case 1:
        if (isBlank(details.FCT_HostessName))
            return QStringLiteral("ســـالن");
        return QStringLiteral("ســـالن توسط (") + details.FCT_HostessName + QLatin1Char(')');
    case 2:
        return QStringLiteral("بیـرون بر حضــوری");
    // Every style other than 1 and 2, 0 included, is worded as courier delivery.
    default: {
        QString text = QStringLiteral("بیـرون بر پیـک");
        const QString courier = Trim(details.FCT_CourierName);
        if (state.PrintCourierInCAssignFactor && !courier.isEmpty())
            text += QStringLiteral(" (") + courier + QLatin1Char(')');
        return text;
    }
    }
}

QString ComposeOrderLabel() {
    return QStringLiteral("سفارش:");
}

QString ComposePaymentText(const TFactorDetails& details) {
    // The card flag matters only when FCT_IsCashPayment is set; an order without it reads as
    // non-cash whatever FCT_IsBankCard says.
    if (!details.FCT_IsCashPayment)
        return QStringLiteral("غيـر نقـد");
    return details.FCT_IsBankCard ? QStringLiteral("کارت خوان") : QStringLiteral("نقـد");
}

QString ComposeAddressLine(const TFactorDetails& details, const AppState& state) {
    if (!state.PrintAddressInFactor)
        return {};
    // An address given with the order replaces the customer's stored one; if both are empty the
    // line starts empty and appendPiece copes with that.
    QString line =
        !details.FCT_TempAddress.isEmpty() ? details.FCT_TempAddress : details.CST_Address1;
    if (state.ShowCSTPhoneInFactor) {
        // The order's own phone replaces both stored numbers. Without it Phone1 and Mobile are
        // each added, as in "address - phone - mobile".
        if (!details.FCT_TempPhone.isEmpty()) {
            appendPiece(line, details.FCT_TempPhone);
        } else {
            if (!details.CST_Phone1.isEmpty())
                appendPiece(line, details.CST_Phone1);
            if (!details.CST_Mobile.isEmpty())
                appendPiece(line, details.CST_Mobile);
        }
    }
    if (state.PrintCustomerDetailInFactor) {
        if (!details.CST_Fax.isEmpty())
            appendPiece(line, QStringLiteral("نمابر: ") + details.CST_Fax);
        if (!details.CST_PostalCode.isEmpty())
            appendPiece(line, QStringLiteral("کد پستی: ") + details.CST_PostalCode);
        // Type 0 prints the national code and type 1 the commercial one; any other type prints
        // neither.
        if (details.CST_HTypePersion == 0 && !details.CST_NationCode.isEmpty())
            appendPiece(line, QStringLiteral("کد ملی: ") + details.CST_NationCode);
        else if (details.CST_HTypePersion == 1 && !details.CST_CommercialCode.isEmpty())
            appendPiece(line, QStringLiteral("کد اقتصادی: ") + details.CST_CommercialCode);
    }
    return line;
}

QString ComposeTransferCostText(const TFactorDetails& details, const AppState& state) {
    // Trimmed before the emptiness test in moneyText; the other amounts are passed on as they
    // come.
    return moneyText(Trim(details.FCT_TransferCost), state);
}

QString ComposeServiceCostText(const TFactorDetails& details, const AppState& state) {
    return moneyText(details.FCT_ServiceCost, state);
}

QString ComposeDiscountText(const TFactorDetails& details, const AppState& state) {
    return moneyText(details.FCT_Disount, state);
}

QString ComposeTaxText(const TFactorDetails& details, const AppState& state) {
    return moneyText(details.FCT_Tax, state);
}

QString ComposeTollText(const TFactorDetails& details, const AppState& state) {
    return moneyText(details.FCT_Toll, state);
}

QString ComposeCreditText(const TFactorDetails& details, const AppState& state) {
    if (!state.RemainAmountCreditPerson)
        return {};
    // Empty for a zero balance; a debt keeps its trailing minus in front of the symbol, as in
    // "1,500- " and then the symbol.
    return moneyText(details.ACN_CurrentAmount, state);
}

QString ComposeSumText(const TFactorDetails& details, const AppState& state) {
    return details.FCT_Sum + QLatin1Char(' ') + state.CurrencySymbol;
}

QString ComposeTotalLine(const TFactorDetails& details, const AppState& state) {
    // Reuses ComposeSumText so that the total line and the sum field show the same figure.
    return QStringLiteral("* مبلغ کل: ") + ComposeSumText(details, state) + QStringLiteral(" *");
}

} // namespace kestrel
