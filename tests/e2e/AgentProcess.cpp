/*
 * Runs the agent and kestrelctl as real child processes for the end-to-end tests and turns what
 * they do into exit codes and text. The long waits go through waitUntil, which keeps the test's
 * event loop turning. A kestrelctl call is one shot, while AgentProcess holds a process that lives
 * on: both ways of starting it meet in launch, lines() gathers its log on demand, and stop, kill
 * or the destructor ends it. An exit code of -1 stands for a crash or a run-out bound.
 */
#include "e2e/AgentProcess.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace kestrel::test {

QString agentBinary() {
    return QStringLiteral(KESTREL_BINARY_DIR "/src/app/RemoteAction");
}

QString kestrelctlBinary() {
    return QStringLiteral(KESTREL_BINARY_DIR "/src/tools/kestrelctl");
}

// The condition is tested before the clock, so it runs at least once, and one that comes true
// during the last 100 ms pause still counts.
bool waitUntil(const std::function<bool()>& condition, int boundMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > boundMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

CtlResult runKestrelctl(const QString& dataFolder, const QStringList& args) {
    QProcess process;
    process.start(kestrelctlBinary(),
                  QStringList{QStringLiteral("--data-folder"), dataFolder} + args);
    // Starts with exitCode -1, so the early returns below report a failed start or a time-out with
    // no output.
    CtlResult result;
    if (!process.waitForStarted(10000))
        return result;
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

int enqueue(const QString& dataFolder, const QStringList& args) {
    const CtlResult r = runKestrelctl(dataFolder, QStringList{QStringLiteral("enqueue")} + args);
    // A failed expectation does not end the function: the caller still gets an id, or -1 when the
    // output names none.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    static const QRegularExpression id(QStringLiteral("enqueued remote action (\\d+)"));
    const auto m = id.match(r.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

AgentProcess::AgentProcess(QString dataFolder) : dataFolder_(std::move(dataFolder)) {}

AgentProcess::~AgentProcess() {
    if (running()) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool AgentProcess::start(const QStringList& extraArgs) {
    return launch(
        QStringList{QStringLiteral("--headless"), QStringLiteral("--data-folder"), dataFolder_} +
            extraArgs,
        {});
}

bool AgentProcess::startWithScreen(const QProcessEnvironment& extraEnv) {
    return launch(QStringList{QStringLiteral("--data-folder"), dataFolder_}, extraEnv);
}

bool AgentProcess::launch(const QStringList& args, const QProcessEnvironment& extraEnv) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A locale whose clock shows AM/PM; the agent must still send 24-hour times.
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    // LC_ALL and LC_TIME take precedence over LANG, so either one inherited from the tester's
    // shell would undo the line above.
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_TIME"));
    // Only startWithScreen passes variables; an inherited platform such as offscreen would keep
    // the dialogs off its display. Removed before the loop, so extraEnv can still set one.
    if (!extraEnv.isEmpty())
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString& key : extraEnv.keys())
        env.insert(key, extraEnv.value(key));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(agentBinary(), args);
    // True means only that the process runs: an agent that refuses its data folder also gets this
    // far and then exits.
    return process_.waitForStarted(10000);
}

int AgentProcess::waitForExit(int boundMs) {
    if (!waitUntil([this] { return !running(); }, boundMs))
        return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int AgentProcess::stop(int boundMs) {
    if (!running())
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    process_.terminate();
    if (!waitUntil([this] { return !running(); }, boundMs)) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void AgentProcess::kill() {
    if (!running())
        return;
    process_.kill();
    process_.waitForFinished(15000);
}

QStringList AgentProcess::lines() {
    // Bytes after the last newline stay in pending_ for the next call: "ab\ncd" yields "ab" and
    // keeps "cd". Decoding whole lines only also keeps a UTF-8 character split between two reads
    // intact.
    pending_ += process_.readAllStandardError();
    qsizetype end = pending_.indexOf('\n');
    while (end >= 0) {
        lines_.append(QString::fromUtf8(pending_.left(end)));
        pending_.remove(0, end + 1);
        end = pending_.indexOf('\n');
    }
    return lines_;
}

// Counts lines, not occurrences, and leaves out a line whose newline has not arrived yet.
int AgentProcess::count(const QString& part) {
    return static_cast<int>(lines().filter(part).size());
}

} // namespace kestrel::test
