// kestrelctl preview: the real binary writes the built-in reports without printer or database.

#include "report/ReportTestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kestrel::report::test::pdfPageSizeMm;
using kestrel::report::test::pdfText;

// Drives the preview subcommand of the built binary with its sample reports and checks exit codes,
// messages and the files produced. Each test makes a temporary folder that serves both as the data
// folder and as the place for output, and no init is run in it first. The shared helper starts the
// process, waits for it and returns its exit code with both output streams.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

Outcome preview(const QString& dataFolder, const QStringList& args) {
    QProcess process;
    // No working directory is set, so the tests pass absolute output paths.
    process.start(
        QStringLiteral(KESTREL_BINARY_DIR "/src/tools/kestrelctl"),
        QStringList{QStringLiteral("--data-folder"), dataFolder, QStringLiteral("preview")} + args);
    Outcome run;
    // A timeout or a failed start returns code -1 with empty texts.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crashed process has no meaningful exit code, so it is reported as -1.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(PreviewCommand, WritesEachSampleAsPdfOrPng) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
    const Outcome a = preview(dir.path(), {QStringLiteral("--sample"), QStringLiteral("invoice"),
                                           QStringLiteral("--out"), pdf});
    ASSERT_EQ(a.code, 0) << a.err.toStdString();
    // Standard output holds just the path written; trimmed() drops the line end.
    EXPECT_EQ(a.out.trimmed(), pdf);
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("صورتحساب")));
    EXPECT_NEAR(pdfPageSizeMm(pdf).width(), 78, 0.2);

    // 56 mm at 203 dpi: 447 or 448 dots wide.
    const QString png = dir.filePath(QStringLiteral("kitchen.png"));
    const Outcome b = preview(dir.path(), {QStringLiteral("--sample"), QStringLiteral("kitchen"),
                                           QStringLiteral("--paper"), QStringLiteral("4"),
                                           QStringLiteral("--out"), png});
    ASSERT_EQ(b.code, 0) << b.err.toStdString();
    const QImage image(png);
    // Stops here if the PNG cannot be decoded, since a null image has width 0 and would give a
    // misleading size failure.
    ASSERT_FALSE(image.isNull());
    // 56 / 25.4 * 203 is about 447.6, so a tolerance of 1 accepts rounding down to 447 or up to
    // 448.
    EXPECT_NEAR(image.width(), 56 / 25.4 * 203, 1);
}

TEST(PreviewCommand, WrongOptionsAreUsageErrors) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("x.pdf"));
    // In order: an unknown sample name, no --out, an unsupported extension, and a paper value that
    // is not a number.
    const QStringList cases[] = {
        {QStringLiteral("--sample"), QStringLiteral("receipt"), QStringLiteral("--out"), out},
        {QStringLiteral("--sample"), QStringLiteral("invoice")},
        {QStringLiteral("--sample"), QStringLiteral("invoice"), QStringLiteral("--out"),
         dir.filePath(QStringLiteral("x.txt"))},
        {QStringLiteral("--sample"), QStringLiteral("invoice"), QStringLiteral("--paper"),
         QStringLiteral("wide"), QStringLiteral("--out"), out},
    };
    for (const QStringList& args : cases) {
        const Outcome r = preview(dir.path(), args);
        EXPECT_EQ(r.code, 2) << args.join(u' ').toStdString();
        // The shared ending, line break included, shows that every usage error points to the help
        // and that nothing is printed after it.
        EXPECT_TRUE(r.err.endsWith(QStringLiteral("; see 'kestrelctl preview --help'\n")))
            << r.err.toStdString();
    }
    // Two of the cases name this valid path next to a wrong option, so its absence shows that the
    // options are checked before anything is written.
    EXPECT_FALSE(QFileInfo::exists(out));
}

// A file that cannot be written is one line saying so; a folder that is missing is not made.
TEST(PreviewCommand, AnOutputThatCannotBeWrittenIsOneClearError) {
    QTemporaryDir dir;
    // Under /proc the folder exists but Linux refuses to create the file; in the other case the
    // folder itself is absent.
    const struct {
        QString out;
        QString err;
    } cases[] = {
        {QStringLiteral("/proc/kestrel-preview.png"),
         QStringLiteral("kestrelctl: cannot write /proc/kestrel-preview.png: ")},
        {dir.filePath(QStringLiteral("missing/x.pdf")),
         QStringLiteral("kestrelctl: the folder of --out, %1, does not exist; it is not created\n")
             .arg(dir.filePath(QStringLiteral("missing")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out.toStdString());
        const Outcome r =
            preview(dir.path(), {QStringLiteral("--sample"), QStringLiteral("kitchen"),
                                 QStringLiteral("--out"), c.out});
        EXPECT_EQ(r.code, 1);
        // A prefix is compared because the first message ends with a reason that the test leaves
        // open. The second expected text includes its line break, so together with the count of
        // one it fixes the entire message.
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

} // namespace
