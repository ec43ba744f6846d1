#pragma once

#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "db/SystemSettings.h"
#include "print/OrderPrintOperations.h"
#include "print/PrintEnvironment.h"
#include "printer/RequestPrinters.h"
#include "support/RecordingOperator.h"
#include "support/RecordingReportPrinter.h"
#include "support/TestDatabase.h"

#include <QSqlQuery>
#include <QStringList>

#include <memory>

namespace kestrel::test {

// The real print operations on the demo restaurant, SQLite and PostgreSQL, with the settings
// of the agent's user 3 loaded, the demo's four printers installed, a recording operator and
// a report printer that keeps every report.
//
// Demo order 1 (dine-in, customer 2): hot kitchen (print line 1, "Kitchen-Hot") has FCI 1
// (status 2, comment), 6 (deleted) and 7; cold kitchen (print line 2, "Kitchen-Cold", two
// copies by its print count) has FCI 2 (unchanged), 3, 4 (comment) and 5. Receipt groups 30
// (food: FCI 1, 2, 7), 31 (drinks: 3, 4), 32 (dessert: 5); BasicRecGroup 30.
class PrintOperationsTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        state.CurrentUserID = 3;
        settings = std::make_unique<db::SystemSettings>(dm(), state, regional);
        ASSERT_TRUE(settings->LoadSettings());
        state.LineComments = std::make_unique<QStringList>();
        lines = dm().NewStoredProc();
        env = std::make_unique<print::PrintEnvironment>(
            print::PrintEnvironment{dm(), state, clock, *settings, regional, op, reports, *lines,
                                    printers, log, QPoint(900, 700)});
        ops = std::make_unique<print::OrderPrintOperations>(*env);
    }

    void installOnly(const QStringList& names) {
        installed.entries.clear();
        for (const QString& name : names) {
            platform::InstalledPrinter printer;
            printer.name = name;
            installed.entries.append(printer);
        }
    }

    bool sql(const QString& statement, const QVariantList& values = {}) {
        const bool ok = database().runSql(statement, values);
        EXPECT_TRUE(ok) << database().error().toStdString();
        return ok;
    }

    // FCT_PrintCount of an order: how often it was marked printed.
    int printCount(int factorId) {
        QSqlQuery q(database().connection().database());
        q.prepare(QStringLiteral("SELECT \"FCT_PrintCount\" FROM \"Factor\" WHERE \"FCT_ID\" = ?"));
        q.addBindValue(factorId);
        EXPECT_TRUE(q.exec() && q.next());
        return q.value(0).toInt();
    }

    QStringList headerTitles() const {
        QStringList titles;
        for (const auto& r : reports.Reports)
            titles.append(r.Inputs.HeaderTitle);
        return titles;
    }

    QStringList msgTexts() const {
        QStringList texts;
        for (const auto& m : op.Msgs)
            texts.append(m.Text);
        return texts;
    }

    AppState state;
    FixedClock clock{QDateTime(QDate(2024, 12, 15), QTime(20, 15, 0))}; // 1403/09/25
    FixedRegionalSettings regional;
    QStringList logLines;
    Log log{clock, [this](const QString& line) { logLines.append(line); }};
    fake::RecordingOperator op;
    platform::PrinterSnapshot installed = [] {
        platform::PrinterSnapshot s;
        for (const char* name : {"Kitchen-Hot", "Kitchen-Cold", "CashBox", "Hall"}) {
            platform::InstalledPrinter p;
            p.name = QString::fromLatin1(name);
            s.entries.append(p);
        }
        return s;
    }();
    print::RequestPrinters printers{[this] { return installed; }};
    fake::RecordingReportPrinter reports{state, &printers};
    std::unique_ptr<db::SystemSettings> settings;
    std::unique_ptr<db::Command> lines;
    std::unique_ptr<print::PrintEnvironment> env;
    std::unique_ptr<print::OrderPrintOperations> ops;
};

inline QString HotKitchen() {
    return QStringLiteral("آشپزخانه گرم");
}
inline QString ColdKitchen() {
    return QStringLiteral("آشپزخانه سرد و بار");
}

} // namespace kestrel::test
