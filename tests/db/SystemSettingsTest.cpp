/*
 * Checks that the settings catalogue and the loader behind it agree with a hand-written table of
 * keys. One group of tests compares the catalogue with the table position by position and reaches
 * the settings members through the KESTREL_SETTINGS macro, which ties a key's spelling to its
 * member's name. The other group runs LoadSettings() on a TDM that was never opened, after
 * scribble() has put marker values into the state, so the members that changed show how far the
 * load got. Key order matters to both: the table is matched by index, and the interrupted load
 * must stop at the 32nd key.
 */
#include "db/SystemSettings.h"
#include "db/TDM.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace kestrel;
using namespace kestrel::db;

namespace {

// Values no default has, to see which keys a load touched.
void scribble(AppState& s) {
    // If a default in the table ever becomes one of these markers, choose another marker here, or
    // the load tests can no longer tell a stored default from an untouched member. The two flags
    // are false because their defaults are true.
    s.CashBoxPriterName = QStringLiteral("old");
    s.NumberOfPrintKitchen = 9;
    s.PrintDescritizeFactor = false;
    s.TitleCofficent = 9.5;
    s.ImgPositionInFactor = 9;
    s.FamousSentence = false;
    s.SoftwareName = QStringLiteral("old");
}

// The installation's table of keys: name, type, default, scope, in load order.
struct ExpectedKey {
    // Must match the member's spelling exactly, since memberText() looks the member up by this
    // text.
    const char* key;
    const char* type;
    // Written the way valueText() renders the value: "empty" for an empty string, "4" rather than
    // "4.0" for a decimal.
    const char* fallback;
    const char* scope;
};

// Rows are compared with settingsCatalogue() by index, so a new key goes in at its load position,
// and the counts and positions written into the tests below (62, 7, 50 and 32) have to follow.
const ExpectedKey expectedKeys[] = {
    {"CashBoxPriterName", "text", "empty", "user"},
    {"CashBoxPriterName2", "text", "empty", "user"},
    {"FactorPrintLineID", "integer", "0", "user"},
    {"FactorPrintLineID2", "integer", "0", "user"},
    {"PrintFishGroupInBaseFactor", "Boolean", "false", "user"},
    {"UsePDAPrintLine", "Boolean", "false", "user"},
    {"PDAPrinterName", "text", "empty", "user"},
    {"PDAPrintLineID", "integer", "0", "user 3"},
    {"NumberOfPrintFactor", "integer", "1", "user"},
    {"NumberOfPrintKitchen", "integer", "1", "user"},
    {"UsePrintLineCountForKitchenPrint", "Boolean", "false", "user"},
    {"PrintDescritizeFactor", "Boolean", "true", "system"},
    {"BasicRecGroup", "integer", "0", "system"},
    {"KitchenSameAsCustomer", "Boolean", "false", "user"},
    {"PrintKitchenLinesHaveCommodity", "Boolean", "true", "system"},
    {"ShowDeletedItemInKitchen", "Boolean", "true", "user"},
    {"ShowUnchangedItemInKitchen", "Boolean", "true", "user"},
    {"AdvancedPrintLinesForCommodity", "Boolean", "false", "user"},
    {"ShowEditedFactorToCustomer", "Boolean", "false", "user"},
    {"FactorTitle", "text", "empty", "system"},
    {"StaticTextBeforeFactorNumber", "text", "empty", "system"},
    {"CurrencySymbol", "text", "empty", "system"},
    {"ShowCSTPhoneInFactor", "Boolean", "true", "system"},
    {"PrintAddressInFactor", "Boolean", "true", "system"},
    {"PrintCustomerDetailInFactor", "Boolean", "false", "user"},
    {"PrintCourierInCAssignFactor", "Boolean", "true", "user"},
    {"RemainAmountCreditPerson", "Boolean", "true", "system"},
    {"ShowHappyBirthDay", "Boolean", "true", "system"},
    {"FactorOnlyPrintAmount", "Boolean", "false", "user"},
    {"PrintCommentRowsInCustomerFactor", "Boolean", "false", "system"},
    {"ShowUnitPriceColumn", "Boolean", "true", "system"},
    {"TitleCofficent", "decimal", "4", "system"},
    {"CountCofficent", "decimal", "1", "system"},
    {"PriceCofficent", "decimal", "1.5", "system"},
    {"TaxCofficient", "decimal", "0", "system"},
    {"TollCofficent", "decimal", "0", "system"},
    {"TotalPriceCofficent", "decimal", "2", "system"},
    {"TaxPercent", "decimal", "3.5", "system"},
    {"TollPercent", "decimal", "2.5", "system"},
    {"ShowRowNumColumn", "Boolean", "true", "system"},
    {"ShowFactorBorder", "Boolean", "true", "system"},
    {"WordWrapInPrintData", "Boolean", "true", "system"},
    {"ReverseColorInFactorPrint", "Boolean", "true", "user"},
    {"PrintFactorWithoutHeader", "Boolean", "false", "user"},
    {"PrintPaymentMethodInFactor", "Boolean", "true", "user"},
    {"PrintFactorTypeInFactor", "Boolean", "true", "user"},
    {"PrintBarcodeInFactor", "Boolean", "true", "user"},
    {"PrintSubscriptionCodeInFactor", "Boolean", "true", "user"},
    {"ShowCompanyImg", "Boolean", "false", "system"},
    {"CompanyImgPath", "text", "empty", "user"},
    {"ImgPositionInFactor", "integer (8-bit)", "0", "system"},
    {"ShowFamousSentence", "Boolean", "true", "system"},
    {"FamousSentence", "Boolean", "true", "system"},
    {"ShowRapport", "Boolean", "false", "system"},
    {"RapportText", "text", "empty", "system"},
    {"ShowAds", "Boolean", "false", "system"},
    {"AdsText", "text", "empty", "system"},
    {"ShowThirdFooter", "Boolean", "false", "system"},
    {"ThirdFooterText", "text", "empty", "system"},
    {"ShowFourthFooter", "Boolean", "false", "system"},
    {"FourthFooterText", "text", "empty", "system"},
    {"SoftwareName", "text", "empty", "system"},
};

// The words must equal those in the type column of expectedKeys. The switch has no default label,
// so a compiler that warns about unhandled enumerators can point here when a type is added; until
// then the "?" matches no row and the comparison fails.
const char* typeName(SettingType type) {
    switch (type) {
    case SettingType::Text:
        return "text";
    case SettingType::Int:
        return "integer";
    case SettingType::Int8:
        return "integer (8-bit)";
    case SettingType::Bool:
        return "Boolean";
    case SettingType::Decimal:
        return "decimal";
    }
    return "?";
}

// Works like typeName(), for the scope column.
const char* scopeName(SettingScope scope) {
    switch (scope) {
    case SettingScope::System:
        return "system";
    case SettingScope::User:
        return "user";
    case SettingScope::User3:
        return "user 3";
    }
    return "?";
}

// Overload resolution on the member's declared type picks the rendering, so memberText() can make
// the same call for text, numbers and flags.
QString valueText(const QString& v) {
    return v.isEmpty() ? QStringLiteral("empty") : v;
}
QString valueText(std::int32_t v) {
    return QString::number(v);
}
QString valueText(std::uint8_t v) {
    return QString::number(v);
}
QString valueText(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// QString::number() uses up to six significant digits and drops trailing zeros: 4.0 gives "4" and
// 1.5 gives "1.5".
QString valueText(double v) {
    return QString::number(v);
}

// Finds a member by its name at run time. The macro list expands to one comparison and return per
// key, tried in list order; a name that is not in the list falls through to "?", which no fallback
// in the table equals.
QString memberText(const Settings& s, const char* key) {
// The same token is used twice: #k is the text compared with the key, and s.k is the member read.
// The other three arguments are there because the list passes four.
#define KESTREL_MEMBER_TEXT(k, type, def, scope)                                                   \
    if (qstrcmp(key, #k) == 0)                                                                     \
        return valueText(s.k);
    KESTREL_SETTINGS(KESTREL_MEMBER_TEXT)
#undef KESTREL_MEMBER_TEXT
    return QStringLiteral("?");
}

TEST(SettingsCatalogue, MatchesTheInstallationsKeysTypesDefaultsAndScopes) {
    const auto& entries = settingsCatalogue();
    // A fatal assertion, because the loop below indexes expectedKeys by the catalogue's size and
    // would run past its end if the catalogue were longer.
    ASSERT_EQ(std::size(expectedKeys), entries.size());
    AppState loaded;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ExpectedKey& want = expectedKeys[i];
        const SettingEntry& got = entries[i];
        EXPECT_STREQ(got.key, want.key) << "position " << i;
        EXPECT_STREQ(typeName(got.type), want.type) << want.key;
        EXPECT_STREQ(scopeName(got.scope), want.scope) << want.key;
        // Both the value before any load and the value an absent row gives.
        EXPECT_EQ(memberText(AppState{}, want.key), QLatin1String(want.fallback)) << want.key;
        // The null string stands for a row that was not found, and the last argument is the
        // decimal separator used when the text is converted.
        got.store(loaded, QString(), u'.');
        EXPECT_EQ(memberText(loaded, want.key), QLatin1String(want.fallback)) << want.key;
    }
}

TEST(SettingsCatalogue, HasEveryKeyOnceInLoadOrder) {
    const auto& entries = settingsCatalogue();
    ASSERT_EQ(entries.size(), 62u);
    std::set<QString> keys;
    // A set drops duplicates, so a key listed twice would leave fewer than 62 elements although
    // the catalogue still has 62 entries.
    for (const SettingEntry& e : entries)
        keys.insert(QString::fromLatin1(e.key));
    EXPECT_EQ(keys.size(), 62u);
    EXPECT_STREQ(entries.front().key, "CashBoxPriterName");
    // Indexes count from zero: entry 7 is the eighth key and entry 50 the 51st.
    EXPECT_STREQ(entries[7].key, "PDAPrintLineID");
    EXPECT_EQ(entries[7].scope, SettingScope::User3);
    EXPECT_STREQ(entries[50].key, "ImgPositionInFactor");
    EXPECT_EQ(entries[50].type, SettingType::Int8);
    EXPECT_STREQ(entries.back().key, "SoftwareName");
    // Counts the entries with the User3 scope, so that a second one, anywhere in the list, fails
    // the test too.
    int user3 = 0;
    for (const SettingEntry& e : entries)
        user3 += e.scope == SettingScope::User3 ? 1 : 0;
    EXPECT_EQ(user3, 1);
}

// The second argument is the current user's ID. System settings ignore it and read with 0, User
// settings pass it through, and User3 settings read with 3 whoever is logged in, even for ID 0.
TEST(SettingsCatalogue, ScopesReadWithTheirUserIds) {
    EXPECT_EQ(scopeUserID(SettingScope::System, 7), 0);
    EXPECT_EQ(scopeUserID(SettingScope::User, 7), 7);
    EXPECT_EQ(scopeUserID(SettingScope::User3, 7), 3);
    EXPECT_EQ(scopeUserID(SettingScope::User3, 0), 3);
}

// Feeds four keys text that needs care in conversion; the rest of the state stays as constructed.
// The keys are compared as Latin-1 text, not as pointers.
TEST(SettingsCatalogue, StoreConvertsIntoTheMemberNamedLikeTheKey) {
    AppState state;
    for (const SettingEntry& e : settingsCatalogue()) {
        if (QLatin1String(e.key) == QLatin1String("ImgPositionInFactor"))
            e.store(state, QStringLiteral("300"), u'.');
        if (QLatin1String(e.key) == QLatin1String("TitleCofficent"))
            e.store(state, QStringLiteral("2,5"), u',');
        if (QLatin1String(e.key) == QLatin1String("CashBoxPriterName2"))
            e.store(state, QStringLiteral(" Cash 2 "), u'.');
        if (QLatin1String(e.key) == QLatin1String("NumberOfPrintFactor"))
            e.store(state, QStringLiteral("abc"), u'.');
    }
    // 300 does not fit into eight bits and wraps: 300 - 256 = 44.
    EXPECT_EQ(state.ImgPositionInFactor, 44);
    // The comma was passed as the decimal separator, so "2,5" reads as two and a half.
    EXPECT_DOUBLE_EQ(state.TitleCofficent, 2.5);
    // Text is kept as it is, with its leading and trailing spaces.
    EXPECT_EQ(state.CashBoxPriterName2, QStringLiteral(" Cash 2 "));
    // Text that is no number leaves the default 1, not 0.
    EXPECT_EQ(state.NumberOfPrintFactor, 1);
}

TEST(LoadSettings, WithTheDatabaseDownSetsEveryDefault) {
    TDM dm; // never opened
    AppState state;
    scribble(state);
    const FixedRegionalSettings regional;
    SystemSettings settings(dm, state, regional);
    // With no connection both read methods give an empty string instead of throwing, which is why
    // the load below can succeed and fill in defaults.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("FactorTitle"), 0), QString());
    EXPECT_EQ(settings.ReadUserSetting(QStringLiteral("UsePDAPrintLine"), 4), QString());
    EXPECT_TRUE(settings.LoadSettings());

    const AppState defaults;
// Expands to one comparison per key in the list, so a key added there is covered without a change
// here. The streamed #key names the member that differs.
#define KESTREL_EXPECT_DEFAULT(key, type, def, scope) EXPECT_EQ(state.key, defaults.key) << #key;
    KESTREL_SETTINGS(KESTREL_EXPECT_DEFAULT)
#undef KESTREL_EXPECT_DEFAULT
}

TEST(LoadSettings, StopsAtTheKeyWhoseStoreFailsAndKeepsTheRest) {
    TDM dm;
    AppState state;
    scribble(state);
    const FixedRegionalSettings regional;
    SystemSettings settings(dm, state, regional);
    QStringList seen;
    // LoadSettings() calls the hook with a key before that key's value reaches the state, so a
    // throw from here stands for a failing store. The lambda holds seen by reference and is
    // replaced further down.
    settings.setStoreHook([&](const QString& key, const QString&) {
        seen.append(key);
        // The key is already in seen at this point, so the failing key counts among the 32.
        if (key == QLatin1String("TitleCofficent"))
            throw std::runtime_error("conversion fault");
    });
    // The exception does not leave LoadSettings(); it turns into a false result.
    EXPECT_FALSE(settings.LoadSettings());

    EXPECT_EQ(seen.size(), 32); // TitleCofficent is the 32nd key
    EXPECT_EQ(seen.back(), QStringLiteral("TitleCofficent"));
    // Before the failing key: stored at once.
    EXPECT_EQ(state.CashBoxPriterName, QString());
    // This key is tenth in load order and PrintDescritizeFactor twelfth, both ahead of the 32nd,
    // so their markers 9 and false have given way to the defaults.
    EXPECT_EQ(state.NumberOfPrintKitchen, 1);
    EXPECT_TRUE(state.PrintDescritizeFactor);
    // The failing key and the ones after it keep what they had.
    EXPECT_DOUBLE_EQ(state.TitleCofficent, 9.5);
    // The 51st key. With FamousSentence (53rd) and SoftwareName (62nd, the last) it shows that
    // nothing was reset or rolled forward after the stop.
    EXPECT_EQ(state.ImgPositionInFactor, 9);
    EXPECT_FALSE(state.FamousSentence);
    EXPECT_EQ(state.SoftwareName, QStringLiteral("old"));

    // The next reload without the fault runs to the end.
    settings.setStoreHook({});
    // The same object is used again, so this also shows that a failed load leaves no state behind
    // that would block the next one.
    EXPECT_TRUE(settings.LoadSettings());
    EXPECT_DOUBLE_EQ(state.TitleCofficent, 4.0);
    EXPECT_EQ(state.SoftwareName, QString());
}

} // namespace
