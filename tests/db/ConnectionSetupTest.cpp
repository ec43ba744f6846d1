/*
 * Checks how a database connection is chosen and opened from the configuration, the registry and
 * Server.txt, and what is shown, logged and written on the way. The fixture joins ConnectionSetup
 * to fake platform services and to hooks that record texts, messages and connection strings. A
 * test first fills the registry, files and configuration, then calls setup(), which builds the
 * object on first use and keeps it, so that later calls behave like further ticks of one process.
 * SQL Server tests mostly replace the real open with a recorded one; the SQLite and PostgreSQL
 * tests open for real. The last tests cover the list search used to pick instances by their id.
 */
#include "db/ConnectionSetup.h"

#include "db/TDM.h"
#include "platform/fake/FakeProcessControl.h"
#include "platform/fake/FakeRegistry.h"
#include "platform/fake/FakeServiceControl.h"
#include "platform/fake/FakeSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrel;
using kestrel::db::ConnectionSetup;

namespace {

// Value names under this key are instance names and the data are their ids. In these tests ids
// with MSSQL10 qualify and ids with MSSQL11 do not.
const QString kInstances =
    QStringLiteral("SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL");
// Ends in a backslash because service names are appended to it directly.
const QString kServices = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\");
// The expected connection strings below spell this value out, so a change here has to be made
// there too.
const QString kPassword = QStringLiteral("Pa55word");

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A marker stands for a file that cannot be opened, so a test can tell an empty
    // InstanceName.txt from one that was not written.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT_TRUE needs a function that returns void. A failure marks the test as failed but
    // leaves just this helper; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct Msg {
    QString text;
    int kind;
    int buttons;
    int layout;
};

// The setup_ member is declared last and so destroyed first, while the fakes passed to it and the
// lists its hooks append to still exist.
class ConnectionSetupTest : public ::testing::Test {
protected:
    ConnectionSetupTest() {
        // The slash at the end matters: file() and the expected texts join names to this folder by
        // plain concatenation.
        state.DataFolder = dir.path() + u'/';
        // Debug texts are shown in debug mode alone, and most tests compare them, so it is on
        // unless a test turns it off.
        state.DebugMode = true;
        config.engine = db::Engine::SqlServer;
        config.SqlLoginPassword = kPassword;
        config.connectTimeoutSecs = 1;
    }

    // Builds the set-up on the first call and returns the same one until restart(). The realOpen
    // flag is read just at that moment, so a test must set it beforehand; accept is looked up at
    // each open and can change between runs.
    ConnectionSetup& setup() {
        if (!setup_) {
            ConnectionSetup::Hooks hooks;
            hooks.showDebug = [this](const QString& t) { debug.append(t); };
            hooks.showMsg = [this](const QString& t, std::uint8_t k, std::uint8_t b,
                                   std::uint8_t l) {
                msgs.push_back({t, k, b, l});
                return 0;
            };
            hooks.log = [this](const QString& t) { logs.append(t); };
            // With realOpen set the hook stays empty and the set-up opens dm.ADOConnection itself;
            // otherwise each attempt is recorded and nothing is connected.
            if (!realOpen) {
                hooks.open = [this](const db::ConnectionParams& spec) {
                    opened.append(spec.odbcConnectionString);
                    // An unset accept refuses each attempt. It is tested before the call because
                    // calling an empty std::function throws.
                    return accept && accept(spec.odbcConnectionString);
                };
            }
            setup_ = std::make_unique<ConnectionSetup>(
                dm, state, config, ConnectionSetup::Platform{registry, services, processes, system},
                hooks);
        }
        return *setup_;
    }

    // The order of the calls matters: tests expect instances to be tried in the order in which
    // they were added.
    void addInstance(const QString& name, const QString& id) {
        registry.setValue(kInstances, name, id);
    }
    // Registers both keys that a service check looks for. A test that wants an incomplete instance
    // adds one key by hand instead.
    void addServiceKeys(const QString& service, const QString& agent) {
        registry.addKey(kServices + service);
        registry.addKey(kServices + agent);
    }
    QString file(const QString& name) const { return state.DataFolder + name; }

    QTemporaryDir dir;
    AppState state;
    AgentConfig config;
    db::TDM dm;
    platform::FakeRegistry registry;
    platform::FakeServiceControl services;
    platform::FakeProcessControl processes;
    platform::FakeSystemInfo system;
    bool realOpen = false;
    std::function<bool(const QString&)> accept;
    QStringList debug;
    QStringList logs;
    QStringList opened;
    std::vector<Msg> msgs;

    // A new set-up, as in a new process.
    void restart() { setup_.reset(); }

private:
    std::unique_ptr<ConnectionSetup> setup_;
};

