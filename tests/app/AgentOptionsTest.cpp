/*
 * Checks how the agent's command line is parsed and how the dated debug marker file is named and
 * found. The parser is driven by a table in which each row holds the arguments and the expected
 * fields, while the marker tests use fixed dates and a temporary folder, so neither the real day
 * nor the user's files matter.
 */
#include "app/AgentOptions.h"
#include "app/DebugMarker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrel;

namespace {

// The error flag overrides the other expectations: when it is set, they are not compared.
struct OptionsCase {
    std::vector<const char*> args;
    const char* dataFolder;
    bool headless;
    bool help;
    bool version;
    bool error;
};

class AgentOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(AgentOptionsTest, Parses) {
    const OptionsCase& c = GetParam();
    // The parser gets the list with the program name first. The "stray" row shows that a plain
    // word after it is an error, while this one is not.
    QStringList arguments{QStringLiteral("RemoteAction")};
    for (const char* a : c.args)
        arguments.append(QString::fromUtf8(a));
    const AgentOptions options = AgentOptions::parse(arguments);
    // Compares presence, not wording, so a message may be reworded freely; the text is printed
    // when the comparison fails.
    EXPECT_EQ(!options.error.isEmpty(), c.error) << options.error.toStdString();
    if (c.error)
        return;
    EXPECT_EQ(options.dataFolder, QString::fromUtf8(c.dataFolder));
    EXPECT_EQ(options.headless, c.headless);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
}

// The folder is given both as a separate argument and after an equals sign. A missing value and a
// value of one blank are both errors, as are unknown options and plain words.
INSTANTIATE_TEST_SUITE_P(
    Table, AgentOptionsTest,
    ::testing::Values(
        OptionsCase{{}, "", false, false, false, false},
        OptionsCase{{"--headless"}, "", true, false, false, false},
        OptionsCase{{"--data-folder", "/srv/kestrel"}, "/srv/kestrel", false, false, false, false},
        OptionsCase{{"--data-folder=/srv/k", "--headless"}, "/srv/k", true, false, false, false},
        OptionsCase{{"--help"}, "", false, true, false, false},
        OptionsCase{{"-h"}, "", false, true, false, false},
        OptionsCase{{"--version"}, "", false, false, true, false},
        OptionsCase{{"--data-folder"}, "", false, false, false, true},
        OptionsCase{{"--data-folder", " "}, "", false, false, false, true},
        OptionsCase{{"--bogus"}, "", false, false, false, true},
        OptionsCase{{"stray"}, "", false, false, false, true}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) {
        // The name is built from the row's position, so inserting a row renames those after it.
        return "Case" + std::to_string(info.index);
    });

TEST(AgentOptionsText, VersionNamesTheProgram) {
    EXPECT_TRUE(AgentOptions::versionText().startsWith(QStringLiteral("RemoteAction ")));
    EXPECT_TRUE(AgentOptions::helpText().contains(QStringLiteral("--data-folder")));
}

TEST(DebugMarker, NamedByThePrefixAndTheDay) {
    // Month and day are padded to two digits: 2 January 2025 gives 20250102.
    EXPECT_EQ(DebugMarkerFileName(QDate(2024, 3, 20)), QStringLiteral("KestrelDebug-20240320"));
    EXPECT_EQ(DebugMarkerFileName(QDate(2025, 1, 2)), QStringLiteral("KestrelDebug-20250102"));
}

TEST(DebugMarker, OnlyTodaysMarkerCounts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDate today(2024, 3, 20);
    EXPECT_FALSE(DebugMarkerPresent(dir.path(), today));

    // Yesterday's file, KestrelDebug-20240319, is there when the second check runs, which shows
    // that the date in the name has to match and not just the prefix.
    QFile yesterday(QDir(dir.path()).filePath(DebugMarkerFileName(today.addDays(-1))));
    ASSERT_TRUE(yesterday.open(QIODevice::WriteOnly));
    yesterday.close();
    EXPECT_FALSE(DebugMarkerPresent(dir.path(), today));

    // An empty file is enough; its presence is what counts.
    QFile marker(QDir(dir.path()).filePath(DebugMarkerFileName(today)));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_TRUE(DebugMarkerPresent(dir.path(), today));
}

} // namespace
