// The real agent binary, headless, prints the demo restaurant's requests for real: kitchen
// tickets on two kitchens, a split invoice, a delivery invoice and a message, as PDF files of
// the file printers (and once through a CUPS queue of a private cupsd), read back with
// pdftotext, with one action-log row per ticket and the invoices' orders marked printed.

#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"
#include "platform/CupsTestServer.h"
#include "report/ReportTestSupport.h"
#include "support/TdsDoubleProcess.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr int kStartBound = 30000;
// Four requests, each printing and then pausing; generous for a loaded machine.
constexpr int kPrintBound = 120000;

const QStringList kDemoPrinters{QStringLiteral("Kitchen-Hot=pdf:out/kitchen-hot"),
                                QStringLiteral("Kitchen-Cold=pdf:out/kitchen-cold"),
                                QStringLiteral("CashBox=pdf:out/cashbox"),
                                QStringLiteral("Hall=pdf:out/hall")};

QString message() {
    return QStringLiteral("مشتری عجله دارد لطفا کباب میز دوازده را زودتر بفرستید");
}

void enqueueDemoRequests(const QString& data) {
    const QString device = QStringLiteral("تبلت سالن ۱");
    const QList<QStringList> requests{
        {"--order", "1", "--type", "1", "--device", device},
        {"--order", "1", "--type", "2", "--user", "4", "--device", device},
        {"--order", "3", "--type", "2", "--user", "4", "--device", device},
        {"--order", "3", "--type", "3", "--device", device, "--message", message()},
    };
    for (const QStringList& args : requests) {
        const CtlResult r = runKestrelctl(data, QStringList{QStringLiteral("enqueue")} + args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
}

bool nothingPending(const QString& data) {
    const CtlResult r = runKestrelctl(
        data, {QStringLiteral("status"), QStringLiteral("--log"), QStringLiteral("0")});
    return r.exitCode == 0 && r.out.contains(QStringLiteral("pending: 0"));
}

// The text of every PDF in a folder, by file name.
std::map<QString, QString> ticketsIn(const QString& folder) {
    std::map<QString, QString> texts;
    QDirIterator it(folder, {QStringLiteral("*.pdf")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        texts[path] = report::test::pdfText(path);
    }
    return texts;
}

// What each ticket file is, by its name "<yyyy-MM-dd_HHmmss>_<what>_order-<id>_<n>.pdf": the
// "<what>_order-<id>" of every file, sorted; a name of another form (a blank, the job title)
// is given whole.
QStringList ticketNames(const std::map<QString, QString>& tickets) {
    static const QRegularExpression form(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}_\\d{6}_((kitchen|message|invoice|receipt)_order-\\d+)_\\d+\\.pdf$"));
    QStringList names;
    for (const auto& [path, text] : tickets) {
        const QString name = QFileInfo(path).fileName();
        const QRegularExpressionMatch m = form.match(name);
        names.append(m.hasMatch() ? m.captured(1) : name);
    }
    names.sort();
    return names;
}

int countContaining(const std::map<QString, QString>& tickets, const QString& word) {
    int n = 0;
    for (const auto& [path, text] : tickets)
        n += text.contains(word) ? 1 : 0;
    return n;
}

std::string dump(const std::map<QString, QString>& tickets) {
    QString all;
    for (const auto& [path, text] : tickets)
        all += QStringLiteral("--- %1\n%2\n").arg(path, text);
    return all.toStdString();
}

// The message tickets among a kitchen's tickets: above the version line, the heading and the
// message word for word; none of the head's texts (number, date, the print line's name).
int expectMessageTickets(const std::map<QString, QString>& tickets) {
    const QString heading = QStringLiteral("ارسال پیام");
    int n = 0;
    for (const auto& [path, text] : tickets) {
        if (!text.contains(heading))
            continue;
        ++n;
        const qsizetype version = text.indexOf(QStringLiteral("Version:"));
        EXPECT_GE(version, 0) << text.toStdString();
        const QString above = text.left(text.lastIndexOf(u'\n', version));
        const QStringList words =
            above.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        EXPECT_EQ(words.join(u' '), heading + u' ' + message()) << text.toStdString();
        for (const QString& hidden : {QStringLiteral("شماره"), QStringLiteral("تاریخ"),
                                      QStringLiteral("ساعت"), QStringLiteral("آشپزخانه")})
            EXPECT_FALSE(text.contains(hidden)) << hidden.toStdString() << "\n"
                                                << text.toStdString();
    }
    return n;
}

class PrintEndToEnd : public DataFolderTest {
protected:
    // Starts the agent on data, queues the demo requests and waits until none is pending.
    void printDemoRequests(const QString& data, AgentProcess& agent) {
        ASSERT_TRUE(agent.start());
        ASSERT_TRUE(waitUntil(
            [&] {
                return agent.count(QStringLiteral("connection step: database connected")) == 1 ||
                       !agent.running();
            },
            kStartBound))
            << agent.text().toStdString();
        enqueueDemoRequests(data);
        ASSERT_TRUE(
            waitUntil([&] { return nothingPending(data) || !agent.running(); }, kPrintBound) &&
            agent.running())
            << agent.text().toStdString();
        // The last action's pause ends before the agent is stopped.
        waitUntil([&] { return agent.count(QStringLiteral("busy indicator off")) >= 4; }, 10000);
        EXPECT_EQ(agent.stop(), 0);
    }

    // Every expected ticket with its words, one log row per ticket, orders marked.
    void expectDemoTickets(const QString& data, db::Connection& connection, AgentProcess& agent,
                           bool hotOnFiles = true) {
        const QString out = QDir(data).filePath(QStringLiteral("out"));
        const auto hot = ticketsIn(out + QStringLiteral("/kitchen-hot"));
        const auto cold = ticketsIn(out + QStringLiteral("/kitchen-cold"));
        const auto cash = ticketsIn(out + QStringLiteral("/cashbox"));
        // Hot kitchen: order 1001's ticket and the message; cold kitchen: two of each (its
        // print count is 2); cash box: three receipts of 1001 and three of 1003.
        if (hotOnFiles) {
            EXPECT_EQ(hot.size(), 2u) << dump(hot);
            EXPECT_EQ(countContaining(hot, QStringLiteral("1001")), 1) << dump(hot);
            EXPECT_EQ(countContaining(hot, QStringLiteral("کوبیده")), 1) << dump(hot);
            EXPECT_EQ(expectMessageTickets(hot), 1) << dump(hot);
        }
        // The files say what they are and of which order, without blanks.
        if (hotOnFiles) {
            EXPECT_EQ(ticketNames(hot), (QStringList{"kitchen_order-1", "message_order-3"}));
        }
        EXPECT_EQ(ticketNames(cold), (QStringList{"kitchen_order-1", "kitchen_order-1",
                                                  "message_order-3", "message_order-3"}));
        EXPECT_EQ(ticketNames(cash),
                  (QStringList{"invoice_order-1", "invoice_order-3", "receipt_order-1",
                               "receipt_order-1", "receipt_order-3", "receipt_order-3"}));
        EXPECT_EQ(cold.size(), 4u) << dump(cold);
        EXPECT_EQ(countContaining(cold, QStringLiteral("1001")), 2) << dump(cold);
        EXPECT_EQ(countContaining(cold, QStringLiteral("شیرازی")), 2) << dump(cold);
        EXPECT_EQ(expectMessageTickets(cold), 2) << dump(cold);
        EXPECT_EQ(cash.size(), 6u) << dump(cash);
        EXPECT_EQ(countContaining(cash, QStringLiteral("1001")), 3) << dump(cash);
        EXPECT_EQ(countContaining(cash, QStringLiteral("1003")), 3) << dump(cash);
        // The whole invoices of the split orders carry the totals and "(*)".
        EXPECT_EQ(countContaining(cash, QStringLiteral("5,762,300")), 1) << dump(cash);
        EXPECT_EQ(countContaining(cash, QStringLiteral("3,515,500")), 1) << dump(cash);
        // pdftotext may give the brackets mirrored.
        int marked = 0;
        for (const auto& [path, text] : cash)
            marked += text.contains(QStringLiteral("(*)")) || text.contains(QStringLiteral(")*("))
                          ? 1
                          : 0;
        EXPECT_EQ(marked, 2) << dump(cash);

        QSqlQuery q(connection.database());
        ASSERT_TRUE(q.exec(QStringLiteral(
            "SELECT COUNT(*) FROM \"ActionLog\" WHERE \"ALG_ActionType\" = 1 AND \"ALG_ID\" > 2")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 12);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT \"FCT_ID\", \"FCT_PrintCount\" FROM \"Factor\" "
                                          "WHERE \"FCT_ID\" IN (1, 3) ORDER BY 1")));
        for (int id : {1, 3}) {
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toInt(), id);
            EXPECT_EQ(q.value(1).toInt(), 1) << "order " << id;
        }
        EXPECT_EQ(agent.count(QStringLiteral("message [")), 0) << agent.text().toStdString();
    }
};

