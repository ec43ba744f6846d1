/*
 * Runs the printers command of Kestrelctl on a temporary data folder and compares its output,
 * messages and exit code. The agent.ini written there names two file printers; CUPS is either made
 * unreachable or replaced by a test server with one queue. The printed indexes matter beyond the
 * listing, so they are also compared with those of InstalledPrinters, built from the same
 * configuration.
 */
#include "tools/PrintersCommand.h"

#include "common/Clock.h"
#include "platform/CupsTestServer.h"
#include "platform/InstalledPrinters.h"
#include "tools/Kestrelctl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cups/cups.h>

#include <gtest/gtest.h>

namespace kestrel::tools {
namespace {

class PrintersCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QFile ini(dir_.filePath(QStringLiteral("agent.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The output folders are relative; the command shows them resolved against the data
        // folder, as folder() does.
        ini.write("[Printers]\nKitchen=pdf:out/kitchen\nBar=png:out/bar\n");
    }

    // Clears the texts of an earlier run first, so out_ and err_ hold the output of this call
    // alone.
    int run(const QStringList& args) {
        out_.clear();
        err_.clear();
        QTextStream out(&out_);
        QTextStream err(&err_);
        Kestrelctl ctl(dir_.path(), clock_, out, err);
        return ctl.run(QStringList{QStringLiteral("--data-folder"), dir_.path()} + args);
    }

    QString folder(const QString& relative) const {
        return QDir(dir_.path()).absoluteFilePath(relative);
    }

    QTemporaryDir dir_;
    FixedClock clock_{QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))};
    QString out_;
    QString err_;
};

TEST_F(PrintersCommandTest, ListsTheFilePrintersWhenCupsIsOutOfReach) {
    // Copied, because cupsServer returns the library's own storage, which the next call changes.
    const QByteArray saved = cupsServer();
    cupsSetServer(QByteArray(QDir::tempPath().toLocal8Bit() + "/kestrel-no-cupsd.sock"));
    const int code = run({QStringLiteral("printers")});
    // Restored before any check, so the changed server does not reach later tests in this process.
    cupsSetServer(saved.constData());

    // An unreachable CUPS is no error: the list goes to the output, the notice to the error
    // stream, and the exit code stays ExitOk.
    EXPECT_EQ(code, Kestrelctl::ExitOk);
    EXPECT_EQ(
        out_,
        QStringLiteral("0  Kitchen  (PDF files in %1)  ready\n1  Bar  (PNG files in %2)  ready\n")
            .arg(folder(QStringLiteral("out/kitchen")), folder(QStringLiteral("out/bar"))));
    EXPECT_TRUE(err_.contains(QStringLiteral("CUPS is not running"))) << err_.toStdString();
    EXPECT_TRUE(err_.contains(QStringLiteral("the file printers of agent.ini are listed")))
        << err_.toStdString();
}

TEST_F(PrintersCommandTest, CupsQueuesComeFirstWithTheIndexesTheAgentPrintsBy) {
    test::CupsTestServer cups;
    ASSERT_TRUE(cups.ok()) << cups.error().toStdString();
    const QString queue = test::CupsTestServer::uniqueQueueName(QStringLiteral("Hall"));
    ASSERT_TRUE(cups.addFileQueue(queue, cups.outputFolder() + "/" + queue + ".pdf"))
        << cups.error().toStdString();

    EXPECT_EQ(run({QStringLiteral("printers")}), Kestrelctl::ExitOk);
    EXPECT_TRUE(err_.isEmpty()) << err_.toStdString();
    const QStringList lines = out_.split(u'\n', Qt::SkipEmptyParts);
    // Must hold before the lines are indexed. The one queue takes index 0 and moves Kitchen from 0
    // to 1 and Bar from 1 to 2.
    ASSERT_EQ(lines.size(), 3) << out_.toStdString();
    // Each asked now, as a ticket would reach it.
    EXPECT_EQ(lines[0], QStringLiteral("0  %1  (CUPS)  ready").arg(queue));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  ready"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1  Kitchen  (PDF files in ")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2  Bar  (PNG files in ")));

    // The same positions the printing path uses.
    const AgentConfig config = AgentConfig::load(dir_.path() + u'/');
    const platform::InstalledPrinters printers(config.printers);
    EXPECT_EQ(printers.indexOf(queue), 0);
    // Printer names are found without regard to case: bar finds Bar.
    EXPECT_EQ(printers.indexOf(QStringLiteral("bar")), 2);
}

TEST_F(PrintersCommandTest, TakesNoOptions) {
    // The option is turned down before anything is listed, hence the empty output.
    EXPECT_EQ(run({QStringLiteral("printers"), QStringLiteral("--all")}), Kestrelctl::ExitUsage);
    EXPECT_TRUE(err_.contains(QStringLiteral("printers takes no options"))) << err_.toStdString();
    EXPECT_TRUE(out_.isEmpty());
}

} // namespace
} // namespace kestrel::tools
