// PrintReport on the demo restaurant's database: the print line's profile, the order lines
// of a real command object and the action-log row, on SQLite and PostgreSQL.
#include "layout/ReportBuilder.h"

#include "common/AppState.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/RegionalSettings.h"
#include "db/ActionLog.h"
#include "db/Command.h"
#include "layout/DatabaseReportServices.h"
#include "report/PdfTarget.h"
#include "report/Report.h"
#include "report/ReportTestSupport.h"
#include "support/RecordingOperator.h"
#include "support/TestDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::DatabaseTest;

class ReportBuilderDatabaseTest : public DatabaseTest {};

TEST_P(ReportBuilderDatabaseTest, PrintsWithTheLinesProfileAndLogsOneRow) {
    AppState state;
    state.CurrentUserID = 3;
    state.AppFormatSettings =
        FormatSettings{QStringLiteral(":"), QStringLiteral("hh:mm"), QStringLiteral("hh:mm:ss")};
    state.ColumnWeights = {4, 1};
    state.ColumnAlign = {1, 2};
    state.LineComments = std::make_unique<QStringList>();
    const FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    const FixedRegionalSettings regional(u'/', u'.');
    // The computer name and address come from callbacks with fixed answers, so the logged row does
    // not depend on the machine running the test.
    db::ActionLog actionLog(dm(), state, clock, regional,
                            db::HostIdentity{[] { return QStringLiteral("KITCHEN-PC"); },
                                             [] { return QStringLiteral("192.168.1.20"); }});
    // Has to run before printing: it fills state.ac_PrintID from the database, and the logged row
    // is later compared with that number.
    actionLog.LoadActionTypeIDs();
    ASSERT_GT(state.ac_PrintID, 0);
    DatabaseReportServices services(dm(), actionLog);
    fake::RecordingOperator op;
    const Log log(clock, [](const QString&) {});

    auto lines = dm().NewQuery();
    // Square brackets are not PostgreSQL quoting, so the command has to translate them for that
    // engine. The count is a text constant, as the column is printed rather than calculated with.
    lines->setCommandText(
        QStringLiteral("SELECT [CMD_Name] AS CMD_Name, '2' AS FCI_PrintableCount FROM [Commodity] "
                       "ORDER BY [CMD_ID]"));
    lines->open();
    ASSERT_GT(lines->recordCount(), 0);
    // Read now, while the command stands on its first row; printing walks the rows and moves that
    // position.
    const QString firstDish = lines->field(QStringLiteral("CMD_Name")).asString();

    // Each call runs a new query, so it sees the table as it is at that moment.
    auto count = [&] {
        auto cmd = dm().NewQuery();
        cmd->setCommandText(QStringLiteral("SELECT COUNT(*) AS N FROM [ActionLog]"));
        cmd->open();
        return cmd->field(QStringLiteral("N")).asInteger();
    };
    const int before = count();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kitchen.pdf"));
    // The callback takes the printer's place: it receives the finished report and the chosen
    // printer index, and writes a PDF the test can measure and read. Its result tells the builder
    // whether the output succeeded.
    ReportBuilder builder(state, services, op, clock, regional, log,
                          [&](report::Report& report, int index, QString*) {
                              EXPECT_EQ(index, 3);
                              report::PdfTarget target(path);
                              return report.print(target);
                          });
    PrintReportInputs in;
    // A borrowed pointer: the command stays owned by this test and must be open and alive until
    // PrintReport returns.
    in.DataSet = lines.get();
    in.PrintLineID = 2; // a 56 mm roll
    in.PrinterIndex = 3;
    in.IsKitchen = true;
    in.ColumnFields = {QStringLiteral("CMD_Name"), QStringLiteral("FCI_PrintableCount")};
    in.ColumnCaptions = {QStringLiteral("شرح کالا"), QStringLiteral("تعداد")};
    in.ColumnCount = 2;
    in.HeaderTitle = QStringLiteral("رستوران");
    in.ReportTitle = QStringLiteral("آشپزخانه سرد");
    in.NumberText = QStringLiteral("17");
    in.TimeText = QStringLiteral("14:15:00");
    in.FactorID = 5;
    ASSERT_TRUE(builder.PrintReport(in));
    // The builder leaves the number of printed rows in the shared state; it must match the whole
    // result.
    EXPECT_EQ(state.ReportRowCount, lines->recordCount());

    // PDF lengths are in points of 1/72 inch. 56 mm is 158.74 points, and rounding to a whole
    // point shifts the width by less than 0.18 mm, hence the tolerance of 0.2.
    EXPECT_NEAR(report::test::pdfPageSizeMm(path).width(), 56, 0.2);
    EXPECT_TRUE(report::test::pdfText(path).contains(report::test::normalisedText(firstDish)));

    auto row = dm().NewQuery();
    // Newest first, so the fields below are read from the row this print added. The count must
    // have grown by exactly one, which rules out a second row for the same print.
    row->setCommandText(QStringLiteral("SELECT * FROM [ActionLog] ORDER BY [ALG_ID] DESC"));
    row->open();
    ASSERT_EQ(row->recordCount(), before + 1);
    EXPECT_EQ(row->field(QStringLiteral("ALG_ActionType")).asInteger(), state.ac_PrintID);
    EXPECT_EQ(row->field(QStringLiteral("ALG_LKP_Form")).asInteger(), 10); // Frm_SalesInvoice
    // The description joins the report title and the number text given above; the object ID below
    // is the FactorID, 5.
    EXPECT_EQ(row->field(QStringLiteral("ALG_Description")).asString(),
              QStringLiteral("آشپزخانه سرد شماره: 17"));
    EXPECT_EQ(row->field(QStringLiteral("ALG_ObjectID")).asInteger(), 5);
    EXPECT_EQ(row->field(QStringLiteral("ALG_TBL_ID")).asInteger(), 1);
}

