/*
 * Runs a TicketLedger against a real test database and checks that what it holds in memory agrees
 * with the rows written. A request is queued and claimed first, load() ties a ledger to it, and
 * start() and confirm() then record tickets under that request. The results are read back through
 * a second ledger, or through triggers that note the sync level of each write. Failures are forced
 * by closing the shared connection; calls answer with a bool and put the reason in an error
 * string.
 */
#include "db/TicketLedger.h"

#include "db/Command.h"
#include "support/QueuedRequest.h"
#include "support/TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::db;
using kestrel::test::DatabaseTest;

namespace {

// Gives one line per ticket in the ledger's own order, so a single string comparison covers
// printers, states, holders and sequence. Printer, state and holder go into one arg() call, which
// keeps a percent sign in a printer name from being taken as a place marker.
QString describe(const TicketLedger& ledger) {
    QStringList rows;
    for (const TicketLedger::Ticket& t : ledger.tickets())
        rows.append(QStringLiteral("%1 %2 %3 %4")
                        .arg(t.ordinal)
                        .arg(t.printer,
                             t.state == TicketLedger::State::Confirmed ? QStringLiteral("confirmed")
                             : t.state == TicketLedger::State::Started ? QStringLiteral("started")
                                                                       : QStringLiteral("none"),
                             t.holder));
    return rows.join(u'\n');
}

class TicketLedgerTest : public DatabaseTest {
protected:
    // A new request, claimed by this test's connection.
    int claimNew() {
        // The request must be queued before RMA_Select runs, as the claim hands out what is
        // waiting. Both use dm(), the connection the ledger is later built on, so renew() finds
        // the claim to be its own.
        test::QueueKitchenRequest(dm(), 1);
        auto select = dm().NewStoredProc();
        select->setCommandText(QStringLiteral("RMA_Select"));
        select->open();
        return select->field(QStringLiteral("RMA_ID")).asInteger();
    }

