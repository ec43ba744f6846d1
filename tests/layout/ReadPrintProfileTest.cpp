/*
 * Loads one print line's fonts, sizes, margins and paper from the PrintLine table into a TMyReport
 * and checks each value that arrives. The parameterised tests run per database engine: they read
 * the demo rows or update them first, then compare the profile. The later fixture works on SQLite
 * alone and swaps the table for a view before reading. Together they fix the reader's contract: a
 * missing row, a lost connection or a bad value leaves the affected fields as the caller gave
 * them, and the optional last argument receives the reason.
 */
#include "layout/ReadPrintProfile.h"

#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::TestDatabase;
using test::TestEngine;

class ReadPrintProfileTest : public test::DatabaseTest {};

TEST_P(ReadPrintProfileTest, ReadsTheDemoKitchenProfile) {
    // Print line 1: roll 78 mm, 9 pt, titles 12 pt, side margins 3 mm (72 mm printed).
    TMyReport profile;
    ReadPrintProfile(dm(), 1, profile);
    EXPECT_EQ(profile.Title_FontName, QStringLiteral("B Titr"));
    EXPECT_EQ(profile.FontName, QStringLiteral("Tahoma"));
    EXPECT_EQ(profile.FontStyle, QStringLiteral("[fsBold]"));
    // Paper 5 is in the roll range, which starts at 4, so the state below is 3; sheet codes 2 and
    // 3 give 1.
    EXPECT_EQ(profile.PaperType, 5);
    EXPECT_EQ(profile.ReportTypeState, 3);
    EXPECT_EQ(profile.FontSize, 9);
    EXPECT_EQ(profile.TitleFontSize, 12);
    EXPECT_DOUBLE_EQ(profile.RightMargin, 3);
    EXPECT_DOUBLE_EQ(profile.LeftMargin, 3);
    EXPECT_DOUBLE_EQ(profile.TopMargin, 0);
    EXPECT_DOUBLE_EQ(profile.BottomMargin, 0);
}

TEST_P(ReadPrintProfileTest, NumbersKeepTheirLowEightBitsAndTheTypeDecidesTheState) {
    struct Case {
        int type;
        int fontSize;
        int titleFontSize;
        int paperType;
        int reportTypeState;
        int storedFontSize;
        int storedTitleSize;
    };
    // The first three numbers of a case are written to the table, the last four are expected back.
    // A stored number is reduced modulo 256: 300 - 256 = 44, 256 - 256 = 0, 260 - 256 = 4, and -1
    // becomes 255.
    const Case cases[] = {
        {2, 10, 14, 2, 1, 10, 14},  // A5: state 1
        {3, 10, 14, 3, 1, 10, 14},  // the last sheet code
        {4, 8, 11, 4, 3, 8, 11},    // the first roll code
        {7, 300, 256, 7, 3, 44, 0}, // low 8 bits: 300 -> 44, 256 -> 0
        {-1, 9, 12, 255, 3, 9, 12}, // -1 is 4294967295 unsigned
        {260, 9, 12, 4, 3, 9, 12},  // paper 260 -> 4, still a "type 4 or more"
    };
    for (const Case& c : cases) {
        // Each round overwrites all three columns of the same row, so nothing from the previous
        // case remains in the table.
        ASSERT_TRUE(database().runSql(
            QStringLiteral("UPDATE \"PrintLine\" SET \"PTL_Type\" = ?, \"PTL_FontSize\" = ?, "
                           "\"PTL_TitleFontSize\" = ? WHERE \"PTL_ID\" = 3"),
            {c.type, c.fontSize, c.titleFontSize}))
            << database().error().toStdString();
        // A new profile for each case, otherwise a field the reader skipped could pass with the
        // value of the case before.
        TMyReport profile;
        ReadPrintProfile(dm(), 3, profile);
        EXPECT_EQ(profile.PaperType, c.paperType) << c.type;
        EXPECT_EQ(profile.ReportTypeState, c.reportTypeState) << c.type;
        EXPECT_EQ(profile.FontSize, c.storedFontSize) << c.fontSize;
        EXPECT_EQ(profile.TitleFontSize, c.storedTitleSize) << c.titleFontSize;
    }
}

