// The Windows platform layer on Wine's Win32: the registry, the service control manager,
// Toolhelp32, LockFileEx, ACLs, MoveFileEx and the session's end. Wine keeps one registry view
// for a 64-bit program and a service manager of its own; what they show here a real Windows
// shows the same way for a 64-bit agent.
#include "app/TerminationSignals.h"
#include "common/PrivateFiles.h"
#include "platform/DataFolderLock.h"
#include "platform/NativePlatform.h"
#include "platform/windows/WindowsProcessControl.h"
#include "platform/windows/WindowsRegistry.h"
#include "platform/windows/WindowsServiceControl.h"
#include "platform/windows/WindowsSystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <csignal>
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

// The helper program must lie beside the test program; the current directory plays no part.
QString helperPath() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("windows-lock-holder.exe"));
}

// A second process of the helper, started and waited for until it says its first line.
class Helper final {
public:
    // The first line is the helper's sign that it is ready, for example that it holds the lock.
    // Starting and speaking may take up to 60 seconds each; if either fails, started() is false
    // and firstLine() stays empty.
    explicit Helper(const QStringList& arguments) {
        process_.start(helperPath(), arguments);
        started_ = process_.waitForStarted(60000) && process_.waitForReadyRead(60000);
        if (started_)
            firstLine_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    // Kills the process and waits for its end, up to 30 seconds. Tests close a scope around a
    // Helper and then expect its lock and its process to be gone, so the wait belongs to the kill.
    ~Helper() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }
    bool started() const { return started_; }
    const QString& firstLine() const { return firstLine_; }
    qint64 pid() const { return process_.processId(); }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    bool started_ = false;
    QString firstLine_;
};

// ---- registry ----

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh UUID gives each test a key of its own, so values left by an aborted run or
        // written by a parallel one cannot mix in.
        key_ = QStringLiteral("SOFTWARE\\KestrelTest\\") +
               QUuid::createUuid().toString(QUuid::WithoutBraces);
        HKEY handle = nullptr;
        const std::wstring path = key_.toStdWString();
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                    KEY_WRITE | KEY_WOW64_64KEY, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        setText(handle, L"MSSQLSERVER", L"MSSQL10.MSSQLSERVER");
        setText(handle, L"SQLEXPRESS", L"MSSQL15.SQLEXPRESS");
        // A number beside the two texts, so that reading must cope with more than REG_SZ.
        const DWORD port = 1433;
        ::RegSetValueExW(handle, L"Port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port),
                         sizeof port);
        ::RegCloseKey(handle);
    }
    // Removes only the key with the UUID. The shared parent SOFTWARE\KestrelTest stays, as another
    // run may have keys under it.
    void TearDown() override {
        const std::wstring path = key_.toStdWString();
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
    }
    // The size is counted in bytes and includes the closing zero, as REG_SZ expects.
    // MSSQL10.MSSQLSERVER has 19 characters, so (19 + 1) * 2 = 40 bytes are stored.
    static void setText(HKEY key, const wchar_t* name, const std::wstring& value) {
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    QString key_;
};

TEST_F(RegistryTest, ReadsWhatWasWrittenInEitherView) {
    const WindowsRegistry registry;
    EXPECT_TRUE(registry.keyExists(key_));
    EXPECT_TRUE(registry.keyExists(key_.toLower())) << "letter case is not Windows's concern";
    for (const Registry::View view : {Registry::View::Default, Registry::View::Wide64}) {
        QStringList names;
        QStringList values;
        ASSERT_TRUE(registry.readValues(key_, view, names, values));
        // The lists run in parallel, so equal lengths must be certain before the loop below uses
        // one index for both.
        ASSERT_EQ(names.size(), values.size());
        // The key's own order: Windows keeps the order written, Wine sorts by name.
        QMap<QString, QString> read;
        for (qsizetype i = 0; i < names.size(); ++i)
            read.insert(names[i], values[i]);
        // The DWORD comes back as decimal text, 1433, in the same list as the strings.
        EXPECT_EQ(read, (QMap<QString, QString>{
                            {QStringLiteral("MSSQLSERVER"), QStringLiteral("MSSQL10.MSSQLSERVER")},
                            {QStringLiteral("SQLEXPRESS"), QStringLiteral("MSSQL15.SQLEXPRESS")},
                            {QStringLiteral("Port"), QStringLiteral("1433")}}));
    }
}

