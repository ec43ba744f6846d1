/*
 * Runs the tds-double program as a child process and talks to it through its standard streams. Its
 * output gathers in log_, and everything else is read from there: start() finds the port in it,
 * and command() finds the acknowledgement of a line it wrote to the child's input. Reading happens
 * only inside these calls, which block the calling thread.
 */
#include "support/TdsDoubleProcess.h"

#include "db/SqlServerConnectionStrings.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace kestrel::test {

TdsDoubleProcess::~TdsDoubleProcess() {
    // QProcess would kill a child still running when it is destroyed; stop() gives it the chance
    // to end by itself first.
    stop();
}

// error is written without a check, so it must not be null. After a failed wait for the port the
// child may still be running, until stop() or the destructor ends it.
bool TdsDoubleProcess::start(const Options& options, QString* error) {
    // Port 0 lets the system choose a free port, so tests can run side by side; the real one is
    // read from the log below.
    QStringList args = {QStringLiteral("--port"),      QStringLiteral("0"),
                        QStringLiteral("--database"),  options.databaseFile,
                        QStringLiteral("--collation"), options.collation,
                        QStringLiteral("--password"),  options.password};
    args += options.extra;
    if (options.quiet)
        args.append(QStringLiteral("--quiet"));
    // Standard error goes straight to the test's own, so log_ holds standard output only.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(KESTREL_BINARY_DIR "/tests/tds-double"), args);
    if (!process_.waitForStarted(5000)) {
        *error = process_.errorString();
        return false;
    }
    static const QRegularExpression listening(
        QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    if (!waitForLog(QStringLiteral("listening on"), 10000)) {
        *error = QStringLiteral("tds-double did not start: ") + log_;
        return false;
    }
    port_ = quint16(listening.match(log_).captured(1).toUInt());
    // Without a match the captured text is empty and converts to 0, which counts as a failed
    // start.
    return port_ != 0;
}

void TdsDoubleProcess::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString TdsDoubleProcess::log() {
    // Lines the double wrote before answering are in the pipe already.
    while (process_.state() == QProcess::Running && process_.waitForReadyRead(20))
        log_ += QString::fromUtf8(process_.readAllStandardOutput());
    // Picks up what is left once the child has ended, when the loop above no longer runs.
    log_ += QString::fromUtf8(process_.readAllStandardOutput());
    return log_;
}

bool TdsDoubleProcess::waitForLog(const QString& text, int ms) {
    QElapsedTimer timer;
    timer.start();
    // The log is checked before time and process state, so text already there is found even with
    // ms at 0 or after the child has ended.
    while (!log().contains(text)) {
        const qint64 left = ms - timer.elapsed();
        if (left <= 0 || process_.state() != QProcess::Running)
            return false;
        // Waits in slices of at most 100 ms: with 10000 ms allowed and 9950 gone, the last one is
        // 50 ms.
        process_.waitForReadyRead(int(qMin<qint64>(left, 100)));
    }
    return true;
}

bool TdsDoubleProcess::command(const QString& line, int ms) {
    // The log is never cleared, so an earlier answer to the same line is still in it. A second
    // "stall" is answered only when the count goes from 1 to 2.
    const qsizetype before = log().count(QStringLiteral("ok ") + line);
    process_.write((line + u'\n').toUtf8());
    process_.waitForBytesWritten(ms);
    // Timed from after the write, so the write and the answer can each take up to about ms.
    QElapsedTimer timer;
    timer.start();
    while (log().count(QStringLiteral("ok ") + line) == before) {
        if (timer.elapsed() > ms)
            return false;
        process_.waitForReadyRead(100);
    }
    return true;
}

QString TdsDoubleProcess::odbcConnectionString(const QString& password) const {
    return db::toOdbcConnectionString(
        db::sqlServerConnectionString(1, QString(), db::sqlServerPasswordClause(password),
                                      QStringLiteral("127.0.0.1,%1").arg(port_)));
}

} // namespace kestrel::test
