#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace kestrel::test {

// Waits on the test's event loop (so a proxy in this process keeps working) until the
// condition holds or the bound runs out; true when it held.
bool waitUntil(const std::function<bool()>& condition, int boundMs);

// The result of one kestrelctl run.
struct CtlResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// kestrelctl --data-folder DIR args..., waited for on the event loop.
CtlResult runKestrelctl(const QString& dataFolder, const QStringList& args);

// kestrelctl enqueue ..., as a waiter's device queues a request; the new action's id, or -1.
int enqueue(const QString& dataFolder, const QStringList& args);

// The real agent binary, headless on a data folder; its standard error is kept line by line.
class AgentProcess final {
public:
    explicit AgentProcess(QString dataFolder);
    ~AgentProcess();

    bool start(const QStringList& extraArgs = {});
    // Without --headless, with extra environment (a DISPLAY for the real dialogs).
    bool startWithScreen(const QProcessEnvironment& extraEnv);
    qint64 pid() const { return process_.processId(); }
    // Waits for the process to end by itself; its exit code, or -1 when it did not end
    // within the bound or crashed.
    int waitForExit(int boundMs);
    // SIGTERM, then waits; the exit code, or -1 when it did not end within the bound.
    int stop(int boundMs = 15000);
    // SIGKILL, as a crash or a service manager would end it, then waits.
    void kill();
    bool running() const { return process_.state() != QProcess::NotRunning; }

    // Every line so far (reads what is pending first).
    QStringList lines();
    int count(const QString& part);
    QString text() { return lines().join(u'\n'); }

private:
    bool launch(const QStringList& args, const QProcessEnvironment& extraEnv);

    QString dataFolder_;
    QProcess process_;
    QByteArray pending_;
    QStringList lines_;
};

QString agentBinary();
QString kestrelctlBinary();

} // namespace kestrel::test