// Builds the expected FreeTDS string. The tail holds the login part and must end in a semicolon,
// since TDS_Version follows it directly.
QString odbcFor(const QString& dataSource, const QString& tail) {
    return QStringLiteral("Driver={FreeTDS};Server=") + dataSource +
           QStringLiteral(";Database=Kestrel;") + tail +
           QStringLiteral("TDS_Version=7.3;ClientCharset=UTF-8");
}

} // namespace

// The instance name MSSQLSERVER adds no suffix, so the server is named alone. The first variant is
// accepted, hence one recorded open instead of three.
TEST_F(ConnectionSetupTest, DefaultInstanceOnlyConnectsWithTheBareServerName) {
    addInstance(QStringLiteral("MSSQLSERVER"), QStringLiteral("MSSQL10.MSSQLSERVER"));
    accept = [](const QString&) { return true; };

    EXPECT_TRUE(setup().ConnectDatabase());

    EXPECT_EQ(opened, QStringList{odbcFor(QStringLiteral("127.0.0.1"),
                                          QStringLiteral("UID=publicuser;PWD=Pa55word;"))});
    EXPECT_EQ(
        debug,
        (QStringList{
            QStringLiteral("Start Set ADO Connection"),
            QStringLiteral("Windows 32Bit!"),
            QStringLiteral("Number Of Instance Names: 1"),
            QStringLiteral("Instance Names1: MSSQLSERVER"),
            QStringLiteral("Provider=SQLNCLI10; Password=****;Persist Security Info=True;User "
                           "ID=publicuser;Initial Catalog=Kestrel;Data Source=(Local);Initial "
                           "File Name=\"\";Server SPN=\"\";Type System Version=SQL Server 2008"),
            QStringLiteral(
                "Successfully Connect To SQL SERVER. (With InstanceNames1: MSSQLSERVER)"),
        }));
    // Server.txt was missing: created with "(Local)" and no line end, used in the same run.
    EXPECT_EQ(readFile(file(QStringLiteral("Server.txt"))), QByteArray("(Local)"));
    // The file must exist and be empty, which records that the default instance was used; an
    // absent file would read as "<missing>".
    EXPECT_EQ(readFile(file(QStringLiteral("InstanceName.txt"))), QByteArray(""));
    EXPECT_EQ(registry.lastView(), platform::Registry::View::Default);
}

// No accept is set, so all three variants are tried: SQL login through FreeTDS, a trusted
// connection through the Native Client, then a trusted one through FreeTDS. The line end and
// second line of Server.txt must not reach any of them.
TEST_F(ConnectionSetupTest, NamedInstanceTriesAllThreeVariantsWithItsSuffix) {
    addInstance(QStringLiteral("SQLEXPRESS"), QStringLiteral("MSSQL10.SQLEXPRESS"));
    writeFile(file(QStringLiteral("Server.txt")), "(Local)\r\nsecond line\r\n");

    EXPECT_FALSE(setup().ConnectDatabase());

    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0], odbcFor(QStringLiteral("127.0.0.1\\SQLEXPRESS"),
                                 QStringLiteral("UID=publicuser;PWD=Pa55word;")));
    // The Native Client keeps "(Local)" as the server name; just the FreeTDS strings turn it into
    // 127.0.0.1.
    EXPECT_EQ(opened[1], QStringLiteral("Driver={SQL Server Native Client 10.0};Password=Pa55word;"
                                        "Server=(Local)\\SQLEXPRESS;Database=Kestrel;Trusted_"
                                        "Connection=yes;Type System Version= SQL Server 2008"));
    EXPECT_EQ(opened[2], odbcFor(QStringLiteral("127.0.0.1\\SQLEXPRESS"),
                                 QStringLiteral("Trusted_Connection=Yes;")));
    EXPECT_EQ(readFile(file(QStringLiteral("InstanceName.txt"))), QByteArray("\\SQLEXPRESS"));
    EXPECT_EQ(
        debug.mid(4),
        (QStringList{
            QStringLiteral(
                "Provider=SQLNCLI10; Password=****;Persist Security Info=True;User "
                "ID=publicuser;Initial Catalog=Kestrel;Data Source=(Local)\\SQLEXPRESS;"
                "Initial File Name=\"\";Server SPN=\"\";Type System Version=SQL Server 2008"),
            QStringLiteral("Driver={SQL Server Native Client 10.0};Password=****;Server=(Local)\\"
                           "SQLEXPRESS;Database=Kestrel;Trusted_Connection=yes;Type System "
                           "Version= SQL Server 2008"),
            QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Password=****;Data "
                           "Source=(Local)\\SQLEXPRESS;Persist Security Info=False;Initial "
                           "Catalog=Kestrel;Type System Version=  SQL Server 2008"),
            QStringLiteral("Connect To SQL SERVER Fail! (With InstanceNames1: SQLEXPRESS)"),
        }));
    for (const QString& text : debug + logs)
        EXPECT_FALSE(text.contains(kPassword)) << text.toStdString();
}

