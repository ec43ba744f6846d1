/*
 * Chooses the columns of three printed line tables from the settings and the lines at hand. Each
 * function feeds a builder in print order; the builder collects field names and captions in its
 * own lists but writes weights and alignments straight into the shared state. Those shared entries
 * therefore describe the table built last, and entries past its columns keep older values.
 */
#include "print/ColumnSets.h"

#include "common/AppState.h"
#include "print/PrintTexts.h"

namespace kestrel::print {

namespace {

constexpr std::uint8_t AlignRight = 1;
constexpr std::uint8_t AlignCentre = 2;

class ColumnBuilder {
public:
    explicit ColumnBuilder(AppState& state) : state_(state) {}

    void add(const QString& field, const QString& caption, double weight, std::uint8_t align) {
        // The next free position, taken before the append below so that weight, alignment, field
        // and caption share one index. A column past the end of the weight array is still listed,
        // but its weight and alignment are not stored.
        const auto i = static_cast<std::size_t>(lists_.ColumnFields.size());
        if (i < state_.ColumnWeights.size()) {
            state_.ColumnWeights[i] = weight;
            state_.ColumnAlign[i] = align;
        }
        addWithoutWeight(field, caption);
    }

    // The comment column: weight and alignment stay as they are.
    void addWithoutWeight(const QString& field, const QString& caption) {
        lists_.ColumnFields.append(field);
        lists_.ColumnCaptions.append(caption);
    }

    // The count may be lower than the list length, which hides the last columns. The lists are
    // moved out, so the builder is finished after this call.
    ColumnLists take(int count) {
        lists_.ColumnCount = static_cast<std::uint8_t>(count);
        return std::move(lists_);
    }

    int size() const { return static_cast<int>(lists_.ColumnFields.size()); }

private:
    AppState& state_;
    ColumnLists lists_;
};

} // namespace

// With changed lines there are 4 fields and all 4 count; with comments alone, 3 of 3; with
// neither, 3 fields but a count of 2.
ColumnLists KitchenTicketColumns(AppState& state, bool HasChangedLines, bool HasLineComments) {
    ColumnBuilder columns(state);
    columns.add(QStringLiteral("CMD_Name"), TitleCaption(), state.TitleCofficent, AlignRight);
    columns.add(QStringLiteral("FCI_PrintableCount"), CountCaption(), state.CountCofficent,
                AlignCentre);
    // The status column borrows the count column's weight.
    if (HasChangedLines)
        columns.add(QStringLiteral("FCI_StatusText"), StatusCaption(), state.CountCofficent,
                    AlignCentre);
    columns.addWithoutWeight(QStringLiteral("FCI_Comment"), QString());
    // Without changed lines or comments the comment column is left out.
    const int count = HasChangedLines || HasLineComments ? columns.size() : columns.size() - 1;
    return columns.take(count);
}

// Optional columns shift the later ones: with no unit price, no tax and a toll above 0, the toll
// is column 2 and the total column 3, counted from 0. A weight of 0 for tax or toll leaves that
// column out.
ColumnLists InvoiceColumns(AppState& state, bool HasLineComments) {
    ColumnBuilder columns(state);
    columns.add(QStringLiteral("CMD_Name"), TitleCaption(), state.TitleCofficent, AlignRight);
    columns.add(QStringLiteral("FCI_Count"), CountCaption(), state.CountCofficent, AlignCentre);
    if (state.ShowUnitPriceColumn)
        columns.add(QStringLiteral("FCI_Price"), PriceCaption(), state.PriceCofficent, AlignCentre);
    if (state.TaxCofficient > 0)
        columns.add(QStringLiteral("FCI_TaxAmount"), TaxCaption(), state.TaxCofficient,
                    AlignCentre);
    if (state.TollCofficent > 0)
        columns.add(QStringLiteral("FCI_TollAmount"), TollCaption(), state.TollCofficent,
                    AlignCentre);
    columns.add(QStringLiteral("FCI_Total"), TotalPriceCaption(), state.TotalPriceCofficent,
                AlignCentre);
    if (HasLineComments && state.PrintCommentRowsInCustomerFactor)
        columns.addWithoutWeight(QStringLiteral("FCI_Comment"), QString());
    return columns.take(columns.size());
}

// Gives 3 columns, or 4 with the unit price; tax, toll and comments are left out whatever the
// settings say.
ColumnLists KitchenAsInvoiceColumns(AppState& state) {
    ColumnBuilder columns(state);
    columns.add(QStringLiteral("CMD_Name"), TitleCaption(), state.TitleCofficent, AlignRight);
    columns.add(QStringLiteral("FCI_Count"), CountCaption(), state.CountCofficent, AlignCentre);
    if (state.ShowUnitPriceColumn)
        columns.add(QStringLiteral("FCI_Price"), PriceCaption(), state.PriceCofficent, AlignCentre);
    columns.add(QStringLiteral("FCI_Total"), TotalPriceCaption(), state.TotalPriceCofficent,
                AlignCentre);
    return columns.take(columns.size());
}

} // namespace kestrel::print
