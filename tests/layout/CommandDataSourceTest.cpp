/*
 * Runs an SQL command's rows through a report layout and checks the text that lands on the page.
 * The fixture builds a temporary SQLite database and a command with two constant rows but leaves
 * it closed, so a test that wants rows opens it first. A one-field report then reads the source
 * during prepare, and the tests look at the finished page or the error.
 */
#include "layout/CommandDataSource.h"
#include "common/Clock.h"
#include "db/Command.h"
#include "db/TDM.h"
#include "report/Report.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrel::print {
namespace {

class CommandDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db::ConnectionParams spec;
        spec.engine = db::Engine::Sqlite;
        spec.database = dir.filePath(QStringLiteral("lines.db"));
        QFile empty(spec.database); // an empty file is an empty SQLite database
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        empty.close();
        ASSERT_TRUE(dm.ADOConnection.open(spec)) << dm.ADOConnection.lastError().toStdString();
        command = dm.NewQuery();
        command->setCommandText(QStringLiteral(
            "SELECT 'چلو کباب' AS CMD_Name, 2 AS FCI_Count UNION ALL SELECT 'دوغ', 1"));
    }

    // A report whose rows come from the command: one detail band, one field.
    std::unique_ptr<report::Report> reportOn(CommandDataSource& source, const QString& column) {
        // The report and its field hold on to the caller's source by address, so each test
        // declares the source before the report and it is destroyed after it.
        auto r = std::make_unique<report::Report>(clock);
        report::Band& detail = r->addBand(QStringLiteral("DetailBand1"), report::BandType::Detail);
        report::DataField& field = detail.addDataField(QStringLiteral("QRPDBText1"));
        field.setDataSource(&source);
        field.setColumn(column);
        r->setDataSource(&source);
        return r;
    }

    // Members are destroyed in reverse order: the command goes before its connection, and the
    // directory goes last, once the database file is no longer open.
    QTemporaryDir dir;
    db::TDM dm;
    std::unique_ptr<db::Command> command;
    FixedClock clock{QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0))};
};

TEST_F(CommandDataSourceTest, ReportWalksTheCommandRowsInEveryPass) {
    command->open();
    CommandDataSource source(*command);
    EXPECT_EQ(source.recordCount(), 2);
    // Lower case on purpose: the result names the column CMD_Name, so the lookup must ignore case.
    auto report = reportOn(source, QStringLiteral("cmd_name"));
    // The first pass leaves the source at its end; the second finds both rows again only if
    // prepare rewinds it.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(report->prepare()) << report->lastError().toStdString();
        const report::LaidOutPage& page = report->pages().front();
        EXPECT_EQ(page.band(QStringLiteral("DetailBand1"), 0)->controls.front().text,
                  QStringLiteral("چلو کباب"));
        EXPECT_EQ(page.band(QStringLiteral("DetailBand1"), 1)->controls.front().text,
                  QStringLiteral("دوغ"));
        EXPECT_EQ(page.band(QStringLiteral("DetailBand1"), 2), nullptr);
    }
}

TEST_F(CommandDataSourceTest, ClosedCommandPrintsNoRows) {
    CommandDataSource source(*command);
    EXPECT_TRUE(source.eof());
    EXPECT_EQ(source.recordCount(), 0);
    EXPECT_FALSE(source.hasField(QStringLiteral("CMD_Name")));
    auto report = reportOn(source, QStringLiteral("CMD_Name"));
    ASSERT_TRUE(report->prepare());
    EXPECT_EQ(report->pages().front().band(QStringLiteral("DetailBand1")), nullptr);
}

TEST_F(CommandDataSourceTest, ColumnTheResultLacksFailsThePass) {
    command->open();
    CommandDataSource source(*command);
    auto report = reportOn(source, QStringLiteral("FCI_Price"));
    EXPECT_FALSE(report->prepare());
    EXPECT_TRUE(report->lastError().contains(QStringLiteral("FCI_Price")));
}

} // namespace
} // namespace kestrel::print
