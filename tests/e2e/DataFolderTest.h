#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrel::test {

// A test of the real programs: each test gets a temporary folder, and data folders inside it.
class DataFolderTest : public ::testing::Test {
public:
    // agent.ini of a data folder on its SQLite database with these [Printers] lines and, when
    // given, this [Agent] section; readable by its owner only.
    static void writeSqliteIni(const QString& data, const QByteArray& printers,
                               const QByteArray& agentSection = {}) {
        QFile ini(QDir(data).filePath(QStringLiteral("agent.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Database]\nEngine=sqlite\nFile=kestrel.db\n[Printers]\n" + printers);
        if (!agentSection.isEmpty())
            ini.write("[Agent]\n" + agentSection);
        ini.close();
        ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A data folder on SQL Server at 127.0.0.1,port: agent.ini with the SQL login's password,
    // Server.txt, and registry.ini naming the default instance with its service keys.
    static void writeSqlServerFolder(const QString& data, quint16 port, const QByteArray& password,
                                     const QByteArray& printers) {
        QFile ini(QDir(data).filePath(QStringLiteral("agent.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Database]\nEngine=sqlserver\nSqlLoginPassword=" + password +
                  "\nConnectTimeout=3\n[Printers]\n" + printers);
        ini.close();
        ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile server(QDir(data).filePath(QStringLiteral("Server.txt")));
        ASSERT_TRUE(server.open(QIODevice::WriteOnly));
        server.write("127.0.0.1," + QByteArray::number(port));
        server.close();
        QFile registry(QDir(data).filePath(QStringLiteral("registry.ini")));
        ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
        registry.write("[SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL]\n"
                       "MSSQLSERVER=MSSQL10.MSSQLSERVER\n"
                       "[SYSTEM\\CurrentControlSet\\Services\\MSSQLSERVER]\n"
                       "[SYSTEM\\CurrentControlSet\\Services\\SQLSERVERAGENT]\n");
    }

protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The data folder of that name, made if missing.
    QString folder(const QString& name) {
        const QString path = QDir(dir_.path()).filePath(name);
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir dir_;
};

} // namespace kestrel::test
