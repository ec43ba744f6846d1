#pragma once

#include "report/DataSource.h"

namespace kestrel::print {

class TicketTexts;

// The order's rows as a ticket prints them: every text through TicketTexts (cut to what a
// ticket holds, characters no font can draw left out), and a watchdog beat as the rows are
// walked, so a long layout proves the agent alive.
class PrintableRows final : public report::DataSource {
public:
    PrintableRows(report::DataSource& rows, TicketTexts& texts) : rows_(rows), texts_(texts) {}

    void first() override;
    void next() override;
    bool eof() const override { return rows_.eof(); }
    int recordCount() const override { return rows_.recordCount(); }
    bool hasField(const QString& name) const override { return rows_.hasField(name); }
    QString fieldText(const QString& name) const override;

private:
    report::DataSource& rows_;
    TicketTexts& texts_;
};

} // namespace kestrel::print