TEST_F(RegistryTest, AMissingKeyIsFalseWithNothingAppended) {
    const WindowsRegistry registry;
    QStringList names{QStringLiteral("kept")};
    QStringList values{QStringLiteral("kept")};
    // The parent exists and only the last part is absent, so finding some of the path must not
    // count as success.
    const QString missing = key_ + QStringLiteral("\\Missing");
    EXPECT_FALSE(registry.keyExists(missing));
    EXPECT_FALSE(registry.readValues(missing, Registry::View::Wide64, names, values));
    EXPECT_EQ(names, QStringList{QStringLiteral("kept")});
    EXPECT_EQ(values, QStringList{QStringLiteral("kept")});
}

TEST(NativePlatformTest, IsTheWindowsOne) {
    // A dynamic_cast of a pointer gives null for any other class, so each check below pins the
    // concrete class behind the interface.
    const NativePlatform native = MakeNativePlatform(QString(), QString(), {});
    EXPECT_NE(dynamic_cast<WindowsRegistry*>(native.registry.get()), nullptr);
    EXPECT_NE(dynamic_cast<WindowsServiceControl*>(native.services.get()), nullptr);
    EXPECT_NE(dynamic_cast<WindowsProcessControl*>(native.processes.get()), nullptr);
    EXPECT_NE(dynamic_cast<WindowsSystemInfo*>(native.system.get()), nullptr);
}

// ---- services ----

// A service of its own in Wine's service manager, made for the test and deleted after it.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps the names of two test programs running at once apart.
        name_ = QStringLiteral("KestrelTest") + QString::number(::GetCurrentProcessId());
        manager_ = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager_, nullptr);
        const std::wstring name = name_.toStdWString();
        // Created with manual start, so a change to automatic start can be seen. The program named
        // here is never run by these tests.
        service_ = ::CreateServiceW(manager_, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                    SERVICE_ERROR_IGNORE, L"C:\\windows\\system32\\notepad.exe",
                                    nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(service_, nullptr);
    }
    // GoogleTest calls this even when an assertion in SetUp failed, so either handle may still be
    // null. DeleteService only marks the service; it disappears once its open handles are closed,
    // which is why the close follows.
    void TearDown() override {
        if (service_ != nullptr) {
            ::DeleteService(service_);
            ::CloseServiceHandle(service_);
        }
        if (manager_ != nullptr)
            ::CloseServiceHandle(manager_);
    }
    // Asks twice: the first call fails for want of a buffer but reports the size, the second fills
    // it. The structure is followed by the strings it points to, so its own sizeof would be too
    // small. On failure the result is 0, which equals neither of the two start types compared
    // below.
    DWORD startType() const {
        DWORD size = 0;
        ::QueryServiceConfigW(service_, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        return ::QueryServiceConfigW(service_, config, size, &size) ? config->dwStartType : 0;
    }
    QString name_;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

TEST_F(ServiceTest, TheInstallationsConfigCommandSetsAutomaticStart) {
    QStringList log;
    WindowsServiceControl services([&log](const QString& line) { log.append(line); });
    ASSERT_EQ(startType(), static_cast<DWORD>(SERVICE_DEMAND_START));
    // Same wording as the command used at installation; the space after "start=" is part of the
    // sc.exe syntax.
    services.runHidden(QStringLiteral("cmd.exe"), QStringLiteral("/C sc.exe Config ") + name_ +
                                                      QStringLiteral(" start= auto"));
    EXPECT_EQ(startType(), static_cast<DWORD>(SERVICE_AUTO_START));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(name_)) << log[0].toStdString();
    QString error;
    // Automatic start concerns the next boot; setting it does not start the service now.
    EXPECT_EQ(services.state(name_, &error), WindowsServiceControl::State::Stopped)
        << error.toStdString();
}