TEST_F(PrintEndToEnd, DemoRequestsComeOutAsTicketsOnSqlite) {
    // Started outside the service (whose UMask is 0077), by a user whose umask lets others read:
    // the customers' addresses and phone numbers on the tickets stay the user's own.
    const mode_t savedUmask = ::umask(022);
    struct RestoreUmask {
        mode_t mask;
        ~RestoreUmask() { ::umask(mask); }
    } restoreUmask{savedUmask};
    const QString data = QDir(dir_.path()).filePath(QStringLiteral("Kestrel"));
    const CtlResult init = runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    AgentProcess agent(data);
    printDemoRequests(data, agent);
    if (HasFatalFailure())
        return;
    // Every folder 0700, every ticket 0600.
    QStringList shared;
    QStringList tickets;
    QDirIterator all(data, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    QStringList entries{data};
    while (all.hasNext())
        entries.append(all.next());
    for (const QString& path : entries) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        if (S_ISDIR(info.st_mode) && (info.st_mode & 0777) != 0700)
            shared.append(QStringLiteral("%1 %2").arg(path).arg(info.st_mode & 0777, 0, 8));
        if (path.endsWith(QStringLiteral(".pdf"))) {
            tickets.append(path);
            if ((info.st_mode & 0777) != 0600)
                shared.append(QStringLiteral("%1 %2").arg(path).arg(info.st_mode & 0777, 0, 8));
        }
    }
    EXPECT_EQ(tickets.size(), 12);
    EXPECT_TRUE(shared.isEmpty()) << shared.join(u'\n').toStdString();
    db::Connection connection;
    db::ConnectionParams spec;
    spec.engine = db::Engine::Sqlite;
    spec.database = QDir(data).filePath(QStringLiteral("kestrel.db"));
    ASSERT_TRUE(connection.open(spec));
    expectDemoTickets(data, connection, agent);
}

