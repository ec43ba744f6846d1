/*
 * Moves finished ticket pages from hidden temporary names to numbered final names, and clears away
 * temporaries that earlier writes left behind. A ticket's pages share one number and are published
 * together or not at all. Temporary names carry the writing process's id, which the sweep reads
 * back to tell whether the owner still runs. Temporaries are renamed rather than copied, so they
 * belong in the folder they are published to.
 */
#include "printer/TicketFiles.h"

#include "common/PrivateFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrel::print {

namespace {

// The sweep's file filter and its pattern both rely on this prefix; change them together.
const QString kPrefix = QStringLiteral(".kestrel-partial-");

} // namespace

// The name is the prefix, the process id, a dash and 48 random bits as 12 zero-padded hex digits,
// then the suffix.
QString TemporaryTicketPath(const QString& folder, const QString& suffix) {
    return QDir(folder).filePath(
        QStringLiteral("%1%2-%3%4")
            .arg(kPrefix)
            .arg(QCoreApplication::applicationPid())
            .arg(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 12, 16,
                 QLatin1Char('0'))
            .arg(suffix));
}

// Stops at the first failure and leaves the temporaries in place, unlike PublishTicketFiles, which
// removes them when it fails.
bool PrepareTicketFiles(const QStringList& temporaries, QString* error) {
    for (const QString& path : temporaries) {
        if (!MakeFilePrivate(path, false, error))
            return false;
    }
    return true;
}

void SyncTicketFolder(const QString& folder) {
    SyncFolder(folder);
}

// With prepared set, neither the files' privacy nor the folder sync is handled here; the caller
// does both, through PrepareTicketFiles and SyncTicketFolder. next is a hint for the first number
// to try, raised to at least 1, and moves on only after success.
bool PublishTicketFiles(const QStringList& temporaries, const QString& folder, const QString& stem,
                        const QString& suffix, QStringList* published, QString* error, int* next,
                        bool prepared) {
    published->clear();
    auto dropTemporaries = [&] {
        for (const QString& path : temporaries)
            QFile::remove(path);
    };
    for (const QString& path : temporaries) {
        if (!prepared && !MakeFilePrivate(path, true, error)) {
            dropTemporaries();
            return false;
        }
    }
    const QDir dir(folder);
    for (int n = next != nullptr ? std::max(1, *next) : 1; n < 100000; ++n) {
        QStringList names;
        // Stem "A", number 3 and suffix ".png" give "A_3.png" for the first page and "A_3-2.png"
        // for the second.
        for (qsizetype page = 0; page < temporaries.size(); ++page)
            names.append(dir.filePath(
                QStringLiteral("%1_%2%3%4")
                    .arg(stem)
                    .arg(n)
                    .arg(page == 0 ? QString() : QStringLiteral("-%1").arg(page + 1), suffix)));
        qsizetype moved = 0;
        int code = 0;
        for (; moved < temporaries.size(); ++moved) {
            if (!RenameIfFree(temporaries[moved], names[moved])) {
                // Saved at once, because the renames that undo the move can overwrite errno.
                code = errno;
                break;
            }
        }
        if (moved == temporaries.size()) {
            if (!prepared)
                SyncFolder(folder);
            *published = names;
            if (next != nullptr)
                *next = n + 1;
            return true;
        }
        // Pages already moved go back, so that the next number takes them all.
        for (qsizetype back = 0; back < moved; ++back)
            std::rename(QFile::encodeName(names[back]).constData(),
                        QFile::encodeName(temporaries[back]).constData());
        // Only a taken name is worth another number; any other error would likely repeat, so it
        // ends the attempt.
        if (code != EEXIST) {
            *error = QStringLiteral("cannot write \"%1\": %2")
                         .arg(names[moved], QString::fromLocal8Bit(std::strerror(code)));
            dropTemporaries();
            return false;
        }
    }
    *error = QStringLiteral("no free file name in \"%1\"").arg(folder);
    dropTemporaries();
    return false;
}

// Must run before this process has temporaries in use: its own id counts as gone, since a file
// bearing it may come from an earlier process with the same id.
QStringList SweepTicketTemporaries(const QString& folder) {
    static const QRegularExpression owner(QStringLiteral("^\\.kestrel-partial-(\\d+)-"));
    QStringList removed;
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // The names start with a dot, so without the Hidden filter none would be listed.
    const QFileInfoList entries =
        QDir(folder).entryInfoList({kPrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch m = owner.match(entry.fileName());
        bool ok = false;
        const qint64 pid = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
        // A name without a readable positive id has no owner to wait for and is removed too.
        const bool ownerGone =
            !ok || pid <= 0 || pid == QCoreApplication::applicationPid() || ProcessGone(pid);
        // The one-hour limit also catches files whose process id now belongs to an unrelated
        // running process. Only files really removed are reported.
        if ((ownerGone || entry.lastModified().toUTC() < hourAgo) &&
            QFile::remove(entry.absoluteFilePath()))
            removed.append(entry.fileName());
    }
    return removed;
}

QStringList SweepUnfinishedTickets(const QList<platform::InstalledPrinter>& printers) {
    QStringList said;
    for (const platform::InstalledPrinter& printer : printers) {
        // Only printers that write to files and name a folder can have temporaries to sweep.
        if (printer.kind != platform::InstalledPrinter::Kind::File || printer.directory.isEmpty())
            continue;
        const QStringList removed = SweepTicketTemporaries(printer.directory);
        if (!removed.isEmpty())
            said.append(QStringLiteral("printer \"%1\": removed %2 unfinished ticket file(s) left "
                                       "by a write that did not finish (%3)")
                            .arg(printer.name)
                            .arg(removed.size())
                            .arg(removed.join(QStringLiteral(", "))));
    }
    return said;
}

} // namespace kestrel::print