TEST(ServiceControlTest, AMissingServiceIsNamedInTheLog) {
    QStringList log;
    WindowsServiceControl services([&log](const QString& line) { log.append(line); });
    // runHidden hands back no result here, so the log is where the failure shows.
    services.runHidden(QStringLiteral("cmd.exe"), QStringLiteral("/C sc.exe Start KestrelNoSuch"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("cannot open the service KestrelNoSuch")))
        << log[0].toStdString();
    QString error;
    // A service that cannot be opened is Unknown with an error text, which keeps it apart from one
    // that is merely stopped.
    EXPECT_EQ(services.state(QStringLiteral("KestrelNoSuch"), &error),
              WindowsServiceControl::State::Unknown);
    EXPECT_FALSE(error.isEmpty());
}

// ---- processes and system facts ----

TEST(ProcessControlTest, ListsAProcessByItsFileNameAndEndsIt) {
    // A real second process, because the test program cannot end itself and then look at the
    // result.
    Helper helper({QStringLiteral("wait")});
    ASSERT_TRUE(helper.started());
    QStringList log;
    WindowsProcessControl processes([&log](const QString& line) { log.append(line); });
    // Asked in capitals although the file name is in lower case: the match ignores case, as
    // Windows file names do.
    EXPECT_TRUE(processes.findProcessesByName(QStringLiteral("WINDOWS-LOCK-HOLDER.EXE"))
                    .contains(helper.pid()));
    // Works by file name and not by process id, so helpers of another test running at the same
    // time could be ended too.
    processes.KillProcessesByName(QStringLiteral("windows-lock-holder.exe"));
    // Ending a process takes effect with a delay; without this wait the next listing could still
    // contain it.
    ASSERT_TRUE(helper.process().waitForFinished(30000));
    EXPECT_FALSE(processes.findProcessesByName(QStringLiteral("windows-lock-holder.exe"))
                     .contains(helper.pid()));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("processes: ended windows-lock-holder.exe")))
        << log[0].toStdString();
}

TEST(SystemInfoTest, NamesThisComputerAndThisProgram) {
    const WindowsSystemInfo system;
    EXPECT_FALSE(system.IsWow64()) << "a 64-bit build";
    // Both sides are put in capitals because the two sources may spell the name in different case.
    EXPECT_EQ(system.GetComputerNameText().toUpper(),
              qEnvironmentVariable("COMPUTERNAME").toUpper());
    // Tied to the name of the test program: renaming the build target means changing this text.
    EXPECT_EQ(system.executableFileName(), QStringLiteral("windows_platform_tests.exe"));
    EXPECT_FALSE(system.GetLocalIP().isEmpty());
}

// ---- the data folder's lock ----

TEST(DataFolderLockTest, ASecondProcessHoldingTheLockRefusesThisOne) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        Helper holder({QStringLiteral("lock"), folder.path()});
        ASSERT_TRUE(holder.started());
        // Once this line has arrived the lock is held, so the probe below cannot run ahead of the
        // helper.
        ASSERT_EQ(holder.firstLine(), QStringLiteral("locked"));
        QString pid;
        // probe reports the state and the holder's process id without a DataFolderLock object.
        EXPECT_EQ(DataFolderLock::probe(folder.path(), &pid), DataFolderLock::Probe::Held);
        EXPECT_EQ(pid, QString::number(holder.pid()));
        DataFolderLock lock;
        QString error;
        EXPECT_FALSE(lock.acquire(folder.path(), &error));
        // Tells a lock held by another process from other reasons for a failed acquire.
        EXPECT_TRUE(lock.heldElsewhere());
        EXPECT_TRUE(error.contains(QStringLiteral("another agent (pid %1)").arg(holder.pid())))
            << error.toStdString();
    }
    // Ended, the holder's lock is gone with it.
    QString pid;
    EXPECT_EQ(DataFolderLock::probe(folder.path(), &pid), DataFolderLock::Probe::Free);
    DataFolderLock lock;
    QString error;
    // That this succeeds right after the probe also shows that the probe left no lock of its own
    // behind.
    EXPECT_TRUE(lock.acquire(folder.path(), &error)) << error.toStdString();
    EXPECT_TRUE(lock.held());
}

