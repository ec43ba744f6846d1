/*
 * Test double for the shell services: most calls append their own name to one ordered list, which
 * a test reads back to see what was asked for and in what order. Results and failures come from
 * public fields set by the test beforehand. The application state is held by reference, so it must
 * outlive the fake.
 */
#pragma once

#include "app/ShellServices.h"
#include "common/AppState.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

namespace kestrel::test {

// Counts what the main form asks for; each step can be scripted or made to fail.
class FakeShellServices final : public ShellServices {
public:
    explicit FakeShellServices(const AppState& state) : state_(state) {}

    void EnsureSqlServerRunning() override {
        Calls.append(QStringLiteral("EnsureSqlServerRunning"));
    }

    bool ConnectDatabase() override {
        Calls.append(QStringLiteral("ConnectDatabase"));
        // OnConnect wins over the queue, and the queue over ConnectResult. With ConnectResults
        // {false, true} and ConnectResult left false, three calls give false, true, false.
        if (OnConnect)
            return OnConnect();
        if (ConnectResults.empty())
            return ConnectResult;
        const bool result = ConnectResults.front();
        ConnectResults.pop_front();
        return result;
    }

    void LoadActionTypeIDs() override {
        Calls.append(QStringLiteral("LoadActionTypeIDs"));
        // The name is recorded before the throw, so a failed call still shows in Calls.
        if (FailLoadActionTypeIDs)
            throw std::runtime_error("lookup failed");
    }

    bool LoadSettings() override {
        Calls.append(QStringLiteral("LoadSettings"));
        // Copied at the moment of the call, so a test can tell which user was set when the
        // settings were loaded.
        UserIDsAtLoad.push_back(state_.CurrentUserID);
        if (FailLoadSettings)
            throw std::runtime_error("settings failed");
        return true;
    }

    // Not among Calls, which tests compare whole: it comes at every polling step.
    bool RefreshSettings(QString* waitReason) override {
        ++RefreshCalls;
        if (!SettingsReady)
            *waitReason = QStringLiteral("no settings yet");
        return SettingsReady;
    }

    void KillCopiesOfDataFolder(const QString& exeName) override {
        Calls.append(QStringLiteral("KillCopiesOfDataFolder"));
        Killed.append(exeName);
    }

    QString AgentExecutableName() const override { return QStringLiteral("RemoteAction"); }

    void ExitProcess(int code) override {
        // Records the code and returns, so the caller's next statements still run in a test.
        Calls.append(QStringLiteral("ExitProcess"));
        ExitCodes.push_back(code);
    }

    void Terminate() override { Calls.append(QStringLiteral("Terminate")); }

    int count(const QString& call) const { return static_cast<int>(Calls.count(call)); }

    QStringList Calls;
    bool ConnectResult = false;
    std::deque<bool> ConnectResults;
    std::function<bool()> OnConnect;
    bool FailLoadActionTypeIDs = false;
    bool FailLoadSettings = false;
    bool SettingsReady = true;
    int RefreshCalls = 0;
    std::vector<int> UserIDsAtLoad;
    QStringList Killed;
    std::vector<int> ExitCodes;

private:
    const AppState& state_;
};

} // namespace kestrel::test