// Both instances are counted, but the numbering covers the qualifying ones alone: SQL2008 is
// second in the registry and still shows as "Instance Names1".
TEST_F(ConnectionSetupTest, A2012InstanceListedFirstIsSkipped) {
    addInstance(QStringLiteral("SQL2012"), QStringLiteral("MSSQL11.SQL2012"));
    addInstance(QStringLiteral("SQL2008"), QStringLiteral("MSSQL10.SQL2008"));
    accept = [](const QString&) { return true; };

    EXPECT_TRUE(setup().ConnectDatabase());
    EXPECT_TRUE(debug.contains(QStringLiteral("Number Of Instance Names: 2")));
    EXPECT_TRUE(debug.contains(QStringLiteral("Instance Names1: SQL2008")));
    EXPECT_TRUE(debug.contains(
        QStringLiteral("Successfully Connect To SQL SERVER. (With InstanceNames1: SQL2008)")));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].contains(QStringLiteral("Server=127.0.0.1\\SQL2008;")));
    EXPECT_EQ(readFile(file(QStringLiteral("InstanceName.txt"))), QByteArray("\\SQL2008"));
}

TEST_F(ConnectionSetupTest, TwoInstancesAreTriedInRegistryOrderUntilOneOpens) {
    addInstance(QStringLiteral("FIRST"), QStringLiteral("MSSQL10.FIRST"));
    addInstance(QStringLiteral("SECOND"), QStringLiteral("MSSQL10_50.SECOND"));
    accept = [](const QString& cs) { return cs.contains(QStringLiteral("\\SECOND;")); };

    EXPECT_TRUE(setup().ConnectDatabase());
    // FIRST uses up its three variants at indexes 0 to 2, and the first variant of SECOND opens at
    // index 3, which makes four attempts.
    ASSERT_EQ(opened.size(), 4);
    EXPECT_TRUE(opened[2].contains(QStringLiteral("\\FIRST;")));
    EXPECT_TRUE(opened[3].contains(QStringLiteral("\\SECOND;")));
    EXPECT_TRUE(
        debug.contains(QStringLiteral("Connect To SQL SERVER Fail! (With InstanceNames1: FIRST)")));
    EXPECT_TRUE(debug.contains(QStringLiteral("Instance Names2: SECOND")));
    EXPECT_TRUE(debug.contains(
        QStringLiteral("Successfully Connect To SQL SERVER. (With InstanceNames2: SECOND)")));
    // The file holds the suffix of the instance that opened, not of the one that failed before it.
    EXPECT_EQ(readFile(file(QStringLiteral("InstanceName.txt"))), QByteArray("\\SECOND"));

    // The first that opens ends the walk.
    opened.clear();
    accept = [](const QString&) { return true; };
    // The same set-up starts again at the top of the list; its earlier success with SECOND does
    // not change the order.
    EXPECT_TRUE(setup().ConnectDatabase());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].contains(QStringLiteral("\\FIRST;")));
    EXPECT_EQ(readFile(file(QStringLiteral("InstanceName.txt"))), QByteArray("\\FIRST"));
}

// Where several instances qualify, the service check takes the last one, while ConnectDatabase
// starts with the first. NEWER comes last and has both service keys, but its MSSQL11 id rules it
// out, so SECOND is started.
TEST_F(ConnectionSetupTest, ServiceCheckStartsTheLastQualifyingInstance) {
    addInstance(QStringLiteral("FIRST"), QStringLiteral("MSSQL10.FIRST"));
    addInstance(QStringLiteral("SECOND"), QStringLiteral("MSSQL10.SECOND"));
    addInstance(QStringLiteral("NEWER"), QStringLiteral("MSSQL11.NEWER"));
    addServiceKeys(QStringLiteral("MSSQL$FIRST"), QStringLiteral("SQLAgent$FIRST"));
    addServiceKeys(QStringLiteral("MSSQL$SECOND"), QStringLiteral("SQLAgent$SECOND"));
    addServiceKeys(QStringLiteral("MSSQL$NEWER"), QStringLiteral("SQLAgent$NEWER"));

    setup().EnsureSqlServerRunning();
    // Order counts in this comparison: start the agent service, start the server service, then set
    // the server to start automatically.
    EXPECT_EQ(services.commands,
              (QStringList{QStringLiteral("cmd.exe /C sc.exe Start SQLAgent$SECOND"),
                           QStringLiteral("cmd.exe /C sc.exe Start MSSQL$SECOND"),
                           QStringLiteral("cmd.exe /C sc.exe Config MSSQL$SECOND start= auto")}));
    EXPECT_TRUE(processes.events.isEmpty());
    EXPECT_TRUE(msgs.empty());
}