TEST_F(PrintEndToEnd, DemoRequestsComeOutAsTicketsOnPostgres) {
    TestDatabase pg(TestEngine::Postgres);
    if (pg.skipped())
        GTEST_SKIP() << pg.error().toStdString();
    ASSERT_TRUE(pg.ok()) << pg.error().toStdString();
    const QString data = folder(QStringLiteral("Kestrel"));
    ASSERT_TRUE(pg.writeAgentIni(data, kDemoPrinters));
    AgentProcess agent(data);
    printDemoRequests(data, agent);
    if (HasFatalFailure())
        return;
    expectDemoTickets(data, pg.connection(), agent);
}

TEST_F(PrintEndToEnd, DemoRequestsComeOutAsTicketsOnSqlServer) {
    TestDatabase demo(TestEngine::Sqlite);
    ASSERT_TRUE(demo.ok()) << demo.error().toStdString();
    TdsDoubleProcess server;
    TdsDoubleProcess::Options options;
    options.databaseFile = demo.spec().database;
    QString error;
    ASSERT_TRUE(server.start(options, &error)) << error.toStdString();
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server.port(), options.password.toUtf8(),
                         kDemoPrinters.join(u'\n').toUtf8() + '\n');
    AgentProcess agent(data);
    printDemoRequests(data, agent);
    if (HasFatalFailure())
        return;
    expectDemoTickets(data, demo.connection(), agent);
    // Every text went as nvarchar, the device's and the message's Persian letters included.
    EXPECT_FALSE(server.log().contains(QStringLiteral(" varchar("))) << server.log().toStdString();
}

TEST_F(PrintEndToEnd, TheHotKitchenPrintsThroughACupsQueue) {
    CupsTestServer cups;
    if (!cups.ok())
        GTEST_SKIP() << cups.error().toStdString();
    const QString job = QDir(cups.outputFolder()).filePath(QStringLiteral("kitchen-hot.pdf"));
    ASSERT_TRUE(cups.addFileQueue(QStringLiteral("Kitchen-Hot"), job))
        << cups.error().toStdString();

    // The hot kitchen is the CUPS queue, the cold one a file printer.
    const QString data = folder(QStringLiteral("Kestrel"));
    QFile ini(QDir(data).filePath(QStringLiteral("agent.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Database]\nEngine=sqlite\nFile=kestrel.db\n[Printers]\n"
              "Kitchen-Cold=pdf:out/kitchen-cold\nCashBox=pdf:out/cashbox\n");
    ini.close();
    const CtlResult init = runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("connection step: database connected")) == 1; },
        kStartBound))
        << agent.text().toStdString();
    const CtlResult r =
        runKestrelctl(data, {QStringLiteral("enqueue"), QStringLiteral("--order"),
                             QStringLiteral("1"), QStringLiteral("--type"), QStringLiteral("1")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_TRUE(waitUntil([&] { return nothingPending(data) || !agent.running(); }, kPrintBound) &&
                agent.running())
        << agent.text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(job).size() > 0; }, 30000))
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);

    const QString text = report::test::pdfText(job);
    EXPECT_TRUE(text.contains(QStringLiteral("1001"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("کوبیده"))) << text.toStdString();
    const auto cold = ticketsIn(QDir(data).filePath(QStringLiteral("out/kitchen-cold")));
    EXPECT_EQ(cold.size(), 2u) << dump(cold);
    EXPECT_EQ(agent.count(QStringLiteral("message [")), 0) << agent.text().toStdString();
}

