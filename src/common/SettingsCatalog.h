/*
 * Describes each settings key once, in a macro list, and builds from that list a struct with one
 * typed member per key. Whoever uses the list passes a macro of four parameters, which is expanded
 * for the lines in their order; Settings does so here to declare its members with their defaults.
 * The kind in a line picks the C++ type of its member through the templates in detail, at compile
 * time. Adding a key means a new X line and a higher SettingsKeyCount.
 */
#pragma once

#include <QString>

#include <cstdint>

namespace kestrel {

// The kind in the second column of the list, used as a template argument. A new kind also needs
// its own SettingValueType specialization below.
enum class SettingType { Text, Int, Int8, Bool, Decimal };

// Which user id a key is read with: system keys with 0, user keys with CurrentUserID,
// User3 keys with the fixed id 3.
enum class SettingScope { System, User, User3 };

// The catalogue of settings keys, in load order: X(key, type, default, scope).
// Keys keep the installation's own spellings; other programs read the same rows.
#define KESTREL_SETTINGS(X)                                                                        \
    X(CashBoxPriterName, Text, QString(), User)                                                    \
    X(CashBoxPriterName2, Text, QString(), User)                                                   \
    X(FactorPrintLineID, Int, 0, User)                                                             \
    X(FactorPrintLineID2, Int, 0, User)                                                            \
    X(PrintFishGroupInBaseFactor, Bool, false, User)                                               \
    X(UsePDAPrintLine, Bool, false, User)                                                          \
    X(PDAPrinterName, Text, QString(), User)                                                       \
    X(PDAPrintLineID, Int, 0, User3)                                                               \
    X(NumberOfPrintFactor, Int, 1, User)                                                           \
    X(NumberOfPrintKitchen, Int, 1, User)                                                          \
    X(UsePrintLineCountForKitchenPrint, Bool, false, User)                                         \
    X(PrintDescritizeFactor, Bool, true, System)                                                   \
    X(BasicRecGroup, Int, 0, System)                                                               \
    X(KitchenSameAsCustomer, Bool, false, User)                                                    \
    X(PrintKitchenLinesHaveCommodity, Bool, true, System)                                          \
    X(ShowDeletedItemInKitchen, Bool, true, User)                                                  \
    X(ShowUnchangedItemInKitchen, Bool, true, User)                                                \
    X(AdvancedPrintLinesForCommodity, Bool, false, User)                                           \
    X(ShowEditedFactorToCustomer, Bool, false, User)                                               \
    X(FactorTitle, Text, QString(), System)                                                        \
    X(StaticTextBeforeFactorNumber, Text, QString(), System)                                       \
    X(CurrencySymbol, Text, QString(), System)                                                     \
    X(ShowCSTPhoneInFactor, Bool, true, System)                                                    \
    X(PrintAddressInFactor, Bool, true, System)                                                    \
    X(PrintCustomerDetailInFactor, Bool, false, User)                                              \
    X(PrintCourierInCAssignFactor, Bool, true, User)                                               \
    X(RemainAmountCreditPerson, Bool, true, System)                                                \
    X(ShowHappyBirthDay, Bool, true, System)                                                       \
    X(FactorOnlyPrintAmount, Bool, false, User)                                                    \
    X(PrintCommentRowsInCustomerFactor, Bool, false, System)                                       \
    X(ShowUnitPriceColumn, Bool, true, System)                                                     \
    X(TitleCofficent, Decimal, 4.0, System)                                                        \
    X(CountCofficent, Decimal, 1.0, System)                                                        \
    X(PriceCofficent, Decimal, 1.5, System)                                                        \
    X(TaxCofficient, Decimal, 0.0, System)                                                         \
    X(TollCofficent, Decimal, 0.0, System)                                                         \
    X(TotalPriceCofficent, Decimal, 2.0, System)                                                   \
    X(TaxPercent, Decimal, 3.5, System)                                                            \
    X(TollPercent, Decimal, 2.5, System)                                                           \
    X(ShowRowNumColumn, Bool, true, System)                                                        \
    X(ShowFactorBorder, Bool, true, System)                                                        \
    X(WordWrapInPrintData, Bool, true, System)                                                     \
    X(ReverseColorInFactorPrint, Bool, true, User)                                                 \
    X(PrintFactorWithoutHeader, Bool, false, User)                                                 \
    X(PrintPaymentMethodInFactor, Bool, true, User)                                                \
    X(PrintFactorTypeInFactor, Bool, true, User)                                                   \
    X(PrintBarcodeInFactor, Bool, true, User)                                                      \
    X(PrintSubscriptionCodeInFactor, Bool, true, User)                                             \
    X(ShowCompanyImg, Bool, false, System)                                                         \
    X(CompanyImgPath, Text, QString(), User)                                                       \
    X(ImgPositionInFactor, Int8, 0, System)                                                        \
    X(ShowFamousSentence, Bool, true, System)                                                      \
    X(FamousSentence, Bool, true, System)                                                          \
    X(ShowRapport, Bool, false, System)                                                            \
    X(RapportText, Text, QString(), System)                                                        \
    X(ShowAds, Bool, false, System)                                                                \
    X(AdsText, Text, QString(), System)                                                            \
    X(ShowThirdFooter, Bool, false, System)                                                        \
    X(ThirdFooterText, Text, QString(), System)                                                    \
    X(ShowFourthFooter, Bool, false, System)                                                       \
    X(FourthFooterText, Text, QString(), System)                                                   \
    X(SoftwareName, Text, QString(), System)

namespace detail {
// Declared but not defined: a kind without a specialization has no nested type, and the compiler
// stops at the first setting that uses it.
template <SettingType T> struct SettingValueType;
// The QString() defaults in the list are null strings. isEmpty is true for these and for a text
// that was set to nothing, so it covers both; isNull would tell them apart.
template <> struct SettingValueType<SettingType::Text> { using type = QString; };
template <> struct SettingValueType<SettingType::Int> { using type = std::int32_t; };
// Unsigned despite the kind's name: it holds 0 to 255, and -1 stored here would become 255. It is
// usually a character type, so a stream would print 65 as 'A'; convert it to int before printing.
template <> struct SettingValueType<SettingType::Int8> { using type = std::uint8_t; };
// The kind comes from the list, not from the name: FamousSentence is a flag, while RapportText and
// AdsText are texts.
template <> struct SettingValueType<SettingType::Bool> { using type = bool; };
// Binary floating point. The defaults in the list, such as 3.5 and 1.5, are exact in it, but a
// value like 0.1 is not, so == is no reliable test for one.
template <> struct SettingValueType<SettingType::Decimal> { using type = double; };
} // namespace detail

// Spares its users the typename keyword, which is needed because the nested type depends on T.
// SettingValue<SettingType::Int8> is std::uint8_t.
template <SettingType T> using SettingValue = typename detail::SettingValueType<T>::type;

// Every setting as a member named exactly like its key, holding its default until loaded.
struct Settings {
// X(TaxPercent, Decimal, 3.5, System) becomes a double member TaxPercent = 3.5. The scope is
// accepted because the list passes four arguments, and is not used. The alias matters here: this
// parameter is itself called type, so a nested ::type written in the body would be replaced by
// Decimal as well.
#define KESTREL_SETTING_MEMBER(key, type, def, scope) SettingValue<SettingType::type> key = def;
    // The macro ends each member with its own semicolon, so none follows the list. Members stand
    // in list order, which is also the order of their initialization.
    KESTREL_SETTINGS(KESTREL_SETTING_MEMBER)
#undef KESTREL_SETTING_MEMBER
};

// A literal kept by hand, equal to the number of X lines above; change both together.
inline constexpr int SettingsKeyCount = 62;

} // namespace kestrel