// ---- private files and publishing ----

// The file's DACL grants this user full control and nobody else anything. Windows keeps the
// protected one-entry ACL as made; Wine shows an ACL made from the Unix mode bits instead, with
// SYSTEM always in it, and an Everyone entry when others may read.
void expectOwnerOnly(const QString& path) {
    // acl points into the memory of descriptor, so only descriptor is freed, and only after the
    // loop has read the entries.
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    ASSERT_EQ(::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &acl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS))
        << path.toStdString();
    // A null DACL grants everyone full access. It is the opposite of an empty one, which grants
    // nobody anything.
    ASSERT_NE(acl, nullptr) << path.toStdString() << ": no ACL lets everyone in";
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buffer[256] = {};
    DWORD size = sizeof buffer;
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, buffer, size, &size));
    ::CloseHandle(token);
    // Points into buffer, where the SID follows the structure, so buffer has to live as long as
    // user is compared.
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    BYTE systemSid[SECURITY_MAX_SID_SIZE] = {};
    DWORD systemSize = sizeof systemSid;
    ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize));
    bool userHasAll = false;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Checked before SidStart is used: the cast above fits only this type of entry, and others
        // are laid out differently.
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << path.toStdString();
        // The SID is stored inside the entry and SidStart is its first part, so its address is the
        // address of the SID.
        PSID sid = &allowed->SidStart;
        // Only for the failure message. Windows allocates the text, hence the LocalFree in each
        // round.
        wchar_t* text = nullptr;
        ::ConvertSidToStringSidW(sid, &text);
        EXPECT_TRUE(::EqualSid(sid, user) || ::EqualSid(sid, systemSid))
            << path.toStdString() << " lets " << QString::fromWCharArray(text).toStdString()
            << " in";
        ::LocalFree(text);
        // One entry must carry all bits of FILE_ALL_ACCESS; rights spread over several entries do
        // not add up here.
        userHasAll = userHasAll || (::EqualSid(sid, user) &&
                                    (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS);
    }
    // Needed beside the loop: with an empty ACL the loop checks nothing, although the owner would
    // be shut out as well.
    EXPECT_TRUE(userHasAll) << path.toStdString();
    ::LocalFree(descriptor);
}

TEST(PrivateFilesTest, FilesAndFoldersForTheOwnerAloneHaveAnOwnerOnlyAcl) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString folder = base.filePath(QStringLiteral("Kestrel/tickets"));
    QString error;
    // Creates two levels at once, so both are checked: a private folder inside an open parent
    // would pass on the second check alone.
    ASSERT_TRUE(MakePrivateFolder(folder, &error)) << error.toStdString();
    expectOwnerOnly(base.filePath(QStringLiteral("Kestrel")));
    expectOwnerOnly(folder);

    const QString status = QDir(folder).filePath(QStringLiteral("agent-status.json"));
    ASSERT_TRUE(WriteFileReplacing(status, "{}", 0600, true, &error)) << error.toStdString();
    // The second write replaces an existing file. The ACL is looked at only afterwards, so it has
    // to survive the replacement.
    ASSERT_TRUE(WriteFileReplacing(status, "{\"a\":1}", 0600, false, &error))
        << error.toStdString();
    QFile written(status);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("{\"a\":1}"));
    written.close();
    expectOwnerOnly(status);

    const QString made = QDir(folder).filePath(QStringLiteral("kestrel.db"));
    // O_EXCL makes the call fail if the name is taken, so a valid descriptor means that this call
    // created the file.
    const int fd = OpenInFolder(made, O_WRONLY | O_CREAT | O_EXCL, 0600, &error);
    ASSERT_GE(fd, 0) << error.toStdString();
    ::_close(fd);
    expectOwnerOnly(made);
    // The same call again must fail now, and errno is read at once, before another call can change
    // it.
    EXPECT_LT(OpenInFolder(made, O_WRONLY | O_CREAT | O_EXCL, 0600, &error), 0);
    EXPECT_EQ(errno, EEXIST);
}

