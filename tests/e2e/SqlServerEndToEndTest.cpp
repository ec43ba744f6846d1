// The real agent on Engine=sqlserver against tds-double: a wrong password and a refused login,
// Server.txt's host,port without the registry, the server gone in the middle of a drain and
// back, kill -9 during a drain, ConnectTimeout behind each way of reaching the server, and an
// agent without its SQL Server beside one of another data folder.

#include "db/TDM.h"
#include "e2e/AgentLogLines.h"
#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"
#include "support/QueuedRequest.h"
#include "support/TdsDoubleProcess.h"
#include "support/TestDatabase.h"

#include "db/Connection.h"
#include "db/ConnectionSetup.h"
#include "db/DatabaseSetup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <vector>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr int kStartBound = 30000;
constexpr int kDrainBound = 90000;

const QByteArray kPrinters = "Kitchen-Hot=pdf:out/kitchen-hot\nKitchen-Cold=pdf:out/kitchen-cold\n"
                             "CashBox=pdf:out/cashbox\nHall=pdf:out/hall\n";

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

const QByteArray kNamedInstanceRegistry =
    "[SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL]\n"
    "SQLEXPRESS=MSSQL10_50.SQLEXPRESS\n"
    "[SYSTEM\\CurrentControlSet\\Services\\MSSQL$SQLEXPRESS]\n"
    "[SYSTEM\\CurrentControlSet\\Services\\SQLAgent$SQLEXPRESS]\n";

QString browserPortInUse() {
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 1434) ? QString()
                                                     : QStringLiteral("UDP port 1434 is in use");
}

void appendAgentLines(const QString& data, const QByteArray& lines) {
    QFile ini(QDir(data).filePath(QStringLiteral("agent.ini")));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("\n[Agent]\n" + lines + '\n');
}

class SqlServerEndToEnd : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        demo_ = std::make_unique<TestDatabase>(TestEngine::Sqlite);
        ASSERT_TRUE(demo_->ok()) << demo_->error().toStdString();
        TdsDoubleProcess::Options options;
        options.databaseFile = demo_->spec().database;
        options.extra = serverOptions();
        password_ = options.password;
        if (const QString busy = portInUse(); !busy.isEmpty())
            GTEST_SKIP() << busy.toStdString();
        QString error;
        ASSERT_TRUE(server_.start(options, &error)) << error.toStdString();
    }

    virtual QStringList serverOptions() const { return {}; }
    // Why the double cannot start here (a port it needs is taken), else empty.
    virtual QString portInUse() const { return {}; }

    void countMarks() {
        ASSERT_TRUE(
            demo_->runSql(QStringLiteral("CREATE TABLE \"MarkCount\" (\"RMA_ID\" INTEGER)")));
        ASSERT_TRUE(demo_->runSql(QStringLiteral(
            "CREATE TRIGGER count_marks AFTER UPDATE OF \"RMA_IsDone\" ON \"RemoteAction\" "
            "BEGIN INSERT INTO \"MarkCount\" VALUES (NEW.\"RMA_ID\"); END")));
    }

    // The request's done flag and how often it was marked, read from the double's file.
    std::pair<bool, int> state(int id) {
        QSqlQuery q(demo_->connection().database());
        if (!q.exec(QStringLiteral("SELECT \"RMA_IsDone\", (SELECT COUNT(*) FROM \"MarkCount\" m "
                                   "WHERE m.\"RMA_ID\" = %1) FROM \"RemoteAction\" "
                                   "WHERE \"RMA_ID\" = %1")
                        .arg(id)) ||
            !q.next())
            return {false, 0};
        return {q.value(0).toInt() != 0, q.value(1).toInt()};
    }

    bool demoDone(int id) {
        QSqlQuery q(demo_->connection().database());
        return q.exec(QStringLiteral("SELECT \"RMA_IsDone\" FROM \"RemoteAction\" WHERE "
                                     "\"RMA_ID\" = %1")
                          .arg(id)) &&
               q.next() && q.value(0).toInt() != 0;
    }

    std::unique_ptr<TestDatabase> demo_;
    TdsDoubleProcess server_;
    QString password_;
};

