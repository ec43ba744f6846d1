/*
 * Checks that the settings list macro yields as many distinct keys as SettingsKeyCount says, and
 * that a default-built AppState holds the expected values in six of its fields.
 */
#include "common/AppState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kestrel;

TEST(SettingsCatalog, HasEveryKeyOnceWithItsDefault) {
    std::set<std::string> keys;
    int count = 0;
// Both tallies are needed: a key listed twice raises count but not keys.size().
#define KESTREL_COUNT(key, type, def, scope)                                                       \
    keys.insert(#key);                                                                             \
    ++count;
    KESTREL_SETTINGS(KESTREL_COUNT)
#undef KESTREL_COUNT
    EXPECT_EQ(count, SettingsKeyCount);
    EXPECT_EQ(keys.size(), static_cast<size_t>(SettingsKeyCount));

    const AppState state;
    EXPECT_EQ(state.NumberOfPrintKitchen, 1);
    EXPECT_DOUBLE_EQ(state.PriceCofficent, 1.5);
    EXPECT_TRUE(state.WordWrapInPrintData);
    EXPECT_FALSE(state.ShowCompanyImg);
    EXPECT_TRUE(state.CashBoxPriterName.isEmpty());
    EXPECT_EQ(state.ImgPositionInFactor, 0);
}
