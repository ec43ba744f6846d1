// The files the real agent and kestrelctl make in a data folder: never written through a link
// another user planted under one of their names, and, made by root in the service's folder,
// still the service user's.

#include "e2e/AgentProcess.h"
#include "e2e/DataFolderTest.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr int kStartBound = 30000;
constexpr int kPrintBound = 60000;
const QString kConnected = QStringLiteral("connection step: database connected");
// Another local user: the owner of the links it plants, or of the service's folder.
constexpr uid_t kOtherUser = 4321;
const QByteArray kPrecious = "precious\n";

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

void plantLink(const QString& target, const QString& link) {
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

bool isLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

class DataFolderFiles : public DataFolderTest {
protected:
    QString demoFolder(const QString& name) {
        const QString data = folder(name);
        const CtlResult init =
            runKestrelctl(data, {QStringLiteral("init"), QStringLiteral("--demo")});
        EXPECT_EQ(init.exitCode, 0) << init.err.toStdString();
        return data;
    }
    // Files outside the data folder that a planted link points at.
    QString victim(const QString& name) {
        const QString path = QDir(folder(QStringLiteral("victims"))).filePath(name);
        writeFile(path, kPrecious);
        return path;
    }
};

// A data folder anyone may write: another user plants links to files of root's under the
// names of the agent's status file, its lock file and the tickets it is about to write. The
// agent replaces each link by a file of its own, never writing through it, and says so.
TEST_F(DataFolderFiles, PlantedLinksAreReplacedNeverFollowed) {
    const QString data = demoFolder(QStringLiteral("shared"));
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0777), 0);
    const QString status = victim(QStringLiteral("status"));
    const QString lock = victim(QStringLiteral("lock"));
    const QString ticket = victim(QStringLiteral("ticket"));
    plantLink(status, QDir(data).filePath(QStringLiteral("agent-status.json")));
    plantLink(lock, QDir(data).filePath(QStringLiteral("agent.lock")));
    // The first names of order 1's kitchen ticket for the next minute and a half.
    const QString kitchen = QDir(data).filePath(QStringLiteral("out/kitchen-hot"));
    ASSERT_TRUE(QDir().mkpath(kitchen));
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 90; ++s)
        plantLink(ticket, QDir(kitchen).filePath(
                              now.addSecs(s).toString(QStringLiteral("yyyy-MM-dd_HHmmss")) +
                              QStringLiteral("_kitchen_order-1_1.pdf")));

    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(waitUntil([&] { return agent.count(kConnected) == 1; }, kStartBound))
        << agent.text().toStdString();
    enqueue(data, {QStringLiteral("--order"), QStringLiteral("1"), QStringLiteral("--type"),
                   QStringLiteral("1")});
    QStringList printed;
    ASSERT_TRUE(waitUntil(
        [&] {
            printed = QDir(kitchen).entryList({QStringLiteral("*kitchen_order-1_2.pdf")},
                                              QDir::Files | QDir::NoSymLinks);
            return !printed.isEmpty() &&
                   !isLink(QDir(data).filePath(QStringLiteral("agent-status.json")));
        },
        kPrintBound))
        << agent.text().toStdString();
    EXPECT_TRUE(agent.running());

    // Nothing reached the files the links point at.
    EXPECT_EQ(contents(status), kPrecious);
    EXPECT_EQ(contents(lock), kPrecious);
    EXPECT_EQ(contents(ticket), kPrecious);
    // The agent's own files are in the links' places, its own.
    const QString lockFile = QDir(data).filePath(QStringLiteral("agent.lock"));
    EXPECT_FALSE(isLink(lockFile));
    EXPECT_EQ(contents(lockFile).trimmed(), QByteArray::number(agent.pid()));
    EXPECT_TRUE(
        contents(QDir(data).filePath(QStringLiteral("agent-status.json"))).contains("\"pid\""));
    // The ticket took the next free name; the planted one is left alone.
    EXPECT_TRUE(isLink(QDir(kitchen)
                           .filePath(printed.first())
                           .replace(QStringLiteral("_2.pdf"), QStringLiteral("_1.pdf"))));

    // Said once each, with what to check.
    EXPECT_EQ(agent.count(QStringLiteral("warning: the lock file %1 was a symbolic link to %2")
                              .arg(lockFile, lock)),
              1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("can be written by group and others (mode 0777)")), 1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.stop(), 0);
}

// A lock file the agent cannot replace (a folder in its place) stops the start as any data
// folder to correct does: one line, exit code 78, not restarted by the service manager.
TEST_F(DataFolderFiles, ALockFileThatCannotBeReplacedStopsTheStart) {
    const QString data = demoFolder(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir(data).mkdir(QStringLiteral("agent.lock")));
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    EXPECT_EQ(agent.waitForExit(kStartBound), 78) << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("not starting: the lock file")), 1)
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(QStringLiteral("is a folder and cannot be replaced")), 1);
}