// SECOND has its server key but no agent key, so the choice falls back to FIRST even though SECOND
// is listed later.
TEST_F(ConnectionSetupTest, InstanceWithoutItsAgentKeyDoesNotQualify) {
    addInstance(QStringLiteral("FIRST"), QStringLiteral("MSSQL10.FIRST"));
    addInstance(QStringLiteral("SECOND"), QStringLiteral("MSSQL10.SECOND"));
    addServiceKeys(QStringLiteral("MSSQL$FIRST"), QStringLiteral("SQLAgent$FIRST"));
    registry.addKey(kServices + QStringLiteral("MSSQL$SECOND"));

    setup().EnsureSqlServerRunning();
    ASSERT_EQ(services.commands.size(), 3);
    // Index 1 is the start of the server service; index 0 is the start of its agent.
    EXPECT_EQ(services.commands[1], QStringLiteral("cmd.exe /C sc.exe Start MSSQL$FIRST"));
}

// The two paths judge the name differently. The service check treats a name that contains
// MSSQLSERVER as the default instance and uses the plain service names; connecting gives
// MSSQLSERVER2 its own suffix.
TEST_F(ConnectionSetupTest, NameContainingMssqlserverIsDefaultForServicesButGetsASuffix) {
    addInstance(QStringLiteral("MSSQLSERVER2"), QStringLiteral("MSSQL10.MSSQLSERVER2"));
    addServiceKeys(QStringLiteral("MSSQLSERVER"), QStringLiteral("SQLSERVERAGENT"));
    accept = [](const QString&) { return true; };

    setup().EnsureSqlServerRunning();
    EXPECT_EQ(services.commands,
              (QStringList{QStringLiteral("cmd.exe /C sc.exe Start SQLSERVERAGENT"),
                           QStringLiteral("cmd.exe /C sc.exe Start MSSQLSERVER"),
                           QStringLiteral("cmd.exe /C sc.exe Config MSSQLSERVER start= auto")}));

    EXPECT_TRUE(setup().ConnectDatabase());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].contains(QStringLiteral("Server=127.0.0.1\\MSSQLSERVER2;")));
    EXPECT_EQ(readFile(file(QStringLiteral("InstanceName.txt"))), QByteArray("\\MSSQLSERVER2"));
}

// The service keys are complete, but the MSSQL11 id does not qualify, so no service is started.
// The fake records the kill and the exit as events, which lets the test go on and compare their
// order.
TEST_F(ConnectionSetupTest, NoQualifyingServiceTellsTheOperatorAndEndsTheCopiesOfThisDataFolder) {
    addInstance(QStringLiteral("SQL2012"), QStringLiteral("MSSQL11.SQL2012"));
    addServiceKeys(QStringLiteral("MSSQL$SQL2012"), QStringLiteral("SQLAgent$SQL2012"));

    setup().EnsureSqlServerRunning();
    ASSERT_EQ(msgs.size(), 1u);
    // The message tells the operator in Persian that the SQL Server service is not correctly
    // installed.
    EXPECT_EQ(msgs[0].text, QStringLiteral("سرویس SQL Server به درستی نصب نشده است"));
    EXPECT_EQ(msgs[0].kind, 3);
    EXPECT_EQ(msgs[0].buttons, 0);
    EXPECT_EQ(msgs[0].layout, 2);
    EXPECT_EQ(processes.events,
              (QStringList{QStringLiteral("kill RemoteAction in ") + state.DataFolder,
                           QStringLiteral("exit 0")}));
    EXPECT_TRUE(services.commands.isEmpty());
    EXPECT_FALSE(logs.isEmpty());
}

// Two runs on one set-up stand for two ticks: each fault must give one log line in total, not one
// for each run. InstanceName.txt is written even when no instance was found.
TEST_F(ConnectionSetupTest, RegistryWithoutTheInstanceKeyIsLoggedOnceAndTriesNothing) {
    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(readFile(file(QStringLiteral("InstanceName.txt"))), QByteArray(""));
    EXPECT_TRUE(debug.contains(QStringLiteral("Number Of Instance Names: 0")));
    const QStringList keyLines = logs.filter(QStringLiteral("Instance Names\\SQL does not exist"));
    EXPECT_EQ(keyLines.size(), 1) << logs.join(u'\n').toStdString();
    EXPECT_EQ(logs.filter(QStringLiteral("MSSQL10")).size(), 1);

    // The service check falls back to its documented answer: tell and end.
    setup().EnsureSqlServerRunning();
    EXPECT_EQ(msgs.size(), 1u);
    EXPECT_EQ(processes.events.last(), QStringLiteral("exit 0"));
}

