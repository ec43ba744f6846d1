/*
 * Runs a private CUPS scheduler through the cups-server script and points this process at it for
 * the life of one object. The constructor saves three environment variables, starts the server on
 * its own temporary folder, and copies the exports the script prints into the environment, from
 * which it reads the driver path and output folder. Queue calls then run lpadmin, which inherits
 * that environment and so reaches the same server. The destructor stops the server before it puts
 * the variables back.
 */
#include "platform/CupsTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cups/cups.h>

#include <atomic>

namespace kestrel::test {

namespace {

QString script() {
    return QStringLiteral(KESTREL_SOURCE_DIR "/scripts/lib/cups-server");
}

// "export A=1 B=2" lines as the script prints them.
void applyExports(const QString& text) {
    // A value runs to the next white space and is taken as printed, quotes included.
    static const QRegularExpression pair(QStringLiteral("([A-Z_]+)=(\\S+)"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("export ")))
            continue;
        auto it = pair.globalMatch(line);
        while (it.hasNext()) {
            const auto m = it.next();
            qputenv(m.captured(1).toLocal8Bit().constData(), m.captured(2).toLocal8Bit());
        }
    }
}

} // namespace

CupsTestServer::CupsTestServer()
    : savedServer_(qgetenv("CUPS_SERVER")), savedPpd_(qgetenv("KESTREL_TEST_CUPS_PPD")),
      savedOut_(qgetenv("KESTREL_TEST_CUPS_OUT")) {
    ownDir_ =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestrel-cups.XXXXXX"));
    // QTemporaryDir makes its folder for the owner alone; 0755 lets processes of other users enter
    // and read it.
    QFile::setPermissions(ownDir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup |
                                               QFile::ReadOther | QFile::ExeOther);
    QProcess start;
    start.start(script(), {QStringLiteral("start"), ownDir_->path()});
    if (!start.waitForFinished(60000) || start.exitStatus() != QProcess::NormalExit ||
        start.exitCode() != 0) {
        error_ = QStringLiteral("cups-server start failed: ") +
                 QString::fromLocal8Bit(start.readAllStandardError());
        return;
    }
    // Kept apart from ok_: a server that came up without a usable driver must still be stopped by
    // the destructor.
    started_ = true;
    applyExports(QString::fromLocal8Bit(start.readAllStandardOutput()));
    // libcups reads CUPS_SERVER once per thread; tell it again.
    cupsSetServer(qgetenv("CUPS_SERVER").constData());
    ppd_ = qEnvironmentVariable("KESTREL_TEST_CUPS_PPD");
    outputFolder_ = qEnvironmentVariable("KESTREL_TEST_CUPS_OUT");
    ok_ = !ppd_.isEmpty() && QFile::exists(ppd_) && !outputFolder_.isEmpty();
    if (!ok_)
        error_ = QStringLiteral("cups-server gave no pass-through driver");
}

CupsTestServer::~CupsTestServer() {
    if (started_)
        QProcess::execute(script(), {QStringLiteral("stop"), ownDir_->path()});
    const auto restore = [](const char* name, const QByteArray& value) {
        // Null means the variable was unset on entry, so it is removed again, not left behind as
        // an empty one.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("CUPS_SERVER", savedServer_);
    restore("KESTREL_TEST_CUPS_PPD", savedPpd_);
    restore("KESTREL_TEST_CUPS_OUT", savedOut_);
    cupsSetServer(savedServer_.isNull() ? nullptr : savedServer_.constData());
}

// Blocks for up to a minute. A failure replaces error(); a success leaves an earlier message
// standing.
bool CupsTestServer::run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        error_ =
            program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

bool CupsTestServer::addFileQueue(const QString& name, const QString& outputFile) {
    return run(QStringLiteral("lpadmin"),
               {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                QStringLiteral("file://") + outputFile, QStringLiteral("-P"), ppd_});
}

bool CupsTestServer::removeQueue(const QString& name) {
    return run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
}

// The process id separates test processes, the counter the calls within one: stem "q" in process
// 812 gives q_812_1, then q_812_2.
QString CupsTestServer::uniqueQueueName(const QString& stem) {
    static std::atomic<int> counter{0};
    return QStringLiteral("%1_%2_%3")
        .arg(stem)
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

} // namespace kestrel::test