// The operator is told once in Persian, the log says why in English without the password, and
// the login is not tried again before a pause: no login every 3 s.
TEST_F(SqlServerEndToEnd, AWrongPasswordIsToldOnceAndNotTriedAgainAtOnce) {
    const QString data = folder(QStringLiteral("Kestrel"));
    const QByteArray wrong = "Wrong-4711";
    writeSqlServerFolder(data, server_.port(), wrong, kPrinters);
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("SQL Server refused the login publicuser")) > 0; },
        kStartBound))
        << agent.text().toStdString();
    QTest::qWait(10000);
    ASSERT_TRUE(agent.running()) << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("Login failed for user 'publicuser'")), 1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("SQL Server refused the login publicuser (error 18456)")),
              1);
    EXPECT_EQ(agent.count(QStringLiteral("the next try in 30 s")), 1) << agent.text().toStdString();
    EXPECT_EQ(
        agent.count(QStringLiteral("message [خطا]: ") + db::ConnectionSetup::loginRefusedText()), 1)
        << agent.text().toStdString();
    EXPECT_FALSE(agent.text().contains(QString::fromUtf8(wrong)));
    EXPECT_EQ(server_.log().count(QStringLiteral("login refused")), 1)
        << server_.log().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("connection step: database connected")), 0);
    EXPECT_EQ(agent.stop(), 0);
}

// The server refuses every login for a while (the login disabled), then accepts it again: the
// agent waits out its pause, connects, and says so.
TEST_F(SqlServerEndToEnd, ALoginRefusedForAWhileIsTriedAgainAfterThePause) {
    ASSERT_TRUE(server_.command(QStringLiteral("refuse-logins")));
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    const int id = QueueKitchenRequest(demo_->dm(), 1);
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("SQL Server refused the login publicuser")) > 0; },
        kStartBound))
        << agent.text().toStdString();
    ASSERT_TRUE(server_.command(QStringLiteral("accept-logins")));
    const qsizetype refused = server_.log().count(QStringLiteral("login refused"));
    EXPECT_EQ(refused, 1) << server_.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return demoDone(id) || !agent.running(); },
                          db::ConnectionSetup::FirstLoginPauseSecs * 1000 + kDrainBound))
        << agent.text().toStdString();
    EXPECT_EQ(server_.log().count(QStringLiteral("login refused")), refused);
    EXPECT_EQ(agent.count(QStringLiteral("SQL Server accepts the login now")), 1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("message [")), 1) << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);
}

// Server.txt's host,port reaches the server without the registry: an empty registry.ini, no
// service started, and kestrelctl enqueue on the same folder queues through it too.
TEST_F(SqlServerEndToEnd, HostAndPortNeedNoRegistry) {
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    writeFile(QDir(data).filePath(QStringLiteral("registry.ini")), {});
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil(
        [&] {
            return agent.count(QStringLiteral("connection step: database connected")) == 1 ||
                   !agent.running();
        },
        kStartBound))
        << agent.text().toStdString();
    const int id = enqueue(data, {QStringLiteral("--order"), QStringLiteral("2"),
                                  QStringLiteral("--type"), QStringLiteral("1")});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitUntil([&] { return demoDone(id) || !agent.running(); }, kDrainBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("a server reached by its port, so no service is started")),
              1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("message [")), 0) << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);
}

// Two agents on one machine, each on its own data folder. The one whose SQL Server is not
// installed (no instance in its registry, Server.txt naming no port) tells the operator and
// ends itself with code 0; the other goes on printing.
TEST_F(SqlServerEndToEnd, AnAgentWithoutItsSqlServerEndsAloneAndAnotherFolderKeepsPrinting) {
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    const int first = QueueKitchenRequest(demo_->dm(), 1);
    AgentProcess bystander(data);
    ASSERT_TRUE(bystander.start());
    ASSERT_TRUE(waitUntil([&] { return demoDone(first) || !bystander.running(); },
                          kStartBound + kDrainBound))
        << bystander.text().toStdString();

    const QString broken = folder(QStringLiteral("broken"));
    writeFile(QDir(broken).filePath(QStringLiteral("agent.ini")),
              "[Database]\nEngine=sqlserver\nSqlLoginPassword=not-used\nConnectTimeout=3\n"
              "[Printers]\nKitchen-Hot=pdf:out/kitchen-hot\n");
    QFile::setPermissions(QDir(broken).filePath(QStringLiteral("agent.ini")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeFile(QDir(broken).filePath(QStringLiteral("registry.ini")), {});
    AgentProcess agent(broken);
    ASSERT_TRUE(agent.start());
    EXPECT_EQ(agent.waitForExit(kStartBound), 0) << agent.text().toStdString();
    EXPECT_EQ(
        agent.count(QStringLiteral("message [تاييد]: سرویس SQL Server به درستی نصب نشده است")), 1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("processes: ended")), 0) << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("processes: ending this process (RemoteAction of the "
                                         "data folder ")),
              1)
        << agent.text().toStdString();

    const int second = QueueKitchenRequest(demo_->dm(), 2);
    ASSERT_TRUE(waitUntil([&] { return demoDone(second) || !bystander.running(); }, kDrainBound))
        << bystander.text().toStdString();
    EXPECT_TRUE(bystander.running());
    EXPECT_EQ(bystander.stop(), 0) << bystander.text().toStdString();
}

