/*
 * Checks that LinuxRegistry answers registry questions from an INI-like text file, in which a
 * bracketed section is a key and a name=value line is a value. Each test writes that file into a
 * temporary folder, asks through readValues or keyExists, then looks at the returned lists and at
 * the lines the registry logged. The file may appear between two calls on the same registry
 * object. A path that exists but cannot be read raises PlatformError instead of counting as an
 * empty registry.
 */
#include "platform/linux/LinuxRegistry.h"

#include "platform/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestrel::platform;

namespace {

const QString kInstances =
    QStringLiteral("SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL");

class LinuxRegistryTest : public ::testing::Test {
protected:
    // Replaces the whole file. The QFile closes as it goes out of scope, so the text is flushed
    // before the next registry call. A failed ASSERT_TRUE leaves only this function; the calling
    // test goes on.
    void write(const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // The members are built in this order: path needs dir, and the registry needs path and appends
    // to logs.
    QTemporaryDir dir;
    QString path = dir.path() + u'/' + LinuxRegistry::fileName();
    QStringList logs;
    LinuxRegistry registry{path, [this](const QString& line) { logs.append(line); }};
};

} // namespace

TEST_F(LinuxRegistryTest, ReadsValuesInFileOrder) {
    // Spaces around the equals sign are dropped, a line that starts with a semicolon is passed
    // over without a log entry, and the next section header ends the list of instances.
    write("; SQL Server instances of this machine\n"
          "[SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL]\n"
          "SQL2012=MSSQL11.SQL2012\n"
          "MSSQLSERVER = MSSQL10.MSSQLSERVER\n"
          "SQLEXPRESS=MSSQL10_50.SQLEXPRESS\n"
          "[SYSTEM\\CurrentControlSet\\Services\\MSSQLSERVER]\n"
          "[SYSTEM\\CurrentControlSet\\Services\\SQLSERVERAGENT]\n");
    QStringList names;
    QStringList values;
    EXPECT_TRUE(registry.readValues(kInstances, Registry::View::Default, names, values));
    EXPECT_EQ(names, (QStringList{QStringLiteral("SQL2012"), QStringLiteral("MSSQLSERVER"),
                                  QStringLiteral("SQLEXPRESS")}));
    EXPECT_EQ(values,
              (QStringList{QStringLiteral("MSSQL11.SQL2012"), QStringLiteral("MSSQL10.MSSQLSERVER"),
                           QStringLiteral("MSSQL10_50.SQLEXPRESS")}));
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(LinuxRegistryTest, KeysMatchWithoutRegardToCaseOrOuterBackslashes) {
    // The first header differs from the queries below in letter case and in its closing backslash,
    // and it has no values.
    write("[\\system\\currentcontrolset\\services\\MSSQL$SQLEXPRESS\\]\n"
          "[SYSTEM\\CurrentControlSet\\Services\\SQLAgent$SQLEXPRESS]\n"
          "Start=2\n");
    EXPECT_TRUE(registry.keyExists(
        QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\MSSQL$SQLEXPRESS")));
    EXPECT_TRUE(registry.keyExists(
        QStringLiteral("system\\currentcontrolset\\services\\sqlagent$sqlexpress")));
    EXPECT_FALSE(
        registry.keyExists(QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\MSSQLSERVER")));
    // Only a section that was written counts as a key: the common parent of the two does not exist
    // by itself.
    EXPECT_FALSE(registry.keyExists(QStringLiteral("SYSTEM\\CurrentControlSet\\Services")));

    QStringList names;
    QStringList values;
    EXPECT_TRUE(
        registry.readValues(QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\MSSQL$SQLEXPRESS"),
                            Registry::View::Wide64, names, values));
    // True with empty lists means that the key is there but holds no values. As nothing was added,
    // the next call can reuse both lists.
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(registry.readValues(
        QStringLiteral("\\SYSTEM\\CurrentControlSet\\Services\\SQLAgent$SQLEXPRESS"),
        Registry::View::Default, names, values));
    EXPECT_EQ(names, QStringList{QStringLiteral("Start")});
    EXPECT_EQ(values, QStringList{QStringLiteral("2")});
}

TEST_F(LinuxRegistryTest, MissingKeyLeavesTheListsAlone) {
    write("[SOFTWARE\\Other]\nA=1\n");
    // Filled beforehand, so that clearing the lists on failure would show as well as appending to
    // them.
    QStringList names{QStringLiteral("kept")};
    QStringList values{QStringLiteral("kept")};
    EXPECT_FALSE(registry.readValues(kInstances, Registry::View::Default, names, values));
    EXPECT_EQ(names, QStringList{QStringLiteral("kept")});
    EXPECT_EQ(values, QStringList{QStringLiteral("kept")});
}

TEST_F(LinuxRegistryTest, MissingFileIsARegistryWithoutKeysLoggedOnce) {
    QStringList names;
    QStringList values;
    EXPECT_FALSE(registry.readValues(kInstances, Registry::View::Default, names, values));
    EXPECT_FALSE(registry.keyExists(kInstances));
    // Two questions to an absent file give one log line, not one for each call.
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].contains(path));

    // Created later: read on the next call.
    write("[SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance "
          "Names\\SQL]\nMSSQLSERVER=MSSQL10.MSSQLSERVER\n");
    EXPECT_TRUE(registry.readValues(kInstances, Registry::View::Default, names, values));
    EXPECT_EQ(names, QStringList{QStringLiteral("MSSQLSERVER")});
}

TEST_F(LinuxRegistryTest, RepeatedValueNameOverridesInPlace) {
    // Names match without regard to case, so the third line overrides the first: A keeps its
    // position and its first spelling but takes the value MSSQL10.A2, and B stays second.
    write("[SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL]\n"
          "A=MSSQL10.A\nB=MSSQL10.B\na=MSSQL10.A2\n");
    QStringList names;
    QStringList values;
    ASSERT_TRUE(registry.readValues(kInstances, Registry::View::Default, names, values));
    EXPECT_EQ(names, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(values, (QStringList{QStringLiteral("MSSQL10.A2"), QStringLiteral("MSSQL10.B")}));
}

TEST_F(LinuxRegistryTest, BadLinesAreSkippedAndLoggedOncePerChange) {
    write("[SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL]\n"
          "no equals sign here\nMSSQLSERVER=MSSQL10.MSSQLSERVER\n");
    QStringList names;
    QStringList values;
    ASSERT_TRUE(registry.readValues(kInstances, Registry::View::Default, names, values));
    EXPECT_EQ(names, QStringList{QStringLiteral("MSSQLSERVER")});
    EXPECT_TRUE(registry.keyExists(kInstances));
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].contains(QStringLiteral("line 2")));
}

TEST_F(LinuxRegistryTest, RegistryPathThatIsAFolderRaises) {
    // A folder at the file's path exists but cannot be read as a file, so the answer must be an
    // exception and not the false of a missing file.
    ASSERT_TRUE(QDir().mkpath(path));
    QStringList names;
    QStringList values;
    EXPECT_THROW(registry.readValues(kInstances, Registry::View::Default, names, values),
                 PlatformError);
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(LinuxRegistryTest, UnreadableFileRaises) {
    // Root is not held back by permission bits, so the file would open and nothing would be
    // thrown.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    write("[SOFTWARE\\X]\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    QStringList names;
    QStringList values;
    EXPECT_THROW(registry.readValues(kInstances, Registry::View::Default, names, values),
                 PlatformError);
    EXPECT_THROW(registry.keyExists(QStringLiteral("SOFTWARE\\X")), PlatformError);
    // The failure must not stick: once the file can be read, the same registry object answers
    // again although the text never changed.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(registry.keyExists(QStringLiteral("SOFTWARE\\X")));
}