// Without a SQL Server 2008 instance in the registry, only a Server.txt that names the port
// reaches a server (as the default instance, all three variants); any other ends the agent.
struct ServerFileCase {
    // Becomes the end of the test's name, so it may hold letters, digits and underscores alone.
    const char* name;
    QByteArray serverFile; // empty: no Server.txt
    // True where Server.txt gives a usable port, so that connecting goes ahead without a
    // qualifying instance.
    bool reachedByPort;
    // Part expected in the first connection string; left empty and not read where reachedByPort is
    // false.
    const char* odbcServer;
};

class ServerFileWithoutRegistry : public ConnectionSetupTest,
                                  public ::testing::WithParamInterface<ServerFileCase> {};

TEST_P(ServerFileWithoutRegistry, OnlyAPortNeedsNoInstance) {
    const ServerFileCase& c = GetParam();
    if (!c.serverFile.isEmpty())
        writeFile(file(QStringLiteral("Server.txt")), c.serverFile);
    // The instance key exists but holds no qualifying id, so the outcome depends on Server.txt
    // alone.
    addInstance(QStringLiteral("SQL2012"), QStringLiteral("MSSQL11.SQL2012"));

    setup().EnsureSqlServerRunning();
    // False in both branches, because no accept is set. The branches differ in whether anything
    // was tried: three attempts or none.
    EXPECT_FALSE(setup().ConnectDatabase());
    if (c.reachedByPort) {
        EXPECT_TRUE(msgs.empty());
        EXPECT_TRUE(processes.events.isEmpty());
        EXPECT_TRUE(services.commands.isEmpty());
        ASSERT_EQ(opened.size(), 3) << logs.join(u'\n').toStdString();
        EXPECT_TRUE(opened[0].contains(QString::fromLatin1(c.odbcServer)))
            << opened[0].toStdString();
        EXPECT_TRUE(opened[0].contains(QStringLiteral("UID=publicuser;PWD=Pa55word;")));
        // A server reached by its port counts as the default instance, so no suffix is recorded.
        EXPECT_EQ(readFile(file(QStringLiteral("InstanceName.txt"))), QByteArray(""));
        EXPECT_TRUE(logs.filter(QStringLiteral("no service is started here")).size() == 1);
    } else {
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(processes.events,
                  (QStringList{QStringLiteral("kill RemoteAction in ") + state.DataFolder,
                               QStringLiteral("exit 0")}));
        EXPECT_TRUE(opened.isEmpty());
    }
}

// In "tcp:DB01,1500" the prefix is dropped and the comma separates host and port, which gives
// Server=DB01;Port=1500. A value without a comma, a port that is not a number, or 70000, which is
// above 65535, counts as no port and ends the agent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerFileWithoutRegistry,
    ::testing::Values(
        ServerFileCase{"HostPort", "127.0.0.1,14330", true, "Server=127.0.0.1;Port=14330;"},
        ServerFileCase{"TcpHostPortWithLineEnd", "tcp:DB01,1500\r\nignored", true,
                       "Server=DB01;Port=1500;"},
        ServerFileCase{"LocalWithPort", "(Local),1433", true, "Server=127.0.0.1;Port=1433;"},
        ServerFileCase{"NoServerFile", "", false, ""},
        ServerFileCase{"BareHost", "127.0.0.1", false, ""},
        ServerFileCase{"HostAndInstance", "127.0.0.1\\SQLEXPRESS", false, ""},
        ServerFileCase{"PortNotANumber", "127.0.0.1,sql", false, ""},
        ServerFileCase{"PortOutOfRange", "127.0.0.1,70000", false, ""}),
    [](const ::testing::TestParamInfo<ServerFileCase>& info) {
        // Names each case after its first field, so that a failure shows which Server.txt content
        // caused it.
        return std::string(info.param.name);
    });

// Only the first line counts: SERVER01 on the second line is not used as a fallback. Unlike a
// missing file, an existing one is left as it is, which the last check confirms.
TEST_F(ConnectionSetupTest, EmptyFirstLineOfServerFileFallsBackToLocalWithALogLine) {
    addInstance(QStringLiteral("MSSQLSERVER"), QStringLiteral("MSSQL10.MSSQLSERVER"));
    writeFile(file(QStringLiteral("Server.txt")), "\r\nSERVER01\r\n");

    EXPECT_FALSE(setup().ConnectDatabase());
    ASSERT_EQ(opened.size(), 3);
    EXPECT_TRUE(opened[0].contains(QStringLiteral("Server=127.0.0.1;")));
    EXPECT_TRUE(opened[1].contains(QStringLiteral("Server=(Local);")));
    EXPECT_EQ(logs.filter(QStringLiteral("Server.txt is empty")).size(), 1);
    EXPECT_EQ(readFile(file(QStringLiteral("Server.txt"))), QByteArray("\r\nSERVER01\r\n"));
}