    // Ends the claim through RMA_Active with a fixed date and time. Afterwards renew() reports the
    // request as no longer ours and load() finds no tickets for it.
    void markDone(int id) {
        auto active = dm().NewStoredProc();
        active->setCommandText(QStringLiteral("RMA_Active"));
        active->addParameter(QStringLiteral("@RMA_ID"), db::ParamType::Integer, id);
        active->addParameter(QStringLiteral("@RMA_ActionDate"), db::ParamType::String,
                             QStringLiteral("2024/03/20"));
        active->addParameter(QStringLiteral("@RMA_ActionTime"), db::ParamType::String,
                             QStringLiteral("14:15:03"));
        active->execute();
    }
};

TEST_P(TicketLedgerTest, KeepsWhatTheDatabaseHoldsAndTellsEachTicketsState) {
    const int id = claimNew();
    ASSERT_GT(id, 0);
    TicketLedger ledger(dm());
    QString error;
    ASSERT_TRUE(ledger.load(id, &error)) << error.toStdString();
    EXPECT_EQ(ledger.requestId(), id);
    EXPECT_TRUE(ledger.tickets().isEmpty());

    // Ticket 2 is started before ticket 1 so that the order by ordinal shows. The second start of
    // ticket 1 names another printer, yet the ticket stays confirmed on Kitchen-Hot. Ticket 4 is
    // confirmed without any start and still counts as confirmed; ticket 3 is left out as the gap.
    ASSERT_TRUE(ledger.start(2, QStringLiteral("Kitchen-Cold"), &error)) << error.toStdString();
    ASSERT_TRUE(ledger.start(1, QStringLiteral("Kitchen-Hot"), &error)) << error.toStdString();
    ASSERT_TRUE(ledger.confirm(1, &error)) << error.toStdString();
    ASSERT_TRUE(ledger.start(1, QStringLiteral("Kitchen-Other"), &error)) << error.toStdString();
    ASSERT_TRUE(ledger.confirm(4, &error)) << error.toStdString();

    const struct {
        int ordinal;
        TicketLedger::State state;
    } expected[] = {{1, TicketLedger::State::Confirmed},
                    {2, TicketLedger::State::Started},
                    {3, TicketLedger::State::NotStarted},
                    {4, TicketLedger::State::Confirmed}};
    // A second ledger has seen none of the calls above, so its states can come only from the
    // database.
    TicketLedger reread(dm());
    ASSERT_TRUE(reread.load(id, &error)) << error.toStdString();
    for (const auto& e : expected) {
        EXPECT_EQ(ledger.state(e.ordinal), e.state) << e.ordinal;
        EXPECT_EQ(reread.state(e.ordinal), e.state) << e.ordinal;
    }
    // Printers, holders and order as the database has them.
    EXPECT_EQ(describe(ledger), describe(reread));
    EXPECT_TRUE(describe(reread).startsWith(QStringLiteral("1 Kitchen-Hot confirmed ")));

    bool ours = false;
    ASSERT_TRUE(ledger.renew(id, &ours, &error)) << error.toStdString();
    EXPECT_TRUE(ours);
    markDone(id);
    // The return value says whether the query worked, and the flag says who holds the request. A
    // lost claim is therefore true with ours set to false, not an error.
    ASSERT_TRUE(ledger.renew(id, &ours, &error)) << error.toStdString();
    EXPECT_FALSE(ours);
    ASSERT_TRUE(reread.load(id, &error)) << error.toStdString();
    EXPECT_TRUE(reread.tickets().isEmpty());
    EXPECT_EQ(reread.state(1), TicketLedger::State::NotStarted);
}

TEST_P(TicketLedgerTest, FailuresAnswerFalseWithTheReason) {
    TicketLedger ledger(dm());
    QString error;
    // Nothing has been loaded yet, so there is no request to record a ticket under.
    EXPECT_FALSE(ledger.start(1, QStringLiteral("Kitchen-Hot"), &error));
    EXPECT_FALSE(error.isEmpty());

    const int id = claimNew();
    ASSERT_TRUE(ledger.load(id, &error));
    ASSERT_TRUE(ledger.start(1, QStringLiteral("Kitchen-Hot"), &error));
    // From here on each database call fails, while the ledger still has its request and ticket 1
    // in memory.
    dm().ADOConnection.close();
    // The unary plus turns each lambda into a plain function pointer, giving both the same type so
    // they can share one list. The error is cleared before each call so an old message cannot pass
    // for a new one.
    for (auto call : {+[](TicketLedger&l, QString*e) { return l.start(2, QString(), e); },
                      +[](TicketLedger&l, QString*e) { return l.confirm(1, e); }}) {
        error.clear();
        EXPECT_FALSE(call(ledger, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // What was not recorded is not shown as recorded.
    EXPECT_EQ(ledger.state(1), TicketLedger::State::Started);
    EXPECT_EQ(ledger.state(2), TicketLedger::State::NotStarted);

    // Starts as true so that the check below proves a failed renew() clears it.
    bool ours = true;
    error.clear();
    EXPECT_FALSE(ledger.renew(id, &ours, &error));
    EXPECT_FALSE(ours);
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    // A failed load() also drops the request held before: the id goes to 0 and the tickets are
    // emptied.
    EXPECT_FALSE(ledger.load(id, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ledger.requestId(), 0);
    EXPECT_TRUE(ledger.tickets().isEmpty());
    EXPECT_FALSE(ledger.start(1, QStringLiteral("Kitchen-Hot"), &error));
}

// The agent's SQLite connection does not sync its commits one by one; a ticket's start before
// its first byte leaves is synced all the same. What each write ran under is read by a trigger.
TEST_P(TicketLedgerTest, OnALazyConnectionOnlyTheStartBeforeOutputIsSynced) {
    if (isPostgres())
        GTEST_SKIP() << "commits are synced per connection on SQLite only";
    Connection& connection = dm().ADOConnection;
    // Copied before the close so that the same database can be opened again with lazy commits set.
    const ConnectionParams spec = connection.spec();
    connection.close();
    connection.setLazyCommits(true);
    ASSERT_TRUE(connection.open(spec)) << connection.lastError().toStdString();
    // Runs one statement and returns the first column of its rows, or an empty list if it yields
    // none.
    const auto run = [&](const QString& sql) {
        QSqlQuery query(connection.database());
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        QVariantList values;
        while (query.next())
            values.append(query.value(0));
        return values;
    };
    // 1 is NORMAL (written, not synced), 2 is FULL (synced).
    EXPECT_EQ(run(QStringLiteral("SELECT synchronous FROM pragma_synchronous")), QVariantList{1});
    run(QStringLiteral("CREATE TEMP TABLE \"Written\" (\"What\" TEXT, \"Sync\" INTEGER)"));
    // The trigger runs inside the write that fires it, so it reads the sync level in force at that
    // moment. A first insert of ticket 1 at level 2 is noted as "ticket 1 start" and 2.
    for (const char* event : {"INSERT", "UPDATE"})
        run(QStringLiteral(
                "CREATE TEMP TRIGGER \"Ticket%1\" AFTER %1 ON main.\"RemoteActionTicket\" "
                "BEGIN INSERT INTO \"Written\" SELECT 'ticket ' || NEW.\"RAT_No\" || "
                "CASE WHEN NEW.\"RAT_ConfirmTime\" IS NULL THEN ' start' ELSE "
                "' confirm' END, synchronous FROM pragma_synchronous; END")
                .arg(QLatin1String(event)));

    const int id = claimNew();
    TicketLedger ledger(dm());
    QString error;
    ASSERT_TRUE(ledger.load(id, &error)) << error.toStdString();
    ASSERT_TRUE(ledger.start(1, QStringLiteral("Receipt"), &error)) << error.toStdString();
    ASSERT_TRUE(ledger.confirm(1, &error)) << error.toStdString();
    ASSERT_TRUE(ledger.startCommitted(2, QStringLiteral("Kitchen-Hot"), &error))
        << error.toStdString();
    ASSERT_TRUE(ledger.confirm(2, &error)) << error.toStdString();
    QStringList written;
    QSqlQuery rows(connection.database());
    ASSERT_TRUE(
        rows.exec(QStringLiteral("SELECT \"What\", \"Sync\" FROM \"Written\" ORDER BY rowid")));
    while (rows.next())
        written.append(rows.value(0).toString() + QLatin1Char(' ') + rows.value(1).toString());
    // Only the plain start() is raised to 2. The start made through startCommitted() and both
    // confirms stay at 1, and the check after this shows the connection back at 1 as well.
    EXPECT_EQ(
        written,
        (QStringList{QStringLiteral("ticket 1 start 2"), QStringLiteral("ticket 1 confirm 1"),
                     QStringLiteral("ticket 2 start 1"), QStringLiteral("ticket 2 confirm 1")}));
    EXPECT_EQ(run(QStringLiteral("SELECT synchronous FROM pragma_synchronous")), QVariantList{1});
}

KESTREL_INSTANTIATE_ENGINES(TicketLedgerTest);

} // namespace
