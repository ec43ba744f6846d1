// The real agent binary while its SQLite database changes under it: filled by kestrelctl init
// --demo after the agent started on it empty, as the package install goes; and its
// write-ahead log deleted while it idles.

#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr int kBound = 60000;

QString markedDone(int id) {
    return QStringLiteral("remote action %1 marked done at").arg(id);
}

// The files of one printer's folder whose names hold part.
QStringList printed(const QString& data, const QString& printer, const QString& part) {
    return QDir(QDir(data).filePath(QStringLiteral("out/") + printer))
        .entryList({QStringLiteral("*%1*").arg(part)}, QDir::Files);
}

// The first column of the first row of a query on the database file, through a connection of
// the test's own (after the agent has stopped; while it runs, quietly, as the file may be
// caught half-written).
QVariant scalar(const QString& databaseFile, const QString& sql, bool quiet = false) {
    QVariant value;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("changes-test"));
        db.setDatabaseName(databaseFile);
        if (databaseFile.startsWith(QStringLiteral("file:")))
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
            else if (!quiet)
                ADD_FAILURE() << query.lastError().text().toStdString();
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("changes-test"));
    return value;
}

class DatabaseChangesEndToEnd : public DataFolderTest {};

TEST_F(DatabaseChangesEndToEnd, AnAgentStartedOnAnEmptyDatabasePrintsWithTheSettingsFilledInLater) {
    // The package's agent.ini names the printers but no database file: the agent makes it.
    const QString data = folder(QStringLiteral("Kestrel"));
    {
        QFile ini(QDir(data).filePath(QStringLiteral("agent.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            "[Database]\nEngine=sqlite\n[Printers]\nKitchen-Hot=pdf:out/kitchen-hot\n"
            "Kitchen-Cold=pdf:out/kitchen-cold\nCashBox=pdf:out/cashbox\nHall=pdf:out/hall\n");
        ini.close();
        ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(
        waitUntil([&] { return agent.count(QStringLiteral("state: connected")) == 1; }, kBound))
        << agent.text().toStdString();
    ASSERT_EQ(agent.count(QStringLiteral("(ac_PrintID 0,")), 1) << agent.text().toStdString();

    // The installer goes on at once, well within the minute of the timed settings reload.
    const CtlResult init = runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    ASSERT_TRUE(init.out.contains(QStringLiteral("demo restaurant loaded")))
        << init.out.toStdString();
    const int kitchen = enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"),
                                       QStringLiteral("--type"), QStringLiteral("1")});
    const int invoice = enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"),
                                       QStringLiteral("--type"), QStringLiteral("2")});
    ASSERT_GT(kitchen, 0);
    ASSERT_GT(invoice, 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return agent.count(markedDone(kitchen)) == 1 && agent.count(markedDone(invoice)) == 1;
        },
        kBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);

    // The cold kitchen's print line asks for two copies; the invoice came out.
    EXPECT_EQ(
        printed(data, QStringLiteral("kitchen-cold"), QStringLiteral("kitchen_order-1")).size(), 2)
        << agent.text().toStdString();
    EXPECT_EQ(printed(data, QStringLiteral("cashbox"), QStringLiteral("invoice_order-1")).size(), 1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("no cash-box printer is set")), 0)
        << agent.text().toStdString();
    // Every action-log row carries the print action type.
    const QString file = QDir(data).filePath(QStringLiteral("kestrel.db"));
    EXPECT_GT(scalar(file, QStringLiteral("SELECT COUNT(*) FROM ActionLog")).toInt(), 0);
    EXPECT_EQ(scalar(file, QStringLiteral("SELECT COUNT(*) FROM ActionLog WHERE ALG_ActionType <> "
                                          "(SELECT LKP_ID FROM Lookup WHERE LKP_Caption = "
                                          "'ac_Print')"))
                  .toInt(),
              0);
}

TEST_F(DatabaseChangesEndToEnd, RequestsQueuedAfterTheWriteAheadLogWasDeletedPrintAndStayDone) {
    const QString data = folder(QStringLiteral("Kestrel"));
    const CtlResult init = runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    // One request through, so the agent holds the log and its index open, then idles.
    const int first = enqueue(data, {QStringLiteral("--order"), QStringLiteral("6"),
                                     QStringLiteral("--type"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return agent.count(markedDone(first)) == 1; }, kBound))
        << agent.text().toStdString();
    // Idle, it has written its mark into the database file itself (read without the log).
    const QString file = QDir(data).filePath(QStringLiteral("kestrel.db"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return scalar(QStringLiteral("file:%1?immutable=1").arg(file),
                          QStringLiteral("SELECT RMA_IsDone FROM RemoteAction WHERE RMA_ID = %1")
                              .arg(first),
                          true)
                       .toInt() == 1;
        },
        kBound))
        << agent.text().toStdString();

    ASSERT_TRUE(QFile::remove(file + QStringLiteral("-wal")));
    ASSERT_TRUE(QFile::remove(file + QStringLiteral("-shm")));
    const int second = enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"),
                                      QStringLiteral("--type"), QStringLiteral("1")});
    const int third = enqueue(data, {QStringLiteral("--order"), QStringLiteral("6"),
                                     QStringLiteral("--type"), QStringLiteral("1")});
    ASSERT_GT(second, first);
    ASSERT_GT(third, second);
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(markedDone(second)) == 1 && agent.count(markedDone(third)) == 1; },
        kBound))
        << agent.text().toStdString();
    EXPECT_GE(agent.count(QStringLiteral("write-ahead log")), 1) << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);

    // Its stop wrote nothing over them: all three are there, done, and printed once each.
    EXPECT_EQ(scalar(file, QStringLiteral("SELECT COUNT(*) FROM RemoteAction WHERE RMA_ID IN "
                                          "(%1, %2, %3) AND RMA_IsDone = 1")
                               .arg(first)
                               .arg(second)
                               .arg(third))
                  .toInt(),
              3);
    for (const int id : {first, second, third})
        EXPECT_EQ(agent.count(QStringLiteral("remote action %1: type 1").arg(id)), 1) << id;
}

} // namespace