KESTREL_INSTANTIATE_ENGINES(ReportBuilderDatabaseTest);

// A profile value that does not convert costs the print line neither its roll nor a word in
// the log, and an action-log row that cannot be written is said with the reason. SQLite
// serves the bad value through a view in place of the table (its typed column would refuse it).
TEST(ReportBuilderDatabase, WhatTheDatabaseCannotGiveIsLoggedWithItsReason) {
    test::TestDatabase db(test::TestEngine::Sqlite);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    // The rename frees the name for the view, which passes the roll type through unchanged and
    // spoils the font size alone.
    ASSERT_TRUE(
        db.runSql(QStringLiteral("ALTER TABLE \"PrintLine\" RENAME TO \"PrintLineStore\"")));
    ASSERT_TRUE(db.runSql(QStringLiteral(
        "CREATE VIEW \"PrintLine\" AS SELECT \"PTL_ID\", \"PTL_Name\", \"PTL_PrinterName\", "
        "\"PTL_PrintCount\", \"PTL_Type\", \"PTL_TitleFont\", \"PTL_Font\", \"PTL_FontStyle\", "
        "'نه' AS \"PTL_FontSize\", \"PTL_TitleFontSize\", \"PTL_RightMargin\", "
        "\"PTL_LeftMargin\", \"PTL_TopMargin\", \"PTL_BottomMargin\" FROM \"PrintLineStore\"")))
        << db.error().toStdString();
    // No view replaces this table, so writing the action-log row fails. Printing itself does not
    // need the table.
    ASSERT_TRUE(db.runSql(QStringLiteral("ALTER TABLE \"ActionLog\" RENAME TO \"ActionLogAway\"")));

    AppState state;
    state.CurrentUserID = 3;
    // Set by hand, because this test does not call LoadActionTypeIDs.
    state.ac_PrintID = 1;
    state.LineComments = std::make_unique<QStringList>();
    const FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(14, 15, 0)));
    const FixedRegionalSettings regional(u'/', u'.');
    db::ActionLog actionLog(db.dm(), state, clock, regional,
                            db::HostIdentity{[] { return QStringLiteral("KITCHEN-PC"); },
                                             [] { return QStringLiteral("192.168.1.20"); }});
    DatabaseReportServices services(db.dm(), actionLog);
    fake::RecordingOperator op;
    QStringList logLines;
    // The sink appends to logLines, which is declared first and so outlives the log that refers to
    // it.
    const Log log(clock, [&logLines](const QString& line) { logLines.append(line); });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("message.pdf"));
    ReportBuilder builder(state, services, op, clock, regional, log,
                          [&](report::Report& report, int, QString*) {
                              report::PdfTarget target(path);
                              return report.print(target);
                          });
    // The condition is never true, so the command is open but has no rows. The message text comes
    // from NoteText instead, with ShowLines switched off.
    auto nothing = db.dm().NewQuery();
    nothing->setCommandText(QStringLiteral("SELECT 1 AS X WHERE 0 = 1"));
    nothing->open();
    PrintReportInputs in;
    in.DataSet = nothing.get();
    in.ReportKind = ReportKind::Message;
    in.ShowLines = false;
    in.PrintLineID = 2; // a 56 mm roll
    in.HeaderTitle = QStringLiteral("ارسال پیام");
    in.ReportTitle = QStringLiteral("آشپزخانه سرد");
    in.NoteText = QStringLiteral("میز پنج آماده است");
    // Success in spite of both failures: an unreadable font size and an unwritten log row are
    // reported in the log, but neither turns a finished print into a failed one.
    ASSERT_TRUE(builder.PrintReport(in));

    EXPECT_NEAR(report::test::pdfPageSizeMm(path).width(), 56, 0.2);
    const QString all = logLines.join(u'\n');
    // filter keeps the lines containing the text, so a size of 1 means the problem was reported
    // exactly once. The match ends at the column name because the conversion message after it is
    // not fixed here.
    EXPECT_EQ(logLines
                  .filter(QStringLiteral("Print line 2: its profile could not be read in full "
                                         "(PTL_FontSize: "))
                  .size(),
              1)
        << all.toStdString();
    // Type 4 is the first roll code; the log must name the paper actually used beside the
    // complaint about the profile.
    EXPECT_EQ(logLines.filter(QStringLiteral("it prints on paper type 4")).size(), 1)
        << all.toStdString();
    EXPECT_EQ(logLines
                  .filter(QStringLiteral("was printed but its action-log row was not "
                                         "written: "))
                  .size(),
              1)
        << all.toStdString();
    // The fixed wording says "action-log", with a hyphen and in lower case, so this match has to
    // come from the reason attached to it, which names the table.
    EXPECT_TRUE(all.contains(QStringLiteral("ActionLog"))) << all.toStdString();
}

} // namespace
} // namespace kestrel