TEST_F(SqlServerEndToEnd, TheServerGoneInTheMiddleOfADrainLosesNothing) {
    countMarks();
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    // Waiters' devices write to the database themselves, the agent reaches it through TDS.
    std::vector<int> ids;
    for (int order : {1, 2, 3})
        ids.push_back(QueueKitchenRequest(demo_->dm(), order));

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return state(ids.front()).first || !agent.running(); },
                          kStartBound + kDrainBound))
        << agent.text().toStdString();
    ASSERT_TRUE(server_.command(QStringLiteral("down")));
    ASSERT_TRUE(server_.command(QStringLiteral("drop")));
    for (int order : {4, 5, 6})
        ids.push_back(QueueKitchenRequest(demo_->dm(), order));
    QTest::qWait(8000);
    ASSERT_TRUE(server_.command(QStringLiteral("up")));

    ASSERT_TRUE(waitUntil(
        [&] {
            for (int id : ids)
                if (!state(id).first)
                    return false;
            return true;
        },
        kDrainBound))
        << agent.text().toStdString();
    for (int id : ids)
        EXPECT_EQ(state(id).second, 1) << "request " << id;
    EXPECT_EQ(agent.count(QStringLiteral("connection step: database connected")), 2)
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);
}

// SQL Server keeps no claims: a request the killed agent printed but had not marked is simply
// still pending, and the next agent prints it again without the repeat flag, as the
// installation's own agents always have.
TEST_F(SqlServerEndToEnd, KilledDuringADrainEveryRequestPrintsAndAReprintIsPlain) {
    countMarks();
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    appendAgentLines(data, "Backlog=drain");
    std::vector<int> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(QueueKitchenRequest(demo_->dm(), 1 + i % 6));

    std::map<int, std::vector<bool>> copies; // id -> repeat flag of each dispatch, in order
    std::set<int> inFlightAtAKill;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        AgentProcess agent(data);
        ASSERT_TRUE(agent.start());
        // Killed once a request of this run is marked and another one is under way.
        ASSERT_TRUE(waitUntil(
            [&] {
                const QStringList lines = agent.lines();
                const std::size_t marked = markedIn(lines).size();
                return marked > 0 && dispatches(lines).size() > marked;
            },
            kStartBound + kDrainBound))
            << agent.text().toStdString();
        agent.kill();
        const QStringList lines = agent.lines();
        const std::set<int> done = markedIn(lines);
        for (const Dispatch& d : dispatches(lines)) {
            copies[d.id].push_back(d.repeat);
            if (done.count(d.id) == 0)
                inFlightAtAKill.insert(d.id);
        }
    }

    AgentProcess last(data);
    ASSERT_TRUE(last.start());
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int id : ids)
                if (!state(id).first)
                    return false;
            return true;
        },
        kStartBound + kDrainBound))
        << last.text().toStdString();
    EXPECT_EQ(last.stop(), 0) << last.text().toStdString();
    for (const Dispatch& d : dispatches(last.lines()))
        copies[d.id].push_back(d.repeat);

    EXPECT_FALSE(inFlightAtAKill.empty());
    int printedAgain = 0;
    for (int id : ids) {
        SCOPED_TRACE(id);
        const std::vector<bool>& c = copies[id];
        ASSERT_FALSE(c.empty()) << "never printed";
        EXPECT_EQ(state(id).second, 1) << "marked more than once";
        for (bool repeat : c)
            EXPECT_FALSE(repeat);
        if (c.size() > 1) {
            ++printedAgain;
            // Only what a kill caught between print and mark comes out twice.
            EXPECT_EQ(inFlightAtAKill.count(id), 1u);
            EXPECT_EQ(c.size(), 2u);
        }
    }
    EXPECT_EQ(last.count(QStringLiteral("is handed out again")), 0);
    EXPECT_GE(printedAgain, 1);
    std::cout << "[ figures  ] " << inFlightAtAKill.size() << " requests in flight at a kill, "
              << printedAgain << " printed again\n";
}

