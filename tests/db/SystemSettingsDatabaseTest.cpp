/*
 * Tests SystemSettings against a real database: how the rows of the SystemSetting table become
 * fields of AppState, and what happens when rows are missing, unreadable or out of reach. A test
 * sets the current user, constructs SystemSettings over the shared state and calls LoadSettings,
 * which overwrites the fields with stored values or defaults. Changes made by SQL show up in the
 * state only after another load, whereas ReadSetting, ReadUserSetting and Fingerprint query the
 * table directly.
 */
#include "db/SchemaFault.h"
#include "db/SystemSettings.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::db;
using kestrel::test::DatabaseTest;
using kestrel::test::renameTable;

namespace {

class SystemSettingsDatabase : public DatabaseTest {
protected:
    // Changes one existing row, picked by key and user. An UPDATE that matches no row is not an
    // SQL error, so a wrong key or user would pass here unnoticed and only show in the later
    // expectations. The values are bound in the order of the question marks.
    void setValue(const QString& key, int userID, const QString& value) {
        ASSERT_TRUE(database().runSql(
            QStringLiteral("UPDATE [SystemSetting] SET [SST_Value] = ? WHERE [SST_Title] = ? AND "
                           "[SST_UserID] = ?"),
            {value, key, userID}))
            << database().error().toStdString();
    }