TEST_P(ReadPrintProfileTest, FontStyleIsKeptAsWritten) {
    // Upper case, a leading space and a combined style must come back character for character; a
    // reader that trimmed, parsed or normalised the text would fail here.
    for (const QString& style :
         {QStringLiteral("[fsItalic]"), QStringLiteral("[fsBold,fsItalic]"),
          QStringLiteral("[FSBOLD]"), QStringLiteral(" [fsBold]"), QStringLiteral("")}) {
        ASSERT_TRUE(database().runSql(
            QStringLiteral("UPDATE \"PrintLine\" SET \"PTL_FontStyle\" = ? WHERE \"PTL_ID\" = 2"),
            {style}));
        TMyReport profile;
        ReadPrintProfile(dm(), 2, profile);
        EXPECT_EQ(profile.FontStyle, style);
    }
}

TEST_P(ReadPrintProfileTest, AnUnknownPrintLineLeavesTheProfileAsGiven) {
    TMyReport empty;
    QString problem;
    // No row has this number, so the reader reports it through the optional pointer and the fields
    // keep their initial zeros and empty texts.
    ReadPrintProfile(dm(), 999, empty, &problem);
    EXPECT_EQ(problem, QStringLiteral("there is no print line 999"));
    EXPECT_TRUE(empty.Title_FontName.isEmpty());
    EXPECT_TRUE(empty.FontName.isEmpty());
    EXPECT_TRUE(empty.FontStyle.isEmpty());
    EXPECT_EQ(empty.FontSize, 0);
    EXPECT_EQ(empty.TitleFontSize, 0);
    EXPECT_EQ(empty.PaperType, 0);
    EXPECT_EQ(empty.ReportTypeState, 0);
    EXPECT_EQ(empty.RightMargin, 0);
    EXPECT_EQ(empty.BottomMargin, 0);

    // The first half cannot tell "left alone" from "reset to defaults", because both give zero.
    // Starting from Arial 11 can: a reader that cleared the profile before its query would lose
    // these values. The call also omits the problem pointer, which must be allowed.
    TMyReport given;
    given.FontName = QStringLiteral("Arial");
    given.FontSize = 11;
    ReadPrintProfile(dm(), -5, given);
    EXPECT_EQ(given.FontName, QStringLiteral("Arial"));
    EXPECT_EQ(given.FontSize, 11);
}

TEST_P(ReadPrintProfileTest, ALostConnectionReadsNothingAndRaisesNothing) {
    // Closed before the read, so the query itself fails rather than returning no rows. The caller
    // gets an untouched profile and no exception, even though it passed no place for a message.
    dm().ADOConnection.close();
    TMyReport profile;
    EXPECT_NO_THROW(ReadPrintProfile(dm(), 1, profile));
    EXPECT_TRUE(profile.FontName.isEmpty());
    EXPECT_EQ(profile.FontSize, 0);
}

// TEST_P bodies do not run until they are instantiated; this line supplies the engines for the
// tests above.
KESTREL_INSTANTIATE_ENGINES(ReadPrintProfileTest);

// The cases below need rows the table cannot hold (two rows for one print line, a text in a
// number column): SQLite serves them through a view in place of the table.
class ReadPrintProfileOddRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.ok()) << db_.error().toStdString();
        // Renaming keeps the demo rows and frees the name PrintLine, which the view must take
        // because the reader queries that name.
        ASSERT_TRUE(
            db_.runSql(QStringLiteral("ALTER TABLE \"PrintLine\" RENAME TO \"PrintLineStore\"")))
            << db_.error().toStdString();
    }

    // Call it once per test, after SetUp has moved the table away. The select has to yield the
    // columns under their PTL_ names, since the view exposes whatever names it produces.
    bool makeView(const QString& select) {
        return db_.runSql(QStringLiteral("CREATE VIEW \"PrintLine\" AS ") + select);
    }

    TestDatabase db_{TestEngine::Sqlite};
};