// A host other than "(Local)" goes unchanged into both the FreeTDS and the Native Client strings.
// The file here ends its line with a bare line feed, so both kinds of line end are covered.
TEST_F(ConnectionSetupTest, ServerFileNamesTheHost) {
    addInstance(QStringLiteral("MSSQLSERVER"), QStringLiteral("MSSQL10.MSSQLSERVER"));
    writeFile(file(QStringLiteral("Server.txt")), "SERVER01\nignored");
    EXPECT_FALSE(setup().ConnectDatabase());
    ASSERT_EQ(opened.size(), 3);
    EXPECT_TRUE(opened[0].contains(QStringLiteral("Server=SERVER01;")));
    EXPECT_TRUE(opened[1].contains(QStringLiteral("Server=SERVER01;")));
}

// Server.txt can be neither read nor created in a folder that does not exist. The exception must
// stay inside ConnectDatabase, which answers false and shows the class name and message.
TEST_F(ConnectionSetupTest, MissingDataFolderFailsWithTheExceptionTexts) {
    state.DataFolder = dir.path() + QStringLiteral("/missing/");
    addInstance(QStringLiteral("MSSQLSERVER"), QStringLiteral("MSSQL10.MSSQLSERVER"));

    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_TRUE(opened.isEmpty());
    // The start text and three exception texts, and no Windows text: the run ends before the
    // registry is looked at.
    ASSERT_EQ(debug.size(), 4);
    EXPECT_EQ(debug[1], QStringLiteral("Exception Of ADO Connection!"));
    EXPECT_EQ(debug[2], QStringLiteral("Exception Class Name => std::ios_base::failure"));
    EXPECT_TRUE(debug[3].startsWith(QStringLiteral("Exception Message => ")));
    EXPECT_TRUE(debug[3].contains(QStringLiteral("Server.txt")));
    EXPECT_FALSE(QDir(state.DataFolder).exists());
}

TEST_F(ConnectionSetupTest, RegistryFailureKeepsWhatWasReadSoFar) {
    addInstance(QStringLiteral("SQLEXPRESS"), QStringLiteral("MSSQL10.SQLEXPRESS"));
    addInstance(QStringLiteral("OTHER"), QStringLiteral("MSSQL10.OTHER"));
    // The fake gives out one value and then fails, so SQLEXPRESS is known and OTHER is lost. The
    // run goes on with the shorter list and tries the three variants of SQLEXPRESS.
    registry.failAfter(kInstances, 1);
    system.wow64 = true;

    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_EQ(debug.mid(1, 3),
              (QStringList{QStringLiteral("Windows 64Bit!"),
                           QStringLiteral("Exception OF ListOfItemsInRegistryKey!"),
                           QStringLiteral("Number Of Instance Names: 1")}));
    // With wow64 set the registry must be read through the 64-bit view; the default view is
    // expected where it is not set.
    EXPECT_EQ(registry.lastView(), platform::Registry::View::Wide64);
    EXPECT_EQ(opened.size(), 3);
    EXPECT_EQ(readFile(file(QStringLiteral("InstanceName.txt"))), QByteArray("\\SQLEXPRESS"));
}

// Turning debug mode off silences the texts but changes nothing in the attempts: the three
// variants are still tried.
TEST_F(ConnectionSetupTest, OutsideDebugModeNothingIsShown) {
    state.DebugMode = false;
    addInstance(QStringLiteral("SQLEXPRESS"), QStringLiteral("MSSQL10.SQLEXPRESS"));
    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_EQ(opened.size(), 3);
    EXPECT_TRUE(debug.isEmpty());
}

