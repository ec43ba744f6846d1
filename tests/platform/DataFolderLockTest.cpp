#include "platform/DataFolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace kestrel::platform {
namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What another user may plant under the lock file's name in a folder it can write. A link or a
// pipe is replaced without being opened (refusing would let that user stop the printing); a
// folder cannot be, and the start stops as for any data folder to correct.
TEST(DataFolderLockTest, WhatIsPlantedUnderItsNameIsReplacedNeverOpened) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString victim = dir.filePath(QStringLiteral("victim"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious\n");
    }
    const struct {
        QString name;
        std::function<bool(const QString& path)> plant;
        QString notice;
    } cases[] = {
        {QStringLiteral("a link to a file"),
         [&](const QString& p) { return QFile::link(victim, p); },
         QStringLiteral("was a symbolic link to %1, which no agent makes").arg(victim)},
        {QStringLiteral("a dangling link"),
         [&](const QString& p) { return QFile::link(dir.filePath(QStringLiteral("new")), p); },
         QStringLiteral("was a symbolic link to %1").arg(dir.filePath(QStringLiteral("new")))},
        {QStringLiteral("a second name of a file"),
         [&](const QString& p) {
             return ::link(QFile::encodeName(victim).constData(),
                           QFile::encodeName(p).constData()) == 0;
         },
         QStringLiteral("was a second name of another file")},
        {QStringLiteral("a named pipe"),
         [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         QStringLiteral("was not a regular file")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString folder = dir.filePath(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(DataFolderLock::fileName());
        ASSERT_TRUE(c.plant(path));
        DataFolderLock lock;
        QString error;
        ASSERT_TRUE(lock.acquire(folder, &error)) << error.toStdString();
        EXPECT_TRUE(lock.notice().contains(c.notice)) << lock.notice().toStdString();
        EXPECT_TRUE(lock.notice().contains(QStringLiteral("check who can write %1").arg(folder)));
        const QFileInfo info(path);
        EXPECT_TRUE(info.isFile() && !info.isSymLink());
        EXPECT_EQ(contents(path).trimmed(), QByteArray::number(::getpid()));
        EXPECT_EQ(contents(victim), "precious\n");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("new"))));

        // Held: another lock on the folder is told so, and nothing is replaced again.
        DataFolderLock second;
        EXPECT_FALSE(second.acquire(folder, &error));
        EXPECT_TRUE(second.heldElsewhere());
        EXPECT_TRUE(second.notice().isEmpty());
    }

    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/agent.lock")));
    DataFolderLock lock;
    QString error;
    EXPECT_FALSE(lock.acquire(blocked, &error));
    EXPECT_FALSE(lock.heldElsewhere());
    EXPECT_TRUE(error.contains(QStringLiteral("is a folder and cannot be replaced")))
        << error.toStdString();
}

} // namespace
} // namespace kestrel::platform