TEST_F(ReadPrintProfileOddRowsTest, TheLastOfSeveralRowsRemains) {
    // The second SELECT has no aliases: a UNION takes its column names from the first part and
    // matches the rest by position, so these constants must follow the table's column order. Here
    // 1 is the print count, 2 the paper type, 11 and 13 the sizes, and the last four the right,
    // left, top and bottom margins.
    ASSERT_TRUE(makeView(QStringLiteral(
        "SELECT * FROM \"PrintLineStore\" WHERE \"PTL_ID\" = 1 "
        "UNION ALL SELECT 1, 'دوم', 'Second', 1, 2, 'Titr', 'Arial', '[fsItalic]', 11, 13, "
        "5.5, 4.5, 3.5, 2.5")))
        << db_.error().toStdString();
    TMyReport profile;
    ReadPrintProfile(db_.dm(), 1, profile);
    EXPECT_EQ(profile.Title_FontName, QStringLiteral("Titr"));
    EXPECT_EQ(profile.FontName, QStringLiteral("Arial"));
    EXPECT_EQ(profile.FontStyle, QStringLiteral("[fsItalic]"));
    EXPECT_EQ(profile.FontSize, 11);
    EXPECT_EQ(profile.TitleFontSize, 13);
    EXPECT_EQ(profile.PaperType, 2);
    EXPECT_EQ(profile.ReportTypeState, 1);
    EXPECT_DOUBLE_EQ(profile.RightMargin, 5.5);
    EXPECT_DOUBLE_EQ(profile.LeftMargin, 4.5);
    EXPECT_DOUBLE_EQ(profile.TopMargin, 3.5);
    EXPECT_DOUBLE_EQ(profile.BottomMargin, 2.5);
}

TEST_F(ReadPrintProfileOddRowsTest, AValueThatDoesNotConvertCostsOnlyItselfAndIsNamed) {
    // The columns are spelled out so that one of them, PTL_FontSize, can be replaced by a word
    // that is no number while the others pass through unchanged.
    ASSERT_TRUE(makeView(QStringLiteral(
        "SELECT \"PTL_ID\", \"PTL_Name\", \"PTL_PrinterName\", \"PTL_PrintCount\", "
        "\"PTL_Type\", \"PTL_TitleFont\", \"PTL_Font\", \"PTL_FontStyle\", "
        "'نه' AS \"PTL_FontSize\", \"PTL_TitleFontSize\", \"PTL_RightMargin\", "
        "\"PTL_LeftMargin\", \"PTL_TopMargin\", \"PTL_BottomMargin\" FROM \"PrintLineStore\"")))
        << db_.error().toStdString();
    TMyReport profile;
    QString problem;
    ReadPrintProfile(db_.dm(), 1, profile, &problem);
    // The size keeps the caller's value; the roll and everything else still arrive.
    EXPECT_EQ(profile.Title_FontName, QStringLiteral("B Titr"));
    EXPECT_EQ(profile.FontName, QStringLiteral("Tahoma"));
    EXPECT_EQ(profile.FontStyle, QStringLiteral("[fsBold]"));
    // Zero is what the new profile started with, not a converted value.
    EXPECT_EQ(profile.FontSize, 0);
    EXPECT_EQ(profile.PaperType, 5);
    EXPECT_EQ(profile.ReportTypeState, 3);
    EXPECT_EQ(profile.TitleFontSize, 12);
    EXPECT_DOUBLE_EQ(profile.RightMargin, 3);
    // The message opens with the column's name, so whoever reads it knows which setting to
    // correct; the text after the colon is left unchecked.
    EXPECT_TRUE(problem.startsWith(QStringLiteral("PTL_FontSize: "))) << problem.toStdString();
}

} // namespace
} // namespace kestrel
