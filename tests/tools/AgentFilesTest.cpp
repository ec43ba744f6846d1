// Where the agent and kestrelctl look for the data folder and agent.ini: built from source
// as before, installed by the package in /var/lib/kestrel with /etc/kestrel/agent.ini behind
// the data folder's own. The packaged layout is played in a temporary root.

#include "db/AgentFiles.h"
#include "db/AgentConfig.h"
#include "tools/DataFolderChoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrel;

namespace {

// Plays an installed system inside a temporary folder: layout_ names the program, data and
// configuration folders below root_. The tests pass it explicitly, so the result does not depend
// on what the machine has in its real /etc or /var.
class AgentFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        layout_.programFolder = path(QStringLiteral("usr/bin"));
        layout_.dataFolder = path(QStringLiteral("var/lib/kestrel"));
        layout_.configFolder = path(QStringLiteral("etc/kestrel"));
        for (const QString& folder :
             {layout_.programFolder, layout_.dataFolder, layout_.configFolder})
            ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Joins names without touching the disk; several tests use paths that do not exist.
    QString path(const QString& relative) const { return QDir(root_.path()).filePath(relative); }

    // The folder must exist, and an existing file is replaced. A failed ASSERT returns from this
    // helper alone: the test is marked as failed but runs on. The file is closed on return, so the
    // code under test can read the text at once.
    static void write(const QString& file, const QByteArray& text) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    QTemporaryDir root_;
    AgentFiles::Layout layout_;
};

// The build folder is never created. Being different from layout_.programFolder is enough to count
// as not installed.
TEST_F(AgentFilesTest, ASourceBuildKeepsKestrelBesideTheProgram) {
    const QString bin = path(QStringLiteral("build/src/app"));
    const AgentFiles files = AgentFiles::forAgent(bin, QString(), layout_);
    EXPECT_FALSE(files.installed);
    EXPECT_EQ(files.dataFolder, bin + QStringLiteral("/Kestrel/"));
    EXPECT_EQ(files.configFile, bin + QStringLiteral("/Kestrel/agent.ini"));
    // No /etc/kestrel for a source build, even with a file there.
    write(layout_.configFolder + QStringLiteral("/agent.ini"), "[Database]\nEngine=postgresql\n");
    // Asked a second time because the configuration folder was empty at the first call; now a file
    // is there that could wrongly be picked up.
    EXPECT_EQ(AgentFiles::forAgent(bin, QString(), layout_).configFile,
              bin + QStringLiteral("/Kestrel/agent.ini"));
}

// Goes through three states in order: no agent.ini at all, one in the configuration folder, then
// one in both places. The writes build on each other, so the order of the steps matters.
TEST_F(AgentFilesTest, InstalledTheDataFoldersIniWinsOverEtcKestrel) {
    const QString etcIni = layout_.configFolder + QStringLiteral("/agent.ini");
    const QString ownIni = layout_.dataFolder + QStringLiteral("/agent.ini");

    AgentFiles files = AgentFiles::forAgent(layout_.programFolder, QString(), layout_);
    EXPECT_TRUE(files.installed);
    // The layout's folder has no closing slash but the result does, so code that appends a file
    // name can rely on it.
    EXPECT_EQ(files.dataFolder, layout_.dataFolder + u'/');
    // Neither exists yet: the packaged one is named, as the one to edit.
    EXPECT_EQ(files.configFile, etcIni);
    EXPECT_TRUE(files.describe().contains(QStringLiteral("embedded defaults")));

    write(etcIni, "[Database]\nEngine=sqlite\nFile=shop.db\n");
    // The same program folder with a closing slash must still be recognised as the installed one.
    files = AgentFiles::forAgent(layout_.programFolder + QStringLiteral("/"), QString(), layout_);
    EXPECT_EQ(files.configFile, etcIni);
    EXPECT_EQ(files.describe(), QStringLiteral("agent.ini ") + etcIni);
    // Names in it are the data folder's, not /etc's.
    const AgentConfig config = AgentConfig::loadFile(files.configFile, files.dataFolder);
    EXPECT_EQ(config.iniPath, etcIni);
    // The relative name shop.db is resolved against the second argument of loadFile(), giving
    // var/lib/kestrel/shop.db below the root, although the file was read from etc/kestrel.
    EXPECT_EQ(config.sqliteFile, layout_.dataFolder + QStringLiteral("/shop.db"));

    write(ownIni, "[Database]\nEngine=sqlite\n");
    // The packaged file is still there, so this shows precedence and not a mere fallback.
    EXPECT_EQ(AgentFiles::forAgent(layout_.programFolder, QString(), layout_).configFile, ownIni);
}

// The program runs from the packaged folder and the packaged agent.ini exists, yet the named
// folder decides. That folder is not created, so the choice cannot rest on finding an agent.ini in
// it.
TEST_F(AgentFilesTest, AFolderNamedOnTheCommandLineWinsAndKeepsItsOwnIni) {
    write(layout_.configFolder + QStringLiteral("/agent.ini"), "[Database]\nEngine=postgresql\n");
    const QString named = path(QStringLiteral("elsewhere"));
    const AgentFiles files = AgentFiles::forAgent(layout_.programFolder, named, layout_);
    EXPECT_FALSE(files.installed);
    EXPECT_EQ(files.dataFolder, named + u'/');
    EXPECT_EQ(files.configFile, named + QStringLiteral("/agent.ini"));
}

// The working folder holds a usable Kestrel/agent.ini throughout. It must lose in the first three
// cases (installed, folder given, folder from the environment) and win in the last, where the
// program lies outside the packaged folder.
TEST_F(AgentFilesTest, KestrelctlChoosesAsTheInstalledAgentDoes) {
    const QString cwd = path(QStringLiteral("home"));
    QDir().mkpath(cwd + QStringLiteral("/Kestrel"));
    write(cwd + QStringLiteral("/Kestrel/agent.ini"), "[Database]\n");

    const tools::DataFolderChoice installed =
        tools::DataFolderChoice::choose(layout_.programFolder, QString(), QString(), cwd, layout_);
    EXPECT_TRUE(installed.installed);
    EXPECT_EQ(installed.folder, layout_.dataFolder + u'/');

    // A given folder turns installed off even though the program folder is the packaged one; the
    // environment's folder below does the same.
    const tools::DataFolderChoice given = tools::DataFolderChoice::choose(
        layout_.programFolder, path(QStringLiteral("given")), QString(), cwd, layout_);
    EXPECT_FALSE(given.installed);
    EXPECT_EQ(given.folder, path(QStringLiteral("given")) + u'/');

    const tools::DataFolderChoice environment = tools::DataFolderChoice::choose(
        layout_.programFolder, QString(), path(QStringLiteral("env")), cwd, layout_);
    EXPECT_FALSE(environment.installed);
    EXPECT_EQ(environment.folder, path(QStringLiteral("env")) + u'/');

    // Elsewhere, as before: ./Kestrel with its agent.ini.
    const tools::DataFolderChoice source = tools::DataFolderChoice::choose(
        path(QStringLiteral("opt/kestrel")), QString(), QString(), cwd, layout_);
    EXPECT_FALSE(source.installed);
    EXPECT_EQ(source.folder, cwd + QStringLiteral("/Kestrel/"));
}

} // namespace