class NamedSqlServerInstance : public SqlServerEndToEnd {
protected:
    QStringList serverOptions() const override {
        return {QStringLiteral("--browser"), QStringLiteral("SQLEXPRESS")};
    }
    QString portInUse() const override {
        QUdpSocket probe;
        return probe.bind(QHostAddress::LocalHost, 1434)
                   ? QString()
                   : QStringLiteral("UDP port 1434 is in use");
    }
};

// host\instance: the registry names the instance, Server.txt the bare host, and the port comes
// from the SQL Browser on UDP 1434. A kitchen request queued there prints and is marked.
TEST_F(NamedSqlServerInstance, IsFoundThroughTheBrowserAndPrints) {
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    QFile server(QDir(data).filePath(QStringLiteral("Server.txt")));
    ASSERT_TRUE(server.open(QIODevice::WriteOnly | QIODevice::Truncate));
    server.write("127.0.0.1");
    server.close();
    QFile registry(QDir(data).filePath(QStringLiteral("registry.ini")));
    ASSERT_TRUE(registry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    registry.write("[SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL]\n"
                   "SQLEXPRESS=MSSQL10_50.SQLEXPRESS\n"
                   "[SYSTEM\\CurrentControlSet\\Services\\MSSQL$SQLEXPRESS]\n"
                   "[SYSTEM\\CurrentControlSet\\Services\\SQLAgent$SQLEXPRESS]\n");
    registry.close();
    const int id = QueueKitchenRequest(demo_->dm(), 1);

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(
        waitUntil([&] { return demoDone(id) || !agent.running(); }, kStartBound + kDrainBound))
        << agent.text().toStdString() << server_.log().toStdString();
    EXPECT_TRUE(demoDone(id));
    EXPECT_TRUE(server_.log().contains(QStringLiteral("browser: asked for SQLEXPRESS")))
        << server_.log().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("connection step: database connected")), 1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);
}

class SilentSqlServer : public SqlServerEndToEnd {
protected:
    QStringList serverOptions() const override { return {QStringLiteral("--stall")}; }
};

// A port that accepts and says nothing: ConnectTimeout ends each try, the agent says the
// database cannot be reached, keeps trying, and connects once the server answers.
TEST_F(SilentSqlServer, ConnectTimeoutBoundsEachTryAndTheAgentKeepsTrying) {
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    AgentProcess agent(data);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return agent.count(QStringLiteral("database not reachable")) > 0; },
                          kStartBound))
        << agent.text().toStdString();
    // ConnectTimeout=3; the start itself and a loaded machine add a few seconds.
    EXPECT_LE(clock.elapsed(), 12000) << agent.text().toStdString();
    ASSERT_TRUE(agent.running());
    const qsizetype tries = server_.log().count(QStringLiteral("connection accepted"));
    EXPECT_GE(tries, 1);
    QTest::qWait(8000);
    EXPECT_GT(server_.log().count(QStringLiteral("connection accepted")), tries)
        << server_.log().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("connection step: database connected")), 0);

    ASSERT_TRUE(server_.command(QStringLiteral("resume")));
    ASSERT_TRUE(waitUntil(
        [&] { return agent.count(QStringLiteral("connection step: database connected")) == 1; },
        kStartBound))
        << agent.text().toStdString() << server_.log().toStdString();
    EXPECT_EQ(agent.stop(), 0);
}

// ConnectTimeout bounds a try whichever way the server is reached: a named instance of the
// registry found through the SQL Server Browser, a host\instance of Server.txt, each with a
// browser that never answers or with a server behind it that accepts and says nothing (host,port
// is SilentSqlServer above). The agent keeps trying, and connects once the server answers.
struct TimeoutCase {
    const char* name;
    bool registryNamesInstance; // else the default instance and Server.txt's host\instance
    bool browserAnswers;        // else a browser that takes the question and never answers
};

class ConnectTimeoutBehindEachVariant : public SqlServerEndToEnd,
                                        public ::testing::WithParamInterface<TimeoutCase> {
protected:
    QStringList serverOptions() const override {
        if (!GetParam().browserAnswers)
            return {QStringLiteral("--stall")};
        return {QStringLiteral("--stall"), QStringLiteral("--browser"),
                QStringLiteral("SQLEXPRESS")};
    }
    QString portInUse() const override { return browserPortInUse(); }
};

