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
    s.CashBoxPriterName = QStringLiteral("old");
    s.NumberOfPrintKitchen = 9;
    s.PrintDescritizeFactor = false;
    s.TitleCofficent = 9.5;
    s.ImgPositionInFactor = 9;
    s.FamousSentence = false;
    s.SoftwareName = QStringLiteral("old");
}

TEST(SettingsCatalogue, HasEveryKeyOnceInLoadOrder) {
    const auto& entries = settingsCatalogue();
    ASSERT_EQ(entries.size(), 62u);
    std::set<QString> keys;
    for (const SettingEntry& e : entries)
        keys.insert(QString::fromLatin1(e.key));
    EXPECT_EQ(keys.size(), 62u);
    EXPECT_STREQ(entries.front().key, "CashBoxPriterName");
    EXPECT_STREQ(entries[7].key, "PDAPrintLineID");
    EXPECT_EQ(entries[7].scope, SettingScope::User3);
    EXPECT_STREQ(entries[50].key, "ImgPositionInFactor");
    EXPECT_EQ(entries[50].type, SettingType::Int8);
    EXPECT_STREQ(entries.back().key, "SoftwareName");
    int user3 = 0;
    for (const SettingEntry& e : entries)
        user3 += e.scope == SettingScope::User3 ? 1 : 0;
    EXPECT_EQ(user3, 1);
}

TEST(SettingsCatalogue, ScopesReadWithTheirUserIds) {
    EXPECT_EQ(scopeUserID(SettingScope::System, 7), 0);
    EXPECT_EQ(scopeUserID(SettingScope::User, 7), 7);
    EXPECT_EQ(scopeUserID(SettingScope::User3, 7), 3);
    EXPECT_EQ(scopeUserID(SettingScope::User3, 0), 3);
}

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
    EXPECT_EQ(state.ImgPositionInFactor, 44);
    EXPECT_DOUBLE_EQ(state.TitleCofficent, 2.5);
    EXPECT_EQ(state.CashBoxPriterName2, QStringLiteral(" Cash 2 "));
    EXPECT_EQ(state.NumberOfPrintFactor, 1);
}

TEST(LoadSettings, WithTheDatabaseDownSetsEveryDefault) {
    TDM dm; // never opened
    AppState state;
    scribble(state);
    const FixedRegionalSettings regional;
    SystemSettings settings(dm, state, regional);
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("FactorTitle"), 0), QString());
    EXPECT_EQ(settings.ReadUserSetting(QStringLiteral("UsePDAPrintLine"), 4), QString());
    EXPECT_TRUE(settings.LoadSettings());

    const AppState defaults;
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
    settings.setStoreHook([&](const QString& key, const QString&) {
        seen.append(key);
        if (key == QLatin1String("TitleCofficent"))
            throw std::runtime_error("conversion fault");
    });
    EXPECT_FALSE(settings.LoadSettings());

    EXPECT_EQ(seen.size(), 32); // TitleCofficent is the 32nd key
    EXPECT_EQ(seen.back(), QStringLiteral("TitleCofficent"));
    // Before the failing key: stored at once.
    EXPECT_EQ(state.CashBoxPriterName, QString());
    EXPECT_EQ(state.NumberOfPrintKitchen, 1);
    EXPECT_TRUE(state.PrintDescritizeFactor);
    // The failing key and the ones after it keep what they had.
    EXPECT_DOUBLE_EQ(state.TitleCofficent, 9.5);
    EXPECT_EQ(state.ImgPositionInFactor, 9);
    EXPECT_FALSE(state.FamousSentence);
    EXPECT_EQ(state.SoftwareName, QStringLiteral("old"));

    // The next reload without the fault runs to the end.
    settings.setStoreHook({});
    EXPECT_TRUE(settings.LoadSettings());
    EXPECT_DOUBLE_EQ(state.TitleCofficent, 4.0);
    EXPECT_EQ(state.SoftwareName, QString());
}

} // namespace