TEST_F(ConnectionSetupTest, PasswordNeverShowsInDebugTextsOrLog) {
    // Semicolon and quote have a meaning in connection strings. A mask that stopped at the
    // semicolon would hide Xq7 and leave Zw9 readable, so both pieces are searched for separately
    // below.
    config.SqlLoginPassword = QStringLiteral("Xq7;Zw9\"k");
    addInstance(QStringLiteral("MSSQLSERVER"), QStringLiteral("MSSQL10.MSSQLSERVER"));
    realOpen = true; // the real FreeTDS open fails fast on a closed port and logs the string
    writeFile(file(QStringLiteral("Server.txt")), "127.0.0.1,1");

    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_FALSE(logs.isEmpty());
    for (const QString& text : debug + logs) {
        EXPECT_FALSE(text.contains(QStringLiteral("Xq7"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Zw9"))) << text.toStdString();
    }
    // One masked text for each of the three variants, which shows that the password was replaced
    // and not merely left out.
    EXPECT_EQ(debug.filter(QStringLiteral("Password=****;")).size(), 3);
}

TEST_F(ConnectionSetupTest, FailedRunLeavesTheConnectionClosedWithTheLastVariantSet) {
    addInstance(QStringLiteral("MSSQLSERVER"), QStringLiteral("MSSQL10.MSSQLSERVER"));
    realOpen = true;
    writeFile(file(QStringLiteral("Server.txt")), "127.0.0.1,1");

    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_FALSE(dm.ADOConnection.isOpen());
    EXPECT_EQ(dm.ADOConnection.spec().engine, db::Engine::SqlServer);
    EXPECT_EQ(dm.ADOConnection.spec().odbcConnectionString,
              QStringLiteral("Driver={FreeTDS};Server=127.0.0.1;Port=1;Database=Kestrel;"
                             "Trusted_Connection=Yes;TDS_Version=7.3;ClientCharset=UTF-8"));
    // The same failures on the next tick are not logged again.
    const qsizetype logged = logs.size();
    // This must run on the same set-up: the memory of what was already logged belongs to it, and
    // restart() would clear it.
    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_EQ(logs.size(), logged);
}

TEST_F(ConnectionSetupTest, SqliteEngineOpensTheFileWithoutRegistryOrServices) {
    config.engine = db::Engine::Sqlite;
    config.sqliteFile = dir.path() + QStringLiteral("/kestrel.db");
    // SQLite accepts a file of zero bytes as an empty database, so this one opens as it is and no
    // creation step is involved.
    writeFile(config.sqliteFile, QByteArray());
    realOpen = true;

    setup().EnsureSqlServerRunning();
    EXPECT_TRUE(services.commands.isEmpty());
    EXPECT_TRUE(processes.events.isEmpty());
    EXPECT_TRUE(msgs.empty());

    EXPECT_TRUE(setup().ConnectDatabase());
    EXPECT_TRUE(dm.ADOConnection.isOpen());
    // With this engine the registry is not read at all, and the two text files of the SQL Server
    // path are not made either.
    EXPECT_EQ(registry.readCount(), 0);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("Server.txt"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("InstanceName.txt"))));
    const QString described = QStringLiteral("sqlite:") + config.sqliteFile;
    EXPECT_EQ(debug, (QStringList{QStringLiteral("Start Set ADO Connection"), described,
                                  QStringLiteral("Successfully Connect To SQLite. (") + described +
                                      u')'}));
}

TEST_F(ConnectionSetupTest, SqliteEngineCreatesAMissingFileWithItsTables) {
    config.engine = db::Engine::Sqlite;
    // The folder "new" does not exist yet, so it has to be made along with the file.
    config.sqliteFile = dir.path() + QStringLiteral("/new/kestrel.db");
    realOpen = true;

    EXPECT_TRUE(setup().ConnectDatabase());
    EXPECT_TRUE(QFile::exists(config.sqliteFile));
    EXPECT_EQ(logs.filter(QStringLiteral("created")).size(), 1);
    auto query = dm.NewQuery();
    query->setCommandText(
        QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table'"));
    query->open();
    // A file that was merely opened would have no tables; a count above 0 shows that the schema
    // was put in as well.
    EXPECT_GT(query->field(QStringLiteral("n")).asInteger(), 0);
    // Ends the read before ConnectDatabase uses the same connection again.
    query->close();

    // Found the next time, not made again.
    logs.clear();
    EXPECT_TRUE(setup().ConnectDatabase());
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(ConnectionSetupTest, ANamedOrVanishedSqliteFileIsReportedNeverMadeAfresh) {
    config.engine = db::Engine::Sqlite;
    config.sqliteFile = dir.path() + QStringLiteral("/kestrel.db");
    realOpen = true;

    // agent.ini names the file: its absence is a fault, said once.
    config.sqliteFileNamed = true;
    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_FALSE(QFile::exists(config.sqliteFile));
    EXPECT_EQ(logs.filter(QStringLiteral("does not exist (named in agent.ini)")).size(), 1);

    // The default file, made on first start, then deleted under the running agent.
    config.sqliteFileNamed = false;
    // Drops the first set-up and what it remembers about the missing file, so the second part
    // starts as a new process with the changed configuration.
    restart();
    logs.clear();
    ASSERT_TRUE(setup().ConnectDatabase());
    // The connection lets go of the file before it is removed; some platforms refuse to delete a
    // file that is open.
    dm.ADOConnection.close();
    ASSERT_TRUE(QFile::remove(config.sqliteFile));
    // The set-up that made the file now finds it gone and reports that. A fresh set-up made the
    // same default file a few lines above, so the refusal depends on what this one remembers.
    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_FALSE(QFile::exists(config.sqliteFile));
    EXPECT_EQ(logs.filter(QStringLiteral("does not exist any more")).size(), 1);
}

TEST_F(ConnectionSetupTest, SqliteFileThatCannotBeMadeFailsWithOneLogLine) {
    config.engine = db::Engine::Sqlite;
    // A plain file stands where a folder is needed, so neither the folder nor the database can be
    // made. This fails whatever rights the user has, which a read-only folder would not ensure.
    writeFile(dir.path() + QStringLiteral("/plainfile"), "x");
    config.sqliteFile = dir.path() + QStringLiteral("/plainfile/kestrel.db");
    realOpen = true;

    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_FALSE(setup().ConnectDatabase());
    // Two failed runs, one log line that names the file.
    EXPECT_EQ(logs.filter(QStringLiteral("kestrel.db")).size(), 1);
    EXPECT_TRUE(debug.last().startsWith(QStringLiteral("Connect To SQLite Fail! (")));
    EXPECT_FALSE(dm.ADOConnection.isOpen());
}

TEST_F(ConnectionSetupTest, PostgresEngineConnectsAndShowsAsterisks) {
    // Needs a live server, which the environment names; without one the test is skipped and does
    // not count as failed.
    if (qEnvironmentVariableIsEmpty("KESTREL_TEST_PG_HOST"))
        GTEST_SKIP() << "no PostgreSQL server (KESTREL_TEST_PG_HOST)";
    config.engine = db::Engine::Postgres;
    config.pgHost = qEnvironmentVariable("KESTREL_TEST_PG_HOST");
    config.pgPort = qEnvironmentVariable("KESTREL_TEST_PG_PORT").toInt();
    config.pgUser = qEnvironmentVariable("KESTREL_TEST_PG_USER");
    config.pgDatabase = QStringLiteral("postgres");
    // The server is expected to let the user in without checking it. It is there to be searched
    // for in the texts below.
    config.pgPassword = QStringLiteral("unused-by-trust");
    realOpen = true;

    EXPECT_TRUE(setup().ConnectDatabase());
    EXPECT_TRUE(dm.ADOConnection.isOpen());
    // Start, description of the target and success: this engine shows none of the Windows or
    // instance texts.
    ASSERT_EQ(debug.size(), 3);
    EXPECT_TRUE(debug[1].contains(QStringLiteral("(password ****)")));
    EXPECT_TRUE(debug[2].startsWith(QStringLiteral("Successfully Connect To PostgreSQL. (")));
    for (const QString& text : debug + logs)
        EXPECT_FALSE(text.contains(QStringLiteral("unused-by-trust")));
    EXPECT_EQ(registry.readCount(), 0);
}

// Port 1 has no server in the test environment, so each open fails. The second run stands for the
// next tick and must add no log line.
TEST_F(ConnectionSetupTest, PostgresEngineThatCannotConnectRetriesQuietly) {
    config.engine = db::Engine::Postgres;
    config.pgHost = QStringLiteral("127.0.0.1");
    config.pgPort = 1;
    config.pgPassword = QStringLiteral("hidden-pw");
    realOpen = true;
    state.DebugMode = false;

    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_FALSE(setup().ConnectDatabase());
    EXPECT_TRUE(debug.isEmpty());
    EXPECT_EQ(logs.size(), 1);
    EXPECT_FALSE(logs.join(u' ').contains(QStringLiteral("hidden-pw")));
}

namespace {
// The start index may lie outside the list on either side; an expected value of -1 means that
// nothing matched.
struct FindCase {
    const char* text;
    int start;
    int expected;
};
class FindNextContainingTest : public ::testing::TestWithParam<FindCase> {};
} // namespace

TEST_P(FindNextContainingTest, FindsTheFirstMatchAtOrAfterStart) {
    // Index 0 holds another version, index 2 differs from index 1 in case, and index 3 continues
    // the searched text with "_50". Each entry tests one reason to match or to pass over.
    const QStringList list{QStringLiteral("MSSQL11.A"), QStringLiteral("MSSQL10.B"),
                           QStringLiteral("mssql10.c"), QStringLiteral("MSSQL10_50.D")};
    const FindCase& c = GetParam();
    EXPECT_EQ(ConnectionSetup::FindNextContaining(QString::fromUtf8(c.text), c.start, list),
              c.expected);
}

// The search is case-sensitive: from 2, "MSSQL10" passes over "mssql10.c" and finds index 3. A
// start of -3 works like 0 and gives 1, while 4 is past the end and gives -1. An empty text is
// contained in any entry, so it matches at the start index itself, here 2.
INSTANTIATE_TEST_SUITE_P(Cases, FindNextContainingTest,
                         ::testing::Values(FindCase{"MSSQL10", 0, 1}, FindCase{"MSSQL10", 1, 1},
                                           FindCase{"MSSQL10", 2, 3}, FindCase{"MSSQL10", 4, -1},
                                           FindCase{"MSSQL10", -3, 1}, FindCase{"mssql10", 0, 2},
                                           FindCase{"MSSQL12", 0, -1}, FindCase{"", 2, 2}));

// A start of 0 is already past the end of an empty list; the answer must be -1, without reading an
// entry.
TEST(FindNextContaining, EmptyListHasNoMatch) {
    EXPECT_EQ(ConnectionSetup::FindNextContaining(QStringLiteral("MSSQL10"), 0, {}), -1);
}