TEST_F(PrintEndToEnd, BadRequestsAreLoggedAndLaterRequestsStillPrint) {
    // No hot kitchen printer installed; a receipt group of order 2 that is not a number.
    const QString data = folder(QStringLiteral("Kestrel"));
    QFile ini(QDir(data).filePath(QStringLiteral("agent.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Database]\nEngine=sqlite\nFile=kestrel.db\n[Printers]\n"
              "Kitchen-Cold=pdf:out/kitchen-cold\nCashBox=pdf:out/cashbox\n");
    ini.close();
    const CtlResult init = runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    db::Connection connection;
    db::ConnectionParams spec;
    spec.engine = db::Engine::Sqlite;
    spec.database = QDir(data).filePath(QStringLiteral("kestrel.db"));
    ASSERT_TRUE(connection.open(spec));
    {
        QSqlQuery q(connection.database());
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
        ASSERT_TRUE(q.exec(QStringLiteral(
            "UPDATE \"Commodity\" SET \"CMD_LKP_RecGrpID\" = '3x' WHERE \"CMD_ID\" = 11")));
    }

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("connection step: database connected")) == 1; },
        kStartBound))
        << agent.text().toStdString();
    const QString sqlText = QStringLiteral("'; DROP TABLE \"Factor\"; -- «فوری»");
    const QList<QStringList> requests{
        {"--order", "999", "--type", "1"},
        {"--order", "999", "--type", "2"},
        {"--order", "1", "--type", "1"},
        {"--order", "2", "--type", "2", "--user", "4"},
        {"--order", "4", "--type", "2", "--user", "4"},
        {"--order", "6", "--type", "3", "--message", sqlText},
        {"--order", "6", "--type", "1"},
    };
    for (const QStringList& args : requests) {
        const CtlResult r = runKestrelctl(data, QStringList{QStringLiteral("enqueue")} + args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return nothingPending(data) || !agent.running(); }, kPrintBound) &&
                agent.running())
        << agent.text().toStdString();
    waitUntil([&] { return agent.count(QStringLiteral("busy indicator off")) >= 7; }, 10000);
    EXPECT_EQ(agent.stop(), 0);

    const QString log = agent.text();
    // The missing hot kitchen: its dialog in full, and nothing of order 1 printed after it.
    EXPECT_EQ(agent.count(QStringLiteral("چاپگر آشپزخانه(Kitchen-Hot) در دسترس نمی باشد.")), 1)
        << log.toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("receipt group \"3x\" is not an integer")), 1)
        << log.toStdString();
    // Its kitchen tickets and its invoice: the order is not there, which the log says.
    EXPECT_EQ(agent.count(QStringLiteral("order 999 does not exist; nothing printed")), 2)
        << log.toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("order 999: no kitchen printer")), 0) << log.toStdString();
    // The deleted order 1004 prints its two receipts; the cold kitchen gets the message and
    // order 1006's tickets (two copies each by its print count).
    const auto cash = ticketsIn(QDir(data).filePath(QStringLiteral("out/cashbox")));
    EXPECT_EQ(countContaining(cash, QStringLiteral("1004")), 2) << dump(cash);
    // Order 1002's base receipt came out before its broken group stopped the request.
    EXPECT_EQ(countContaining(cash, QStringLiteral("1002")), 1) << dump(cash);
    const auto cold = ticketsIn(QDir(data).filePath(QStringLiteral("out/kitchen-cold")));
    EXPECT_EQ(cold.size(), 4u) << dump(cold);
    EXPECT_EQ(countContaining(cold, QStringLiteral("DROP TABLE")), 2) << dump(cold);
    EXPECT_EQ(countContaining(cold, QStringLiteral("1006")), 2) << dump(cold);

    QSqlQuery q(connection.database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT \"FCT_ID\", \"FCT_PrintCount\" FROM \"Factor\" "
                                      "ORDER BY 1")));
    std::map<int, int> marks;
    while (q.next())
        marks[q.value(0).toInt()] = q.value(1).toInt();
    EXPECT_EQ(marks, (std::map<int, int>{{1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 0}, {6, 0}}));
}

} // namespace