// A link another user planted under the database's name: neither the agent nor kestrelctl
// opens what it points at (SQLite would write its journal and pages there).
TEST_F(DataFolderFiles, ADatabaseLinkOfAnotherUserIsNotOpened) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting a link of another user needs root";
    const QString elsewhere = demoFolder(QStringLiteral("elsewhere"));
    const QString target = QDir(elsewhere).filePath(QStringLiteral("kestrel.db"));
    const QByteArray before = contents(target);
    const QString data = folder(QStringLiteral("planted"));
    writeSqliteIni(data, "Kitchen-Hot=pdf:out/kitchen-hot\n");
    const QString link = QDir(data).filePath(QStringLiteral("kestrel.db"));
    plantLink(target, link);
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kOtherUser, kOtherUser), 0);

    const QString refused = QStringLiteral("%1 is a symbolic link to %2 made by user %3")
                                .arg(link, target)
                                .arg(kOtherUser);
    AgentProcess agent(data);
    ASSERT_TRUE(agent.start());
    EXPECT_TRUE(waitUntil([&] { return agent.count(refused) >= 1; }, kStartBound))
        << agent.text().toStdString();
    EXPECT_EQ(agent.count(kConnected), 0);
    EXPECT_EQ(agent.stop(), 0);
    for (const QStringList& args :
         {QStringList{QStringLiteral("init")},
          QStringList{QStringLiteral("enqueue"), QStringLiteral("--order"), QStringLiteral("1"),
                      QStringLiteral("--type"), QStringLiteral("1")}}) {
        const CtlResult r = runKestrelctl(data, args);
        EXPECT_EQ(r.exitCode, 1) << args.first().toStdString() << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(refused)) << r.err.toStdString();
    }
    EXPECT_EQ(contents(target), before);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("-wal")));
}

// Run as root on the service's folder (the package's /var/lib/kestrel belongs to kestrel), no
// kestrelctl command leaves a file or folder the service's user cannot use; a look at the
// printers makes no folder.
TEST_F(DataFolderFiles, KestrelctlAsRootLeavesTheServiceUsersFolderItsOwn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "kestrelctl as root on another user's folder needs root";
    const QString data = folder(QStringLiteral("service"));
    ASSERT_EQ(::chown(QFile::encodeName(data).constData(), kOtherUser, kOtherUser), 0);
    const QStringList kitchen{QStringLiteral("--order"), QStringLiteral("1"),
                              QStringLiteral("--type"), QStringLiteral("1")};
    const QList<QStringList> commands{
        {QStringLiteral("init"), QStringLiteral("--demo")},
        QStringList{QStringLiteral("enqueue")} + kitchen,
        {QStringLiteral("printers")},
        {QStringLiteral("status")},
        {QStringLiteral("doctor"), QStringLiteral("--user"), QStringLiteral("root")},
    };
    for (const QStringList& args : commands) {
        const CtlResult r = runKestrelctl(data, args);
        EXPECT_NE(r.exitCode, -1) << args.join(u' ').toStdString();
        EXPECT_LE(r.exitCode, 1) << args.join(u' ').toStdString() << r.err.toStdString();
    }
    // A test page goes to a folder that is there; one that is not is the agent's to make.
    for (const char* made : {"/out", "/out/kitchen-hot"}) {
        const QByteArray path = QFile::encodeName(data + QLatin1String(made));
        ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
        ASSERT_EQ(::chown(path.constData(), kOtherUser, kOtherUser), 0);
    }
    const CtlResult page =
        runKestrelctl(data, {QStringLiteral("test-page"), QStringLiteral("Kitchen-Hot")});
    EXPECT_EQ(page.exitCode, 0) << page.err.toStdString();
    const CtlResult none =
        runKestrelctl(data, {QStringLiteral("test-page"), QStringLiteral("Hall")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("does not exist yet"))) << none.err.toStdString();

    QStringList entries;
    for (QDirIterator it(data,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        entries.append(QDir(data).relativeFilePath(path));
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, kOtherUser) << path.toStdString();
        EXPECT_EQ(st.st_gid, kOtherUser) << path.toStdString();
        EXPECT_EQ(st.st_mode & 077, 0u) << path.toStdString();
    }
    EXPECT_TRUE(entries.contains(QStringLiteral("kestrel.db")));
    EXPECT_TRUE(entries.contains(QStringLiteral("agent.ini")));
    EXPECT_EQ(QDir(data + QStringLiteral("/out/kitchen-hot")).entryList(QDir::Files).size(), 1);
    // Only the folders made by hand: the printers' others are the agent's to make.
    EXPECT_EQ(QDir(data + QStringLiteral("/out")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("kitchen-hot")});
}

} // namespace
