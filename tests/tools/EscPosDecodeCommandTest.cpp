// kestrelctl escpos-decode: the real binary on streams built here.

#include "report/BitImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using kestrel::report::BitImage;

namespace {

// Runs the built kestrelctl with escpos-decode on byte streams made here and checks its exit code,
// its printed report and the PNG files it leaves. The helpers turn a repeatable random picture
// into raster commands, and decode() collects what one run gave. One test follows a three-page
// stream line by line, two see that the output stays bounded on excessive input, and the last
// checks the refusals.
struct Outcome {
    // Stays -1 when the program did not end in time, could not start or crashed, so it matches
    // none of the codes 0, 1 and 2 that the tests expect.
    int code = -1;
    QString out;
    QString err;
};

Outcome decode(const QString& dataFolder, const QStringList& args) {
    QProcess process;
    process.start(
        QStringLiteral(KESTREL_BINARY_DIR "/src/tools/kestrelctl"),
        QStringList{QStringLiteral("--data-folder"), dataFolder, QStringLiteral("escpos-decode")} +
            args);
    Outcome run;
    // Waits at most 60 seconds. After that the process is killed and waited for, so none is left
    // running behind the test.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out.append(static_cast<char>(b));
    return out;
}

// mt19937 yields the same numbers for a seed everywhere, and using them directly avoids the
// distributions, whose results may differ between libraries. So a seed gives the same picture on
// each run, with about one dot in five black.
BitImage pattern(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    BitImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setBlack(x, y, random() % 5 == 0);
    return image;
}

// Splits the picture into GS v 0 bands of at most 4096 bytes. At 576 dots a row has 72 bytes, so a
// band holds 4096 / 72 = 56 rows and 406 rows take 8 bands, the last with 14. A row must have 1 to
// 4096 bytes, or the band height cannot be worked out.
QByteArray raster(const BitImage& image) {
    QByteArray out;
    const int rowBytes = image.bytesPerRow();
    const int rowsPerBand = 4096 / rowBytes;
    for (int top = 0; top < image.height(); top += rowsPerBand) {
        const int rows = std::min(rowsPerBand, image.height() - top);
        out += bytes({0x1D, 0x76, 0x30, 0, rowBytes & 0xFF, rowBytes >> 8, rows & 0xFF, rows >> 8});
        // Reads several rows from one pointer, so it relies on BitImage keeping its rows next to
        // each other without gaps.
        out.append(image.row(top), qsizetype(rows) * rowBytes);
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

TEST(EscPosDecodeCommand, WritesOnePngPerCutAndSaysWhatItMet) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const BitImage kitchen = pattern(576, 406, 1); // 50 mm
    const BitImage invoice = pattern(384, 120, 2);
    const BitImage tail = pattern(384, 16, 3);
    // Two cut pages, then a tail without a cut. The drawer pulse comes after the second cut and
    // still counts to page 2; its times are in 2 ms units, 25 giving 50 ms and 250 giving 500 ms.
    // The last command announces 10 rows of 48 bytes and delivers 3 bytes.
    const QByteArray stream =
        bytes({0x1B, 0x40}) + raster(kitchen) + bytes({0x1B, 0x4A, 32, 0x1D, 0x56, 66, 0}) +
        bytes({0x1B, 0x40}) + raster(invoice) + bytes({0x1B, 0x4A, 32, 0x1D, 0x56, 0}) +
        bytes({0x1B, 0x70, 1, 25, 250}) + bytes({0x1B, 0x7A, 0x07}) + QByteArray("Tel\n") +
        raster(tail) + bytes({0x1D, 0x76, 0x30, 0, 48, 0, 10, 0, 1, 2, 3});
    const QString job = dir.filePath(QStringLiteral("job.bin"));
    ASSERT_TRUE(writeFile(job, stream));
    const QString out = dir.filePath(QStringLiteral("pages"));
    ASSERT_TRUE(QDir().mkpath(out));

    const Outcome r = decode(dir.path(), {job, QStringLiteral("--out"), out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << r.out.toStdString();
    EXPECT_EQ(lines[0], job + QStringLiteral(": %1 bytes, 3 pages").arg(stream.size()));
    // 576 / 203 * 25.4 = 72.1 mm and 406 / 203 * 25.4 = 50.8 mm. The 32 dots fed are reported
    // apart and do not add to the height.
    EXPECT_EQ(lines[1], QStringLiteral("page 1: 576 x 406 dots, 72.1 x 50.8 mm at 203 dpi, 32 dots "
                                       "fed, partial cut (GS V 66 0) -> %1/page-1.png")
                            .arg(out));
    EXPECT_EQ(lines[2],
              QStringLiteral("page 2: 384 x 120 dots, 48.0 x 15.0 mm at 203 dpi, 32 dots fed, "
                             "full cut (GS V 0), drawer pulse on pin 5, 50 ms on, 500 ms off -> "
                             "%1/page-2.png")
                  .arg(out));
    // The text line feeds 34 dots before the tail's 16 rows and the cut-short band's one row.
    EXPECT_EQ(lines[3],
              QStringLiteral("page 3: 384 x 51 dots, 48.0 x 6.4 mm at 203 dpi, no cut (the stream "
                             "ends without one), 4 text bytes, not drawn: \"Tel\\n\" -> "
                             "%1/page-3.png")
                  .arg(out));
    // The 12 raster commands are 8 for the first page, 2 for the second, 1 for the tail and the
    // one cut short.
    EXPECT_EQ(lines[4], QStringLiteral("commands met: ESC @ x2, GS v 0 x12, ESC J x2, GS V x2, "
                                       "ESC p x1, LF x1"));
    // indexOf takes the first match, so the pictures before it must not contain the pair 1b 7a;
    // the fixed seeds keep that steady from run to run.
    const qsizetype unknownAt = stream.indexOf(QByteArray("\x1bz", 2));
    EXPECT_EQ(lines[5], QStringLiteral("not known: 1 sequence: at %1: 1b 7a 07").arg(unknownAt));
    EXPECT_EQ(lines[6],
              QStringLiteral("the stream ends inside GS v 0 (at %1)").arg(stream.size() - 11));

    EXPECT_TRUE(BitImage::fromImage(QImage(out + QStringLiteral("/page-1.png"))) == kitchen);
    EXPECT_TRUE(BitImage::fromImage(QImage(out + QStringLiteral("/page-2.png"))) == invoice);
    const QImage last(out + QStringLiteral("/page-3.png"));
    ASSERT_EQ(last.height(), 51);
    // Skips the 34 dots fed by the text line; the tail's rows are 34 to 49, and row 50 comes from
    // the cut-short band.
    EXPECT_TRUE(BitImage::fromImage(last.copy(0, 34, 384, 16)) == tail);
    // PNG stores whole dots per metre, so the way back to dpi is not exact.
    EXPECT_NEAR(last.dotsPerMeterX() * 0.0254, 203, 0.5);
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/page-4.png")));
}

TEST(EscPosDecodeCommand, ListsAFewUnknownSequencesAndCountsTheRest) {
    QTemporaryDir dir;
    QByteArray stream;
    for (int i = 0; i < 30; ++i)
        stream += bytes({0x1B, 0x7A, 0x01});
    const QString job = dir.filePath(QStringLiteral("noise.bin"));
    ASSERT_TRUE(writeFile(job, stream));
    const Outcome r = decode(dir.path(), {job, QStringLiteral("--out"), dir.path()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList listed;
    // Each sequence is 3 bytes, so the 20 listed ones start at 0, 3 and so on to 57; the other 10
    // are only counted.
    for (int i = 0; i < 20; ++i)
        listed << QStringLiteral("at %1: 1b 7a 01").arg(i * 3);
    EXPECT_EQ(r.out, job +
                         QStringLiteral(": 90 bytes, 0 pages\ncommands met: none\n"
                                        "not known: 30 sequences: ") +
                         listed.join(QStringLiteral(", ")) + QStringLiteral(", and 10 more\n"));
}

// Small files that ask for much: a page per few bytes, or pages fed metres long for a dot of
// picture. What is kept and drawn stays bounded, and the output says what was cut.
TEST(EscPosDecodeCommand, HostileStreamsAreCutAndSaySo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One black dot and a cut, 12 bytes a page.
    const QByteArray dotPage = bytes({0x1D, 0x76, 0x30, 0, 1, 0, 1, 0, 0x80, 0x1D, 0x56, 0});
    // 30,000 dots of feed (3.75 m), then one row 4096 dots wide, and a cut.
    QByteArray tallPage =
        bytes({0x1B, 0x33, 250, 0x1B, 0x64, 120, 0x1D, 0x76, 0x30, 0, 0, 2, 1, 0});
    // 512 bytes are 4096 dots, so one page would need 4096 * 30001, about 123 million dots. A
    // stream of 40 pages has 40 * 529 = 21160 bytes, which adds about 5.4 million to the 32
    // million allowed: not even one is drawn.
    tallPage += QByteArray(512, '\xff') + bytes({0x1D, 0x56, 0});
    const struct {
        const char* name;
        QByteArray stream;
        qsizetype pages;
        int images;
        const char* said;
    } cases[] = {
        {"many-pages", dotPage.repeated(1100), 1100, 1000,
         "pages after the first 1000 are not kept: 100 more, no images written\n"},
        {"tall-pages", tallPage.repeated(40), 40, 0,
         "40 pictures are not drawn: the drawing allowance is 32 million dots and 256 per byte "
         "of the stream\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString job = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".bin"));
        ASSERT_TRUE(writeFile(job, c.stream));
        const QString out = dir.filePath(QString::fromUtf8(c.name));
        ASSERT_TRUE(QDir().mkpath(out));
        const Outcome r = decode(dir.path(), {job, QStringLiteral("--out"), out});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(
            job + QStringLiteral(": %1 bytes, %2 pages\n").arg(c.stream.size()).arg(c.pages)))
            << r.out.left(200).toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.said))) << r.out.right(400).toStdString();
        const QFileInfoList images = QDir(out).entryInfoList(QDir::Files);
        EXPECT_EQ(images.size(), c.images);
        qint64 written = 0;
        for (const QFileInfo& image : images)
            written += image.size();
        EXPECT_LT(written, 4 * 1024 * 1024);
    }
    const QStringList tall =
        decode(dir.path(), {dir.filePath(QStringLiteral("tall-pages.bin")), QStringLiteral("--out"),
                            dir.filePath(QStringLiteral("tall-pages"))})
            .out.split(u'\n');
    ASSERT_GT(tall.size(), 1);
    // 30001 is the 30,000 dots of feed plus the one row, which counts as fed although its picture
    // is not drawn.
    EXPECT_EQ(tall[1], QStringLiteral("page 1: nothing drawn, 30001 dots fed, full cut (GS V 0), a "
                                      "picture beyond the drawing allowance is not drawn"));
}

TEST(EscPosDecodeCommand, RefusesWhatItCannotDo) {
    QTemporaryDir dir;
    const QString job = dir.filePath(QStringLiteral("job.bin"));
    ASSERT_TRUE(writeFile(job, bytes({0x1B, 0x40, 0x1D, 0x56, 0})));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    struct Case {
        QStringList args;
        int code;
    };
    // Code 1 is for paths that cannot be used, 2 for a command line that is wrong: no --out, two
    // jobs, or a dpi of 180.
    const Case cases[] = {
        {{job, QStringLiteral("--out"), missing}, 1},
        {{dir.filePath(QStringLiteral("none.bin")), QStringLiteral("--out"), dir.path()}, 1},
        {{job}, 2},
        {{job, job, QStringLiteral("--out"), dir.path()}, 2},
        {{job, QStringLiteral("--out"), dir.path(), QStringLiteral("--dpi"), QStringLiteral("180")},
         2},
    };
    for (const Case& c : cases) {
        const Outcome r = decode(dir.path(), c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString() << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}

} // namespace