TEST_P(ConnectTimeoutBehindEachVariant, BoundsEachTryAndTheAgentKeepsTrying) {
    const TimeoutCase& c = GetParam();
    std::unique_ptr<QUdpSocket> silentBrowser;
    if (!c.browserAnswers) {
        silentBrowser = std::make_unique<QUdpSocket>();
        ASSERT_TRUE(silentBrowser->bind(QHostAddress::LocalHost, 1434));
    }
    const QString data = folder(QStringLiteral("Kestrel"));
    writeSqlServerFolder(data, server_.port(), password_.toUtf8(), kPrinters);
    writeFile(QDir(data).filePath(QStringLiteral("Server.txt")),
              c.registryNamesInstance ? "127.0.0.1" : "127.0.0.1\\SQLEXPRESS");
    if (c.registryNamesInstance)
        writeFile(QDir(data).filePath(QStringLiteral("registry.ini")), kNamedInstanceRegistry);

    AgentProcess agent(data);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return agent.count(QStringLiteral("database not reachable")) > 0; },
                          kStartBound))
        << agent.text().toStdString();
    // ConnectTimeout=3 for each of the two variants that go out (the SQL login and the
    // Windows login); the start itself and a loaded machine add a few seconds.
    EXPECT_LE(clock.elapsed(), 15000) << agent.text().toStdString();
    ASSERT_TRUE(agent.running());
    if (c.browserAnswers) {
        EXPECT_TRUE(server_.log().contains(QStringLiteral("browser: asked for SQLEXPRESS")));
        EXPECT_GE(server_.log().count(QStringLiteral("connection accepted")), 1)
            << server_.log().toStdString();
    } else {
        EXPECT_TRUE(silentBrowser->hasPendingDatagrams());
        EXPECT_EQ(server_.log().count(QStringLiteral("connection accepted")), 0);
    }
    // Tried again, each try as bounded.
    const qsizetype accepted = server_.log().count(QStringLiteral("connection accepted"));
    if (silentBrowser)
        while (silentBrowser->hasPendingDatagrams())
            silentBrowser->receiveDatagram();
    QTest::qWait(8000);
    ASSERT_TRUE(agent.running());
    if (silentBrowser)
        EXPECT_TRUE(silentBrowser->hasPendingDatagrams()) << agent.text().toStdString();
    else
        EXPECT_GT(server_.log().count(QStringLiteral("connection accepted")), accepted)
            << server_.log().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("connection step: database connected")), 0);
    if (c.browserAnswers) {
        ASSERT_TRUE(server_.command(QStringLiteral("resume")));
        ASSERT_TRUE(waitUntil(
            [&] { return agent.count(QStringLiteral("connection step: database connected")) == 1; },
            kStartBound))
            << agent.text().toStdString() << server_.log().toStdString();
    }
    EXPECT_EQ(agent.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, ConnectTimeoutBehindEachVariant,
    ::testing::Values(TimeoutCase{"NamedInstanceStalledServer", true, true},
                      TimeoutCase{"NamedInstanceSilentBrowser", true, false},
                      TimeoutCase{"HostBackslashInstanceStalledServer", false, true},
                      TimeoutCase{"HostBackslashInstanceSilentBrowser", false, false}),
    [](const ::testing::TestParamInfo<TimeoutCase>& info) { return std::string(info.param.name); });

// kestrelctl init --demo on SQL Server fills an empty database only: the tables of a fresh
// install and the demo restaurant (Persian texts as nvarchar), after which the agent prints
// from it. A database holding tables, or one without the procedures the agent calls, is the
// point-of-sale system's to set up: nothing is sent that would change it.
class SqlServerInit : public DataFolderTest {
protected:
    // tds-double on an empty SQLite file, with extra options.
    void startOnEmptyFile(const QStringList& extra = {}) {
        file_ = QDir(dir_.path()).filePath(QStringLiteral("installation.db"));
        QString error;
        ASSERT_TRUE(db::DatabaseSetup::createSqliteFile(file_, &error)) << error.toStdString();
        TdsDoubleProcess::Options options;
        options.databaseFile = file_;
        options.extra = extra;
        password_ = options.password;
        ASSERT_TRUE(server_.start(options, &error)) << error.toStdString();
        data_ = folder(QStringLiteral("Kestrel"));
        writeSqlServerFolder(data_, server_.port(), password_.toUtf8(), kPrinters);
    }