    // Loads write into this object. CurrentUserID has to be set before LoadSettings, since it
    // decides whose rows the user-scope keys take.
    AppState state;
    // The second character is the decimal separator used to read stored decimals.
    FixedRegionalSettings regional{u'/', u'.'};
};

// One load mixes two owners: user-scope keys come from user 3's rows and system-scope keys from
// user 0's, whoever is logged in.
TEST_P(SystemSettingsDatabase, LoadsTheCatalogueWithTheScopesUserIds) {
    state.CurrentUserID = 3;
    SystemSettings settings(dm(), state, regional);
    ASSERT_TRUE(settings.LoadSettings());

    // User 3's own rows.
    EXPECT_EQ(state.CashBoxPriterName, QStringLiteral("CashBox"));
    EXPECT_EQ(state.FactorPrintLineID, 3);
    EXPECT_TRUE(state.UsePrintLineCountForKitchenPrint);
    EXPECT_TRUE(state.ShowEditedFactorToCustomer);
    // The installation's rows (user 0).
    EXPECT_EQ(state.FactorTitle, QStringLiteral("رستوران دلیجه"));
    EXPECT_EQ(state.StaticTextBeforeFactorNumber, QStringLiteral("د-"));
    EXPECT_EQ(state.BasicRecGroup, 30);
    EXPECT_DOUBLE_EQ(state.PriceCofficent, 1.5);
    EXPECT_DOUBLE_EQ(state.TaxPercent, 6.0);
    EXPECT_DOUBLE_EQ(state.TaxCofficient, 1.0);
    EXPECT_TRUE(state.ShowRapport);
    EXPECT_EQ(state.SoftwareName, QStringLiteral("Kestrel POS"));
    EXPECT_EQ(state.PDAPrintLineID, 4);
}

// PDAPrintLineID is an exception to the scopes: its user is fixed at 3. User 4 is chosen because
// that user has a row with a different value, so reading the current user's row would give 0
// instead of 4.
TEST_P(SystemSettingsDatabase, ReadsPDAPrintLineIDForUserThreeWhateverTheCurrentUser) {
    // User 4 has rows of its own for the waiter-device keys only.
    state.CurrentUserID = 4;
    SystemSettings settings(dm(), state, regional);
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(state.PDAPrintLineID, 4); // user 3's value; user 4 has 0
    EXPECT_FALSE(state.UsePDAPrintLine);
    // A user without a row gets the default; the value does not fall back to another user's row.
    EXPECT_EQ(state.CashBoxPriterName, QString());                 // user scope: no row for user 4
    EXPECT_EQ(state.FactorTitle, QStringLiteral("رستوران دلیجه")); // system scope
}

TEST_P(SystemSettingsDatabase, ADeletedRowReturnsToItsDefaultAtTheNextReload) {
    state.CurrentUserID = 3;
    SystemSettings settings(dm(), state, regional);
    ASSERT_TRUE(settings.LoadSettings());
    // These assertions show that the values differ from their defaults beforehand, so the checks
    // after the second load prove a real change.
    ASSERT_DOUBLE_EQ(state.TaxPercent, 6.0);
    ASSERT_EQ(state.BasicRecGroup, 30);
    ASSERT_EQ(state.CashBoxPriterName, QStringLiteral("CashBox"));

    // The filter is on the title alone, so the rows of every user go and no scope can still find
    // one.
    ASSERT_TRUE(database().runSql(
        QStringLiteral("DELETE FROM [SystemSetting] WHERE [SST_Title] IN (?, ?, ?)"),
        {QStringLiteral("TaxPercent"), QStringLiteral("BasicRecGroup"),
         QStringLiteral("CashBoxPriterName")}));
    // A reload must reset keys that have no row, not just copy the rows it finds; otherwise
    // TaxPercent would stay at 6.0 instead of returning to 3.5.
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_DOUBLE_EQ(state.TaxPercent, 3.5);
    EXPECT_EQ(state.BasicRecGroup, 0);
    EXPECT_EQ(state.CashBoxPriterName, QString());
    EXPECT_EQ(state.FactorTitle, QStringLiteral("رستوران دلیجه"));
}

// The fingerprint is taken without any LoadSettings call, so it reflects the table and not the
// loaded state.
TEST_P(SystemSettingsDatabase, TheFingerprintTellsAnyChangeOfTheTableAndNothingElse) {
    SystemSettings settings(dm(), state, regional);
    const QByteArray first = settings.Fingerprint();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(settings.Fingerprint(), first);
    // A value of the same length, one set to NULL, a row added, a row removed.
    setValue(QStringLiteral("TaxPercent"), 0, QStringLiteral("7"));
    const QByteArray changed = settings.Fingerprint();
    EXPECT_NE(changed, first);
    setValue(QStringLiteral("TaxPercent"), 0, QStringLiteral("6"));
    // Writing the old value back restores the old fingerprint, so it depends on the contents and
    // not on how many writes took place.
    EXPECT_EQ(settings.Fingerprint(), first);
    ASSERT_TRUE(database().runSql(QStringLiteral("UPDATE [SystemSetting] SET [SST_Value] = NULL "
                                                 "WHERE [SST_Title] = 'FactorTitle'")));
    const QByteArray nulled = settings.Fingerprint();
    EXPECT_NE(nulled, first);
    // The new row holds an empty value, so the change has to be noticed from the row itself even
    // though it adds no value text.
    ASSERT_TRUE(
        database().runSql(QStringLiteral("INSERT INTO [SystemSetting] ([SST_Title], "
                                         "[SST_UserID], [SST_Value]) VALUES ('X', 9, '')")));
    const QByteArray added = settings.Fingerprint();
    EXPECT_NE(added, nulled);
    ASSERT_TRUE(database().runSql(QStringLiteral("DELETE FROM [SystemSetting]")));
    // An empty table still has a fingerprint, which keeps it distinct from an empty result.
    EXPECT_FALSE(settings.Fingerprint().isEmpty());
    EXPECT_NE(settings.Fingerprint(), added);
    // Other tables are not the settings.
    const QByteArray empty = settings.Fingerprint();
    ASSERT_TRUE(
        database().runSql(QStringLiteral("UPDATE [Lookup] SET [LKP_Title] = [LKP_Title] || 'x'")));
    EXPECT_EQ(settings.Fingerprint(), empty);
}

TEST_P(SystemSettingsDatabase, WithTheDatabaseDownEveryValueTakesItsDefaultUntilReconnected) {
    state.CurrentUserID = 3;
    SystemSettings settings(dm(), state, regional);
    ASSERT_TRUE(settings.LoadSettings());
    ASSERT_EQ(state.SoftwareName, QStringLiteral("Kestrel POS"));

    database().connection().close();
    // The load reports success even though the connection is closed; the result alone does not
    // tell a caller that the values are defaults.
    EXPECT_TRUE(settings.LoadSettings());
    // A freshly constructed AppState serves as the reference, so its initial values must agree
    // with the defaults that a load assigns.
    const AppState defaults;
// Expanded once for each entry of KESTREL_SETTINGS, so a key added to that list is checked here
// without further work. Only the key is used, and its name is printed on failure.
#define KESTREL_EXPECT_DEFAULT(key, type, def, scope) EXPECT_EQ(state.key, defaults.key) << #key;
    KESTREL_SETTINGS(KESTREL_EXPECT_DEFAULT)
#undef KESTREL_EXPECT_DEFAULT

    ASSERT_TRUE(database().connection().open(database().spec()));
    // The same SystemSettings object is used again, which shows that a failed load leaves it
    // usable once the connection is open.
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(state.SoftwareName, QStringLiteral("Kestrel POS"));
    EXPECT_EQ(state.PDAPrintLineID, 4);
}

// Each row covers one conversion rule through the whole path from table to state: "abc" and "yes"
// give their defaults, "0" and "1" are read as booleans, and 300 keeps its low eight bits, 44.
TEST_P(SystemSettingsDatabase, UnreadableStoredValuesGiveTheirDefaults) {
    setValue(QStringLiteral("NumberOfPrintKitchen"), 3, QStringLiteral("abc"));
    setValue(QStringLiteral("NumberOfPrintFactor"), 3, QStringLiteral("2"));
    setValue(QStringLiteral("ShowUnitPriceColumn"), 0, QStringLiteral("yes"));
    setValue(QStringLiteral("ShowFactorBorder"), 0, QStringLiteral("0"));
    setValue(QStringLiteral("ShowCompanyImg"), 0, QStringLiteral("1"));
    setValue(QStringLiteral("TitleCofficent"), 0, QStringLiteral("4.5"));
    setValue(QStringLiteral("CountCofficent"), 0, QStringLiteral("1,25"));
    setValue(QStringLiteral("ImgPositionInFactor"), 0, QStringLiteral("300"));
    ASSERT_TRUE(database().runSql(
        QStringLiteral("UPDATE [SystemSetting] SET [SST_Value] = NULL WHERE [SST_Title] = ?"),
        {QStringLiteral("BasicRecGroup")}));

    state.CurrentUserID = 3;
    // This test replaces the fixture's separator with a comma, so "1,25" is readable and "4.5" is
    // not.
    const FixedRegionalSettings commaMachine(u'/', u',');
    SystemSettings settings(dm(), state, commaMachine);
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(state.NumberOfPrintKitchen, 1);
    EXPECT_EQ(state.NumberOfPrintFactor, 2);
    EXPECT_TRUE(state.ShowUnitPriceColumn);
    EXPECT_FALSE(state.ShowFactorBorder);
    EXPECT_TRUE(state.ShowCompanyImg);
    EXPECT_DOUBLE_EQ(state.TitleCofficent, 4.0); // a point on a comma machine
    EXPECT_DOUBLE_EQ(state.CountCofficent, 1.25);
    EXPECT_EQ(state.ImgPositionInFactor, 44);
    EXPECT_EQ(state.BasicRecGroup, 0); // a NULL value is absent

    // The second object writes to the same state with a point as separator, and the two results
    // swap: 4.5 is now read, while "1,25" gives the default 1.0. The stored rows are unchanged in
    // between.
    SystemSettings pointMachine(dm(), state, regional);
    ASSERT_TRUE(pointMachine.LoadSettings());
    EXPECT_DOUBLE_EQ(state.TitleCofficent, 4.5);
    EXPECT_DOUBLE_EQ(state.CountCofficent, 1.0);
}

// Single reads return the stored text as it is, with no trimming and no conversion: "True" comes
// back as a word and "0" as a digit. The user is an argument here, so CurrentUserID is not set.
TEST_P(SystemSettingsDatabase, ReadsOneSettingUntrimmedOrEmpty) {
    setValue(QStringLiteral("StaticTextBeforeFactorNumber"), 0, QStringLiteral(" شماره: "));
    SystemSettings settings(dm(), state, regional);
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("StaticTextBeforeFactorNumber"), 0),
              QStringLiteral(" شماره: "));
    // The row belongs to user 0, and asking for user 3 does not fall back to it.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("StaticTextBeforeFactorNumber"), 3), QString());
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("NoSuchKey"), 0), QString());
    EXPECT_EQ(settings.ReadUserSetting(QStringLiteral("PDAPrinterName"), 5),
              QStringLiteral("Hall"));
    EXPECT_EQ(settings.ReadUserSetting(QStringLiteral("UsePDAPrintLine"), 5),
              QStringLiteral("True"));
    EXPECT_EQ(settings.ReadUserSetting(QStringLiteral("PDAPrintLineID"), 4), QStringLiteral("0"));

    // With the table renamed the query itself fails, and both readers answer with an empty string,
    // just as for an unknown key.
    ASSERT_TRUE(renameTable(database(), QStringLiteral("SystemSetting")));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("FactorTitle"), 0), QString());
    EXPECT_EQ(settings.ReadUserSetting(QStringLiteral("PDAPrinterName"), 5), QString());
}

// The tests above are parameterised and run only through this instantiation.
KESTREL_INSTANTIATE_ENGINES(SystemSettingsDatabase);

} // namespace
