/*
 * Checks how LinuxServiceControl turns the Windows command lines that start or configure a service
 * into commands configured for Linux. Most tests go through make, which swaps the real launcher
 * for one that records program and arguments, so that the translation can be compared word by word
 * without starting anything. One test uses the built-in launcher and watches for a file it
 * creates. The last one reads the commands from agent.ini and looks at how the file's permissions
 * decide whether they are taken.
 */
#include "platform/linux/LinuxServiceControl.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace kestrel::platform;

namespace {

struct Launch {
    QString program;
    QStringList arguments;
};

class LinuxServiceControlTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture and not the returned object, so returning by value leaves
    // them writing to logs and launches. The launcher returns true, which stands for a successful
    // start.
    LinuxServiceControl make(LinuxServiceControl::Commands commands) {
        return LinuxServiceControl(
            std::move(commands), [this](const QString& line) { logs.append(line); },
            [this](const QString& program, const QStringList& arguments) {
                launches.push_back({program, arguments});
                return true;
            });
    }

    QStringList logs;
    std::vector<Launch> launches;
};

} // namespace

TEST_F(LinuxServiceControlTest, WithoutConfiguredCommandsEveryStepIsALoggedNoOp) {
    LinuxServiceControl services = make({});
    services.runHidden(QStringLiteral("cmd.exe"), QStringLiteral("/C sc.exe Start SQLSERVERAGENT"));
    services.runHidden(QStringLiteral("cmd.exe"),
                       QStringLiteral("/C sc.exe Config MSSQLSERVER start= auto"));
    EXPECT_TRUE(launches.empty());
    // Each skipped step leaves one log line naming its service, so an operator can see what was
    // not done.
    ASSERT_EQ(logs.size(), 2);
    EXPECT_TRUE(logs[0].contains(QStringLiteral("SQLSERVERAGENT")));
    EXPECT_TRUE(logs[0].contains(QStringLiteral("skipped")));
    EXPECT_TRUE(logs[1].contains(QStringLiteral("MSSQLSERVER")));
}

TEST_F(LinuxServiceControlTest, ConfiguredCommandsRunWithTheServiceNameAsOneWord) {
    // The first command serves Start and the second Config. The quotes keep two words together:
    // the second template gives the arguments enable and unit MSSQL$SQLEXPRESS, not three words.
    LinuxServiceControl services =
        make({QStringLiteral("systemctl start {name}"),
              QStringLiteral("/usr/bin/systemctl enable \"unit {name}\""),
              {}});
    services.runHidden(QStringLiteral("cmd.exe"),
                       QStringLiteral("/C sc.exe Start MSSQL$SQLEXPRESS"));
    services.runHidden(QStringLiteral("cmd.exe"),
                       QStringLiteral("/C sc.exe Config MSSQL$SQLEXPRESS start= auto"));
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].program, QStringLiteral("systemctl"));
    // The dollar sign arrives unchanged; no shell expansion takes place on the way.
    EXPECT_EQ(launches[0].arguments,
              (QStringList{QStringLiteral("start"), QStringLiteral("MSSQL$SQLEXPRESS")}));
    EXPECT_EQ(launches[1].program, QStringLiteral("/usr/bin/systemctl"));
    EXPECT_EQ(launches[1].arguments,
              (QStringList{QStringLiteral("enable"), QStringLiteral("unit MSSQL$SQLEXPRESS")}));
    // Commands that were launched are logged too, one line each.
    EXPECT_EQ(logs.size(), 2);
}

TEST_F(LinuxServiceControlTest, AnythingButAServiceCommandIsRefused) {
    LinuxServiceControl services = make({QStringLiteral("systemctl start {name}"), {}, {}});
    // Three reasons to refuse: a command other than sc.exe, a program other than cmd.exe, and
    // extra text after the service name. The third begins like a valid Start, so matching only the
    // beginning of the line would let it through.
    services.runHidden(QStringLiteral("cmd.exe"), QStringLiteral("/C del /q *.*"));
    services.runHidden(QStringLiteral("bash"), QStringLiteral("/C sc.exe Start X"));
    services.runHidden(QStringLiteral("cmd.exe"), QStringLiteral("/C sc.exe Start X; rm -rf /"));
    EXPECT_TRUE(launches.empty());
    EXPECT_EQ(logs.size(), 3);
}

TEST_F(LinuxServiceControlTest, RealLaunchIsDetachedAndNotWaitedFor) {
    QTemporaryDir dir;
    const QString marker = dir.path() + QStringLiteral("/started-MSSQLSERVER");
    // Without a third argument the control uses its own launcher. The placeholder is replaced
    // inside a longer word here, giving started-MSSQLSERVER.
    LinuxServiceControl services(
        {QStringLiteral("touch ") + dir.path() + QStringLiteral("/started-{name}"), {}, {}},
        [this](const QString& line) { logs.append(line); });
    services.runHidden(QStringLiteral("cmd.exe"), QStringLiteral("/C sc.exe Start MSSQLSERVER"));
    // runHidden may return before touch has run, so the file is polled for: at most 500 rounds of
    // 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !QFile::exists(marker); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(marker));
}

TEST(LinuxServiceControlConfig, CommandsComeFromAgentIniUnlessOthersCanWriteIt) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/agent.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Database]\nEngine=sqlserver\n[Services]\nStart=systemctl start mssql-server\n"
                "Config=systemctl enable mssql-server\n");
    }
    // Set explicitly, so the umask of the test run does not decide the result. Reading by others
    // is accepted.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
    LinuxServiceControl::Commands c = LinuxServiceControl::commandsFromAgentIni(dir.path());
    EXPECT_EQ(c.start, QStringLiteral("systemctl start mssql-server"));
    EXPECT_EQ(c.config, QStringLiteral("systemctl enable mssql-server"));
    EXPECT_TRUE(c.refused.isEmpty());

    // Write access for the group alone is enough for both commands to be dropped, and refused then
    // holds a text that names the file.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    c = LinuxServiceControl::commandsFromAgentIni(dir.path());
    EXPECT_TRUE(c.start.isEmpty());
    EXPECT_TRUE(c.config.isEmpty());
    EXPECT_TRUE(c.refused.contains(QStringLiteral("agent.ini")));

    // No agent.ini at all also gives empty commands but leaves refused empty, which tells "not
    // configured" from "not accepted".
    QTemporaryDir empty;
    c = LinuxServiceControl::commandsFromAgentIni(empty.path());
    EXPECT_TRUE(c.start.isEmpty());
    EXPECT_TRUE(c.refused.isEmpty());
}
