/*
 * Checks how AgentConfig::load turns agent.ini in a data folder into settings, warnings and
 * errors. A test makes a temporary folder, resolves it with resolveDataFolder, puts a file there
 * if it needs one, loads it and inspects the result. The tests keep two kinds of problem apart:
 * one that can be passed over, such as a bad printer line, adds a warning, while an unknown
 * engine, an out-of-range agent value or an unusable file adds an error. load returns a config in
 * both cases, so its caller has to look at errors.
 */
#include "db/AgentConfig.h"

#include "common/IniFile.h"
#include "db/ClaimSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrel;

namespace {
// The file name is appended straight to folder, which must therefore end in a separator. Opening
// with WriteOnly truncates, so a test can call this twice on one folder. Permissions matter to the
// tests because load decides by them whether a password in the file counts.
void writeIni(const QString& folder, const QByteArray& text, QFileDevice::Permissions perms) {
    QFile f(folder + QStringLiteral("agent.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    f.setPermissions(perms);
}
} // namespace

TEST(AgentConfig, MissingFileGivesTheEmbeddedDefault) {
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    const AgentConfig c = AgentConfig::load(folder);
    EXPECT_EQ(c.engine, db::Engine::Sqlite);
    EXPECT_EQ(c.sqliteFile, folder + QStringLiteral("kestrel.db"));
    EXPECT_TRUE(c.printers.isEmpty());
    EXPECT_TRUE(c.warnings.isEmpty());
}

TEST(AgentConfig, ReadsEngineAndFilePrintersInFileOrder) {
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    // Zeta comes before Alpha, so a list sorted by name would fail here. Bad has the unknown
    // format ps and is expected to cost one warning without dropping the other two.
    writeIni(folder,
             "[Database]\nEngine=postgresql\nHost=db.local\nPort=6543\nName=Kestrel\n"
             "[Printers]\nZeta=pdf:out/z\nAlpha=png:/tmp/a\nBad=ps:x\n",
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const AgentConfig c = AgentConfig::load(folder);
    EXPECT_EQ(c.engine, db::Engine::Postgres);
    EXPECT_EQ(c.connectionSpec().host, QStringLiteral("db.local"));
    EXPECT_EQ(c.connectionSpec().port, 6543);
    ASSERT_EQ(c.printers.size(), 2);
    EXPECT_EQ(c.printers[0].name, QStringLiteral("Zeta"));
    EXPECT_EQ(c.printers[0].directory, folder + QStringLiteral("out/z"));
    EXPECT_EQ(c.printers[1].format, platform::InstalledPrinter::Format::Png);
    EXPECT_EQ(c.warnings.size(), 1);
}

TEST(AgentConfig, PasswordInAFileOthersCanReadIsIgnoredWithAWarning) {
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    writeIni(folder, "[Database]\nSqlLoginPassword=s3cret\n",
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    AgentConfig c = AgentConfig::load(folder);
    EXPECT_TRUE(c.SqlLoginPassword.isEmpty());
    ASSERT_EQ(c.warnings.size(), 1);
    // A warning may end up in a log, so the password must not be quoted in it.
    EXPECT_FALSE(c.warnings[0].contains(QStringLiteral("s3cret")));

    // Only the permissions change here and the text stays, so the second load shows that nothing
    // but the file mode held the password back.
    QFile::setPermissions(folder + QStringLiteral("agent.ini"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    c = AgentConfig::load(folder);
    EXPECT_EQ(c.SqlLoginPassword, QStringLiteral("s3cret"));
}

TEST(AgentConfig, CorruptFileFallsBackToDefaultsAndSaysWhy) {
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    // The text is broken in several ways: bytes that aren't valid UTF-8, a section header that
    // never closes, an engine name under that header and a port that isn't a number. Sqlite and
    // port 5432 must stand, with at least two warnings to explain it.
    writeIni(folder, QByteArray("\xff\xfe garbage\n[Database\nEngine=oracle\nPort=abc\n"),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const AgentConfig c = AgentConfig::load(folder);
    EXPECT_EQ(c.engine, db::Engine::Sqlite);
    EXPECT_EQ(c.pgPort, 5432);
    EXPECT_GE(c.warnings.size(), 2);
}

namespace {

// The first ```ini block after a line of README.md that contains marker.
QByteArray readmeIniSample(const QString& marker) {
    QFile readme(QStringLiteral(KESTREL_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype at = text.indexOf(marker);
    const qsizetype start = text.indexOf(QStringLiteral("```ini\n"), at);
    const qsizetype end = text.indexOf(QStringLiteral("```"), start + 7);
    // Tested after all three searches, since indexOf gives -1 for a miss. The empty result, which
    // an unreadable README gives too, is what the test's ASSERT_FALSE catches.
    if (at < 0 || start < 0 || end < 0)
        return {};
    // 7 is the length of the opening fence with its newline. With start at 100 and end at 150,
    // this copies 43 characters from 107 on.
    return text.mid(start + 7, end - start - 7).toUtf8();
}

} // namespace

// The README's own sample, with its inline comments, means what its comments say.
TEST(AgentConfig, TheReadmeSampleReadsAsDocumented) {
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    const QByteArray sample = readmeIniSample(QStringLiteral("`agent.ini` in the data folder"));
    // Stops here if the README's marker text or fence has changed; an empty file would only test
    // the defaults.
    ASSERT_FALSE(sample.isEmpty());
    writeIni(folder, sample, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const AgentConfig c = AgentConfig::load(folder);
    EXPECT_TRUE(c.errors.isEmpty()) << c.errors.join(u';').toStdString();
    EXPECT_TRUE(c.warnings.isEmpty()) << c.warnings.join(u';').toStdString();
    EXPECT_EQ(c.engine, db::Engine::Sqlite);
    EXPECT_EQ(c.sqliteFile, folder + QStringLiteral("kestrel.db"));
    // sqliteFile alone can't show that the sample names a file, since the default path is the
    // same; the flag can.
    EXPECT_TRUE(c.sqliteFileNamed);
    EXPECT_EQ(c.pgHost, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(c.pgPassword.isEmpty());
    EXPECT_EQ(c.connectTimeoutSecs, 3);
    ASSERT_EQ(c.printers.size(), 2);
    EXPECT_EQ(c.printers[0].name, QStringLiteral("Kitchen"));
    EXPECT_EQ(c.printers[0].directory, folder + QStringLiteral("out/kitchen"));
    EXPECT_EQ(c.printers[1].name, QStringLiteral("CashBox"));
    EXPECT_TRUE(c.printerFaultWait);
    EXPECT_EQ(c.printerWaitLimitSecs, 600);
    EXPECT_EQ(c.cupsConfirmSecs, 20);
}

TEST(AgentConfig, InlineCommentsEndAValueAndQuotesKeepThem) {
    // A ; or # starts a comment only after a blank, so kes;trel#1 stays whole, and quotes protect
    // both signs as well as trailing blanks. A quote that isn't closed, or text after the closing
    // one that isn't a comment, gets the line refused.
    const struct {
        const char* line;
        const char* value; // nullptr: the line is refused
    } cases[] = {
        {"User=kestrel   ; the role", "kestrel"},
        {"User=kestrel\t# the role", "kestrel"},
        {"User=kes;trel#1", "kes;trel#1"},
        {"User=\"pass ; word # x \"   ; comment", "pass ; word # x "},
        {"User=\"\"", ""},
        {"User=   ; nothing", ""},
        {"User=\"unterminated ; x", nullptr},
        {"User=\"a\" b", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        QTemporaryDir dir;
        const QString folder = resolveDataFolder(QString(), dir.path());
        // The section header carries a comment of its own. A parser that took it as part of the
        // name would lose the User line below.
        writeIni(folder, QByteArray("[Database]   ; where the queue is\n") + c.line + '\n',
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const AgentConfig config = AgentConfig::load(folder);
        if (c.value != nullptr) {
            EXPECT_EQ(config.pgUser, QString::fromUtf8(c.value));
            EXPECT_TRUE(config.warnings.isEmpty()) << config.warnings.join(u';').toStdString();
        } else {
            EXPECT_EQ(config.pgUser, QStringLiteral("kestrel"));
            EXPECT_EQ(config.warnings.size(), 1);
        }
    }
}

TEST(AgentConfig, AnUnknownEngineOrAnUnusableFileIsAnError) {
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    writeIni(folder, "[Database]\nEngine=mysql\n",
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    AgentConfig c = AgentConfig::load(folder);
    ASSERT_EQ(c.errors.size(), 1);
    EXPECT_TRUE(c.errors[0].contains(QStringLiteral("unknown Engine 'mysql'")));

    // A file too large to be configuration: refused whole, no line of it reported.
    QByteArray big;
    // Stops at the first size above MaxFileSize, so the file is too large by one line at most.
    while (big.size() <= IniFile::MaxFileSize)
        big += "junk line without equals\n";
    writeIni(folder, big, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    c = AgentConfig::load(folder);
    ASSERT_EQ(c.errors.size(), 1);
    EXPECT_TRUE(c.errors[0].contains(QStringLiteral("larger than")));
    EXPECT_TRUE(c.warnings.isEmpty());
}

TEST(AgentConfig, OnlyAFewBadLinesAreReported) {
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    QByteArray junk("[Database]\n");
    for (int i = 0; i < 1000; ++i)
        junk += "junk line without equals\n";
    writeIni(folder, junk, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const AgentConfig c = AgentConfig::load(folder);
    // The 1000 bad lines give MaxReportedProblems single warnings and one that sums up the rest.
    // The 995 in the text below fixes the limit at 5, so 6 warnings are expected here, and a new
    // limit needs a new text.
    EXPECT_EQ(c.warnings.size(), IniFile::MaxReportedProblems + 1);
    EXPECT_TRUE(c.warnings.last().contains(QStringLiteral("995 more bad lines")));
    EXPECT_TRUE(c.errors.isEmpty());
}

// A named pipe would hang the start and a device never ends: neither is read.
TEST(AgentConfig, AnythingButARegularFileIsRefusedAtOnce) {
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    const QByteArray ini = QFile::encodeName(folder + QStringLiteral("agent.ini"));
    ASSERT_EQ(::mkfifo(ini.constData(), 0600), 0);
    AgentConfig c = AgentConfig::load(folder);
    ASSERT_EQ(c.errors.size(), 1);
    EXPECT_TRUE(c.errors[0].contains(QStringLiteral("not a regular file")));

    // QFile::link doesn't replace an existing file, so the pipe has to go first.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("agent.ini")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("agent.ini")));
    c = AgentConfig::load(folder);
    ASSERT_EQ(c.errors.size(), 1);
    EXPECT_TRUE(c.errors[0].contains(QStringLiteral("not a regular file")));
}

TEST(AgentConfig, ClaimLeaseAndBacklogOrAStartUpError) {
    // The rows sit on the edges of the ranges: a lease of 86400 passes while 86401 and 0 fail,
    // CupsConfirm takes 0 and 600 but not 601, MaxCopies takes 100 but neither 101 nor 0, and
    // PrinterWaitLimit takes 10 but not 9. Words such as Steady and Wait are read without regard
    // to case.
    const struct {
        const char* agentSection;
        int lease;
        bool drain;
        bool error;
        // From here on a row may leave fields out and gets the agent's defaults for them. Fields
        // are filled by position, so a row that sets copies has to spell out cupsConfirm first, as
        // in 20, 3.
        int cupsConfirm = 20;
        int copies = 10;
        bool wait = true;
        int waitLimit = 600;
        bool wake = true;
    } cases[] = {
        {"", 120, false, false},
        {"ClaimLease=30\nBacklog=drain\n", 30, true, false},
        {"ClaimLease = 86400\nBacklog=Steady\n", 86400, false, false},
        {"ClaimLease=0\n", 120, false, true},
        {"ClaimLease=-5\n", 120, false, true},
        {"ClaimLease=\n", 120, false, true},
        {"ClaimLease=2 minutes\n", 120, false, true},
        {"ClaimLease=86401\n", 120, false, true},
        {"Backlog=fast\n", 120, false, true},
        {"CupsConfirm=0\n", 120, false, false, 0},
        {"CupsConfirm=600\n", 120, false, false, 600},
        {"CupsConfirm=601\n", 120, false, true},
        {"CupsConfirm=soon\n", 120, false, true},
        {"MaxCopies=3\n", 120, false, false, 20, 3},
        {"MaxCopies=100\n", 120, false, false, 20, 100},
        {"MaxCopies=0\n", 120, false, true},
        {"MaxCopies=101\n", 120, false, true},
        {"MaxCopies=many\n", 120, false, true},
        {"PrinterFault=report\n", 120, false, false, 20, 10, false},
        {"PrinterFault = Wait\nPrinterWaitLimit=10\n", 120, false, false, 20, 10, true, 10},
        {"PrinterFault=retry\n", 120, false, true},
        {"PrinterWaitLimit=9\n", 120, false, true},
        {"PrinterWaitLimit=86401\n", 120, false, true},
        {"PrinterWaitLimit=ten minutes\n", 120, false, true},
        {"WakeOnInsert=no\n", 120, false, false, 20, 10, true, 600, false},
        {"WakeOnInsert = Yes\n", 120, false, false, 20, 10, true, 600, true},
        {"WakeOnInsert=sometimes\n", 120, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agentSection);
        QTemporaryDir dir;
        const QString folder = resolveDataFolder(QString(), dir.path());
        writeIni(folder, QByteArray("[Agent]\n") + c.agentSection,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const AgentConfig config = AgentConfig::load(folder);
        // In an error row this is the default: ClaimLease=86401 still reads as 120, so a refused
        // value is neither kept nor clamped.
        EXPECT_EQ(config.claimLeaseSecs, c.lease);
        EXPECT_EQ(config.connectionSpec().claimLeaseSecs, c.lease);
        EXPECT_EQ(config.backlogDrain, c.drain);
        EXPECT_EQ(config.cupsConfirmSecs, c.cupsConfirm);
        EXPECT_EQ(config.maxCopies, c.copies);
        EXPECT_EQ(config.printerFaultWait, c.wait);
        EXPECT_EQ(config.printerWaitLimitSecs, c.waitLimit);
        EXPECT_EQ(config.wakeOnInsert, c.wake);
        EXPECT_EQ(config.errors.size(), c.error ? 1 : 0);
        // The holder names this process and its data folder.
        EXPECT_TRUE(config.connectionSpec().claimHolder.endsWith(folder.chopped(1)) ||
                    config.connectionSpec().claimHolder.endsWith(folder));
        // The blanks around the number keep a short process id from matching inside a longer one.
        EXPECT_TRUE(config.claimHolder.contains(
            QStringLiteral(" pid %1 ").arg(QCoreApplication::applicationPid())));
        // What a later agent on this folder looks for around a dead one's process id.
        const db::ClaimHolderFrame frame =
            db::ClaimHolderAround(QSysInfo::machineHostName(), folder);
        // ClaimHolderAround has to stay in step with the way claimHolder is built. If start,
        // process id and end no longer joined to the same string, a later agent would not
        // recognise the claims of a dead one.
        EXPECT_EQ(frame.start + QString::number(QCoreApplication::applicationPid()) + frame.end,
                  config.claimHolder);
    }
}

TEST(AgentConfig, ThePasswordMayComeFromASystemdCredential) {
    QTemporaryDir dir;
    const QString folder = resolveDataFolder(QString(), dir.path());
    writeIni(folder, "[Database]\nEngine=postgresql\n",
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QTemporaryDir credentials;
    QFile secret(credentials.filePath(QStringLiteral("db-password")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    // The newline at the end isn't part of the password and must be dropped.
    secret.write("from-systemd\n");
    secret.close();
    // Environment variables belong to the whole process. This one is saved and removed so that the
    // credential file supplies the password, and put back for the tests that follow.
    const QByteArray previous = qgetenv("KESTREL_DB_PASSWORD");
    qunsetenv("KESTREL_DB_PASSWORD");
    qputenv("CREDENTIALS_DIRECTORY", credentials.path().toUtf8());
    const AgentConfig config = AgentConfig::load(folder);
    qunsetenv("CREDENTIALS_DIRECTORY");
    // A null array means the variable was not set; one set to empty text isn't null and is
    // restored.
    if (!previous.isNull())
        qputenv("KESTREL_DB_PASSWORD", previous);
    EXPECT_EQ(config.connectionSpec().password, QStringLiteral("from-systemd"));
}

TEST(AgentConfig, ReceiptPrinterLinesInstallTheGoodAndNameTheBad) {
    using Transport = ReceiptPrinter::Transport;
    using Cut = ReceiptPrinter::Cut;
    const struct {
        const char* line;
        bool installed;
        // Installed: what it reads as; refused: a word the log line must hold.
        Transport transport;
        const char* where;
        // Compared only for Tcp; the 9100 in the device and CUPS rows isn't checked.
        int port;
        // 0 stands for a width that the line doesn't give. A given one must be a multiple of 8:
        // 512 is 64 times 8, while 580 leaves a remainder of 4.
        int dots;
        int dpi;
        Cut cut;
        int feedMm;
        int drawer;
        int timeout;
        const char* reason;
    } cases[] = {
        {"escpos:tcp://10.0.0.7", true, Transport::Tcp, "10.0.0.7", 9100, 0, 203, Cut::Partial, 4,
         0, 10, ""},
        {"escpos:tcp://kitchen-printer.local:9101?dots=512&dpi=180&cut=full&feed=6&drawer=5&"
         "timeout=3",
         true, Transport::Tcp, "kitchen-printer.local", 9101, 512, 180, Cut::Full, 6, 5, 3, ""},
        {"escpos:tcp://[fe80::1]:9100?cut=none", true, Transport::Tcp, "fe80::1", 9100, 0, 203,
         Cut::None, 4, 0, 10, ""},
        {"ESCPOS:/dev/usb/lp0?drawer=2&status=none", true, Transport::Device, "/dev/usb/lp0", 9100,
         0, 203, Cut::Partial, 4, 2, 10, ""},
        {"escpos:cups:Kitchen_Raw?feed=0", true, Transport::Cups, "Kitchen_Raw", 9100, 0, 203,
         Cut::Partial, 0, 0, 10, ""},
        {"escpos:lpt://10.0.0.7", false, {}, "", 0, 0, 0, {}, 0, 0, 0, "unknown address"},
        {"escpos:tcp://10.0.0.7:99999", false, {}, "", 0, 0, 0, {}, 0, 0, 0, "bad port"},
        {"escpos:tcp://10.0.0.7:abc", false, {}, "", 0, 0, 0, {}, 0, 0, 0, "bad port"},
        {"escpos:tcp://fe80::1", false, {}, "", 0, 0, 0, {}, 0, 0, 0, "brackets"},
        {"escpos:tcp://", false, {}, "", 0, 0, 0, {}, 0, 0, 0, "no host"},
        {"escpos:tcp://10.0.0.7?speed=9600",
         false,
         {},
         "",
         0,
         0,
         0,
         {},
         0,
         0,
         0,
         "unknown option 'speed'"},
        {"escpos:tcp://10.0.0.7?dots=580", false, {}, "", 0, 0, 0, {}, 0, 0, 0, "multiple of 8"},
        {"escpos:tcp://10.0.0.7?cut=half", false, {}, "", 0, 0, 0, {}, 0, 0, 0, "cut"},
        {"escpos:tcp://10.0.0.7?drawer=3", false, {}, "", 0, 0, 0, {}, 0, 0, 0, "drawer"},
        {"escpos:tcp://10.0.0.7?timeout=0", false, {}, "", 0, 0, 0, {}, 0, 0, 0, "timeout"},
        {"escpos:tcp://10.0.0.7?status=off", false, {}, "", 0, 0, 0, {}, 0, 0, 0, "status"},
        {"escpos:/dev/../etc/passwd", false, {}, "", 0, 0, 0, {}, 0, 0, 0, ".."},
        {"escpos:cups:", false, {}, "", 0, 0, 0, {}, 0, 0, 0, "CUPS queue name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        QTemporaryDir dir;
        const QString folder = resolveDataFolder(QString(), dir.path());
        // A good printer on either side: one bad line leaves the others installed.
        writeIni(folder,
                 QByteArray("[Printers]\nFirst=pdf:out/a\nTry=") + c.line + "\nLast=png:out/b\n",
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const AgentConfig config = AgentConfig::load(folder);
        // A printer line that can't be used counts as a warning and not as an error; the printers
        // around it stay usable.
        EXPECT_TRUE(config.errors.isEmpty());
        if (!c.installed) {
            ASSERT_EQ(config.printers.size(), 2);
            // The refused line leaves no gap: Last moves up to index 1.
            EXPECT_EQ(config.printers[1].name, QStringLiteral("Last"));
            ASSERT_EQ(config.warnings.size(), 1);
            EXPECT_TRUE(config.warnings[0].contains(QStringLiteral("'Try'")));
            EXPECT_TRUE(config.warnings[0].contains(QString::fromUtf8(c.line)))
                << config.warnings[0].toStdString();
            EXPECT_TRUE(config.warnings[0].contains(QString::fromUtf8(c.reason)))
                << config.warnings[0].toStdString();
            continue;
        }
        EXPECT_TRUE(config.warnings.isEmpty()) << config.warnings.join(u'\n').toStdString();
        ASSERT_EQ(config.printers.size(), 3);
        const platform::InstalledPrinter& p = config.printers[1];
        EXPECT_EQ(p.name, QStringLiteral("Try"));
        EXPECT_EQ(p.kind, platform::InstalledPrinter::Kind::Receipt);
        const ReceiptPrinter& r = p.receipt;
        EXPECT_EQ(r.transport, c.transport);
        // Each transport keeps its address in a field of its own, so the one to compare is chosen
        // by transport. A bracketed IPv6 host is stored without its brackets.
        const QString where = c.transport == Transport::Tcp      ? r.host
                              : c.transport == Transport::Device ? r.devicePath
                                                                 : r.cupsQueue;
        EXPECT_EQ(where, QString::fromUtf8(c.where));
        if (c.transport == Transport::Tcp) {
            EXPECT_EQ(r.port, c.port);
        }
        // Options that the line leaves out are expected at their defaults, such as 203 dpi, a
        // partial cut, 4 mm of feed and a timeout of 10 seconds.
        EXPECT_EQ(r.dots, c.dots);
        EXPECT_EQ(r.dpi, c.dpi);
        EXPECT_EQ(r.cut, c.cut);
        EXPECT_EQ(r.feedMm, c.feedMm);
        EXPECT_EQ(r.drawerPin, c.drawer);
        EXPECT_EQ(r.timeoutSecs, c.timeout);
    }
}
