#pragma once

#include "order/TFactorDetails.h"

#include <QString>

namespace kestrel {

struct AppState;

// The texts printed about an order, the same words on kitchen tickets and invoices.
// A value is blank when it is empty after trimming.

// Deleted, returned or edited; no setting is consulted.
QString ComposeKitchenStatusMark(const TFactorDetails& details);
// Deleted or returned; edited only when ShowEditedFactorToCustomer is on. Empty with Hide.
QString ComposeInvoiceStatusMark(const TFactorDetails& details, const AppState& state,
                                 bool Hide = false);
// "Invoice" followed directly by the invoice status mark.
QString ComposeReportTitle(const TFactorDetails& details, const AppState& state,
                           bool HideStatusMark = false);
QString ComposeNumberText(const TFactorDetails& details, const AppState& state);
// Title, name, the order's own customer name and code, guests; values appended untrimmed.
QString ComposeCustomerLine(const TFactorDetails& details);
// Dine-in (with the waiter), collected in person, or by courier (with the courier).
QString ComposeOrderTypeText(const TFactorDetails& details, const AppState& state);
QString ComposeOrderLabel();
QString ComposePaymentText(const TFactorDetails& details);
// Address, phones and customer details joined by " - "; empty unless PrintAddressInFactor.
QString ComposeAddressLine(const TFactorDetails& details, const AppState& state);

// Money texts: the grouped amount, a blank and the currency symbol; empty without an amount.
QString ComposeTransferCostText(const TFactorDetails& details, const AppState& state);
QString ComposeServiceCostText(const TFactorDetails& details, const AppState& state);
QString ComposeDiscountText(const TFactorDetails& details, const AppState& state);
QString ComposeTaxText(const TFactorDetails& details, const AppState& state);
QString ComposeTollText(const TFactorDetails& details, const AppState& state);
// The customer's balance, when RemainAmountCreditPerson is on.
QString ComposeCreditText(const TFactorDetails& details, const AppState& state);
// Always carries the currency symbol, also without a total.
QString ComposeSumText(const TFactorDetails& details, const AppState& state);
// The amount-only invoice's line around the sum text.
QString ComposeTotalLine(const TFactorDetails& details, const AppState& state);

} // namespace kestrel
