#include "db/AgentConfig.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrel;

namespace {
void writeIni(const QString& folder, const QByteArray& text, QFileDevice::Permissions perms)
{
    QFile f(folder + QStringLiteral("agent.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    f.setPermissions(perms);
}
} // namespace

TEST(AgentConfig, MissingFileGivesTheEmbeddedDefault)
{
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    const AgentConfig c = AgentConfig::load(folder);
    EXPECT_EQ(c.engine, db::Engine::Sqlite);
    EXPECT_EQ(c.sqliteFile, folder + QStringLiteral("kestrel.db"));
    EXPECT_TRUE(c.filePrinters.isEmpty());
    EXPECT_TRUE(c.warnings.isEmpty());
}

TEST(AgentConfig, ReadsEngineAndFilePrintersInFileOrder)
{
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    writeIni(folder,
             "[Database]\nEngine=postgresql\nHost=db.local\nPort=6543\nName=Kestrel\n"
             "[Printers]\nZeta=pdf:out/z\nAlpha=png:/tmp/a\nBad=ps:x\n",
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const AgentConfig c = AgentConfig::load(folder);
    EXPECT_EQ(c.engine, db::Engine::Postgres);
    EXPECT_EQ(c.connectionSpec().host, QStringLiteral("db.local"));
    EXPECT_EQ(c.connectionSpec().port, 6543);
    ASSERT_EQ(c.filePrinters.size(), 2);
    EXPECT_EQ(c.filePrinters[0].name, QStringLiteral("Zeta"));
    EXPECT_EQ(c.filePrinters[0].directory, folder + QStringLiteral("out/z"));
    EXPECT_EQ(c.filePrinters[1].format, FilePrinter::Format::Png);
    EXPECT_EQ(c.warnings.size(), 1);
}

TEST(AgentConfig, PasswordInAFileOthersCanReadIsIgnoredWithAWarning)
{
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    writeIni(folder, "[Database]\nSqlLoginPassword=s3cret\n",
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    AgentConfig c = AgentConfig::load(folder);
    EXPECT_TRUE(c.SqlLoginPassword.isEmpty());
    ASSERT_EQ(c.warnings.size(), 1);
    EXPECT_FALSE(c.warnings[0].contains(QStringLiteral("s3cret")));

    QFile::setPermissions(folder + QStringLiteral("agent.ini"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    c = AgentConfig::load(folder);
    EXPECT_EQ(c.SqlLoginPassword, QStringLiteral("s3cret"));
}

TEST(AgentConfig, CorruptFileFallsBackToDefaultsAndSaysWhy)
{
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    writeIni(folder, QByteArray("\xff\xfe garbage\n[Database\nEngine=oracle\nPort=abc\n"),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const AgentConfig c = AgentConfig::load(folder);
    EXPECT_EQ(c.engine, db::Engine::Sqlite);
    EXPECT_EQ(c.pgPort, 5432);
    EXPECT_GE(c.warnings.size(), 2);
}
