// The programs answer their command lines alike: help and version on standard output with exit
// code 0, a wrong option on standard error, naming the help, with exit code 2.

#include "common/Version.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The code stays -1 unless the program ended normally, so a crash or a time-out can match neither
// the 0 nor the 2 expected below.
struct Answer {
    int code = -1;
    QString out;
    QString err;
};

// Blocks until the program ends, without an event loop, which is enough for a program that prints
// its answer and exits.
Answer ask(const QString& program, const QStringList& args) {
    QProcess process;
    // No display and no data folder needed: the answer comes before either is looked at.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    Answer r;
    // Also false when the program could not be started, so a binary that was not built shows up as
    // code -1 with empty output.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return r;
    }
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

TEST(CommandLine, EveryProgramAnswersHelpVersionAndAWrongOptionAlike) {
    const struct {
        const char* name;
        const char* path;
    } programs[] = {
        {"RemoteAction", KESTREL_BINARY_DIR "/src/app/RemoteAction"},
        {"kestrelctl", KESTREL_BINARY_DIR "/src/tools/kestrelctl"},
        {"escpos-double", KESTREL_BINARY_DIR "/tests/escpos-double"},
    };
    for (const auto& p : programs) {
        // Adds the program's name to each failure message, since the same expectations run for all
        // three.
        SCOPED_TRACE(p.name);
        const QString name = QString::fromLatin1(p.name);
        const QString path = QString::fromLatin1(p.path);
        for (const char* option : {"--version", "-v"}) {
            const Answer version = ask(path, {QString::fromLatin1(option)});
            EXPECT_EQ(version.code, 0) << option;
            // The whole output is compared: name, one space, version, one newline. An additional
            // line or a missing newline fails.
            EXPECT_EQ(version.out,
                      name + u' ' + QString::fromLatin1(kestrel::ProgramVersion) + u'\n');
            // Standard error must be empty as well, so even a library's warning printed at
            // start-up fails the test.
            EXPECT_EQ(version.err, QString());
        }
        for (const char* option : {"--help", "-h"}) {
            const Answer help = ask(path, {QString::fromLatin1(option)});
            EXPECT_EQ(help.code, 0) << option;
            // The help texts differ between programs, so only the two options they share are
            // looked for.
            EXPECT_TRUE(help.out.contains(QStringLiteral("--help")) &&
                        help.out.contains(QStringLiteral("--version")))
                << help.out.toStdString();
            EXPECT_EQ(help.err, QString());
        }
        const Answer wrong = ask(path, {QStringLiteral("--no-such-option")});
        EXPECT_EQ(wrong.code, 2);
        EXPECT_EQ(wrong.out, QString());
        // For kestrelctl the message must begin with "kestrelctl: ", name the option it rejected
        // and mention "kestrelctl --help".
        EXPECT_TRUE(wrong.err.startsWith(name + QStringLiteral(": ")) &&
                    wrong.err.contains(QStringLiteral("no-such-option")) &&
                    wrong.err.contains(name + QStringLiteral(" --help")))
            << wrong.err.toStdString();
    }
}

} // namespace