TEST(PrivateFilesTest, PublishingNeverReplacesAFileAlreadyThere) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString partial = folder.filePath(QStringLiteral(".kestrel-partial-1.pdf"));
    const QString ticket = folder.filePath(QStringLiteral("ticket-1.pdf"));
    // True only if every byte was accepted. The file closes on return, so no open handle gets in
    // the way of the rename.
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(partial, "new ticket"));
    ASSERT_TRUE(write(ticket, "printed earlier"));

    // Reset so that the EEXIST below can only come from this rename.
    errno = 0;
    EXPECT_FALSE(RenameIfFree(partial, ticket));
    EXPECT_EQ(errno, EEXIST);
    QFile earlier(ticket);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    // The return value alone would not show a file overwritten before the failure, so its contents
    // are compared.
    EXPECT_EQ(earlier.readAll(), QByteArray("printed earlier"));
    earlier.close();
    // After a refusal the partial file is still there, so it can be published under the next free
    // name, as happens below.
    EXPECT_TRUE(QFile::exists(partial));

    const QString next = folder.filePath(QStringLiteral("ticket-2.pdf"));
    EXPECT_TRUE(RenameIfFree(partial, next));
    EXPECT_FALSE(QFile::exists(partial));
    QFile published(next);
    ASSERT_TRUE(published.open(QIODevice::ReadOnly));
    EXPECT_EQ(published.readAll(), QByteArray("new ticket"));
    // Made private afterwards: Wine ignores an ACL set on a file that exists, so only the
    // call's success is looked at here.
    QString error;
    EXPECT_TRUE(MakeFilePrivate(next, true, &error)) << error.toStdString();
}

TEST(PrivateFilesTest, AProcessThatEndedIsGone) {
    // The running test program is the counter-example: a check that called every process gone
    // would fail here.
    EXPECT_FALSE(ProcessGone(static_cast<qint64>(::GetCurrentProcessId())));
    // Kept outside the scope, as the Helper object no longer exists at the last check.
    qint64 pid = 0;
    {
        Helper helper({QStringLiteral("wait")});
        ASSERT_TRUE(helper.started());
        pid = helper.pid();
        // Asked while the helper runs and again after its destructor ended it, so the same id
        // gives both answers.
        EXPECT_FALSE(ProcessGone(pid));
    }
    EXPECT_TRUE(ProcessGone(pid));
}

// ---- the end of the session ----

TEST(TerminationSignalsTest, TheSessionsEndClosesTheAgentOnce) {
    QList<int> signals_;
    // The callback holds a reference to signals_, so the list is declared first and outlives the
    // watcher.
    const TerminationSignals watcher([&signals_](int signal) { signals_.append(signal); });
    ASSERT_TRUE(watcher.installed());
    // Found by its class name. FindWindowW sees top-level windows but not message-only ones, so
    // the watcher's window must be of the first kind.
    const HWND window = ::FindWindowW(L"KestrelSessionEndWindow", nullptr);
    ASSERT_NE(window, nullptr);
    // SendMessageW returns after the window has handled the message, so the list can be checked at
    // once. TRUE agrees to the end of the session.
    EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_TRUE(signals_.isEmpty()) << "asked only; the session may still go on";
    ::SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_TRUE(signals_.isEmpty()) << "the end was called off";
    ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    // The end was announced twice with TRUE, yet a single SIGTERM arrives, so the shutdown is not
    // begun a second time.
    EXPECT_EQ(signals_, QList<int>{SIGTERM});
}

} // namespace
} // namespace kestrel::platform
