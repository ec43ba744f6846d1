// A request handed out again prints only what may be missing, by what the database remembers
// of its tickets: the one whose output had started prints with the repeat mark, the one that
// came out is not printed again, the one never started prints plain.

#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"
#include "report/ReportTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::test;

namespace {

QStringList ticketTexts(const QString& out) {
    QStringList texts;
    QDirIterator it(out, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        texts.append(report::test::pdfText(it.next()));
    return texts;
}

class TicketLedgerEndToEnd : public DataFolderTest {};

TEST_F(TicketLedgerEndToEnd, OnlyTheTicketInFlightIsMarkedAndTheOneThatCameOutIsNotReprinted) {
    const QString data = folder(QStringLiteral("Kestrel"));
    ASSERT_EQ(runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")}).exitCode, 0);
    // Order 1's kitchen tickets: the hot kitchen once, the cold kitchen twice: three tickets.
    const int id = enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"),
                                  QStringLiteral("--type"), QStringLiteral("1")});
    ASSERT_GT(id, 0);
    {
        // An earlier agent started ticket 1 and saw ticket 2 come out, then stopped.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(QDir(data).filePath(QStringLiteral("kestrel.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& row : {QStringLiteral("(%1, 1, 'x', 'an agent gone', 1000, NULL)"),
                                   QStringLiteral("(%1, 2, 'x', 'an agent gone', 1000, 1001)")})
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO \"RemoteActionTicket\" (\"RAT_RMA_ID\", "
                                              "\"RAT_No\", \"RAT_Printer\", \"RAT_Holder\", "
                                              "\"RAT_StartTime\", \"RAT_ConfirmTime\") VALUES ") +
                               row.arg(id)))
                << q.lastError().text().toStdString();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return agent.count(QStringLiteral("marked done")) > 0; }, 60000))
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);

    const QStringList tickets = ticketTexts(QDir(data).filePath(QStringLiteral("out")));
    ASSERT_EQ(tickets.size(), 2) << tickets.join(QStringLiteral("\n---\n")).toStdString();
    int marked = 0;
    for (const QString& text : tickets)
        marked +=
            text.contains(QStringLiteral("(تکرار)")) || text.contains(QStringLiteral(")تکرار("))
                ? 1
                : 0;
    EXPECT_EQ(marked, 1) << tickets.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("came out before; not printed again")), 1)
        << agent.text().toStdString();
}

} // namespace