    // Statements the double was sent since offset that would change its database.
    QStringList changes(qsizetype offset) {
        static const QRegularExpression change(
            QStringLiteral("(batch|rpc sp_\\w+) .*\\b(CREATE|INSERT|UPDATE|DELETE|DROP|ALTER|"
                           "IDENTITY_INSERT)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        QStringList found;
        for (const QString& line : server_.log().mid(offset).split(u'\n'))
            if (change.match(line).hasMatch())
                found.append(line);
        return found;
    }

    qint64 rows(const QString& table) {
        db::Connection c;
        db::ConnectionParams spec;
        spec.database = file_;
        spec.agentSession = false;
        if (!c.open(spec))
            return -1;
        QSqlQuery q(c.database());
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)) || !q.next())
            return -1;
        return q.value(0).toLongLong();
    }

    QString file_;
    QString data_;
    QString password_;
    TdsDoubleProcess server_;
};

TEST_F(SqlServerInit, DemoFillsAnEmptyDatabaseOnceAndTheAgentPrintsFromIt) {
    startOnEmptyFile();
    const CtlResult init = runKestrelctl(data_, {QStringLiteral("init"), QStringLiteral("--demo")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString() << server_.log().toStdString();
    EXPECT_TRUE(init.out.contains(QStringLiteral("demo restaurant loaded")))
        << init.out.toStdString();
    EXPECT_EQ(rows(QStringLiteral("Lookup")), 16);
    EXPECT_EQ(rows(QStringLiteral("Factor")), 6);
    // The Persian texts went as N'...' and arrived whole.
    EXPECT_TRUE(server_.log().contains(QStringLiteral("N'تبلت سالن ۱'")))
        << server_.log().toStdString();
    {
        db::Connection c;
        db::ConnectionParams spec;
        spec.database = file_;
        spec.agentSession = false;
        ASSERT_TRUE(c.open(spec));
        QSqlQuery q(c.database());
        ASSERT_TRUE(q.exec(QStringLiteral(
            "SELECT \"LKP_Title\" FROM \"Lookup\" WHERE \"LKP_Caption\" = 'PDA-01'")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("تبلت سالن ۱"));
    }

    AgentProcess agent(data_);
    ASSERT_TRUE(agent.start());
    const int id = enqueue(data_, {QStringLiteral("--order"), QStringLiteral("1"),
                                   QStringLiteral("--type"), QStringLiteral("1")});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(
        waitUntil([&] { return markedIn(agent.lines()).count(id) == 1 || !agent.running(); },
                  kStartBound + kDrainBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);

    // Now it holds the restaurant's tables: init --demo again changes nothing.
    const qsizetype before = server_.log().size();
    const qint64 requests = rows(QStringLiteral("RemoteAction"));
    const CtlResult again =
        runKestrelctl(data_, {QStringLiteral("init"), QStringLiteral("--demo")});
    EXPECT_NE(again.exitCode, 0);
    EXPECT_TRUE(again.err.contains(QStringLiteral("already holds")) &&
                again.err.contains(QStringLiteral("init changes nothing in it")))
        << again.err.toStdString();
    EXPECT_EQ(changes(before), QStringList()) << server_.log().mid(before).toStdString();
    EXPECT_EQ(rows(QStringLiteral("RemoteAction")), requests);
    EXPECT_EQ(rows(QStringLiteral("Lookup")), 16);
}

TEST_F(SqlServerInit, AnEmptyDatabaseWithoutTheProceduresIsLeftAlone) {
    startOnEmptyFile({QStringLiteral("--without-procedure"), QStringLiteral("RMA_Select")});
    const qsizetype before = server_.log().size();
    const CtlResult init = runKestrelctl(data_, {QStringLiteral("init"), QStringLiteral("--demo")});
    EXPECT_NE(init.exitCode, 0);
    EXPECT_TRUE(init.err.contains(QStringLiteral("lacks procedures the agent calls (RMA_Select)")))
        << init.err.toStdString();
    EXPECT_EQ(changes(before), QStringList()) << server_.log().mid(before).toStdString();
    EXPECT_EQ(rows(QStringLiteral("Lookup")), -1); // no such table
}

} // namespace
