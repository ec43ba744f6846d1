// The ESC/POS decoder: hand-built streams, pictures dot for dot, any chunking, hostile input.

#include "escpos/EscPosDecoder.h"
#include "report/BitImage.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using kestrel::print::EscPosDecoder;
using kestrel::report::BitImage;

namespace {

// Takes ints so that values above 127 can be written as plain hex; in a list of char they would be
// narrowing errors. Each is cut to its low eight bits.
QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out.append(static_cast<char>(b));
    return out;
}

// A picture as GS v 0 bands of at most maxBandBytes each, as a printer's input buffer wants.
QByteArray rasterBands(const BitImage& image, int maxBandBytes = 4096) {
    QByteArray out;
    const int rowBytes = image.bytesPerRow();
    // At least one row goes into a band, even when a single row is over the limit. A 576-dot
    // picture has 72 bytes a row, so 4096 bytes hold 56 rows.
    const int rowsPerBand = std::max(1, maxBandBytes / rowBytes);
    for (int top = 0; top < image.height(); top += rowsPerBand) {
        const int rows = std::min(rowsPerBand, image.height() - top);
        // Width in bytes and height in rows each go low byte first: 72 bytes by 56 rows is sent as
        // 72 0 56 0.
        out += bytes({0x1D, 0x76, 0x30, 0, rowBytes & 0xFF, rowBytes >> 8, rows & 0xFF, rows >> 8});
        // Takes all rows of the band as one run starting at row(top), which relies on BitImage
        // keeping its rows one after another without gaps.
        out.append(image.row(top), qsizetype(rows) * rowBytes);
    }
    return out;
}

QString hex(const QByteArray& data) {
    return QString::fromLatin1(data.toHex(' '));
}

// Writes kind/mode/feed, with -1 for a value the command did not carry: 1D 56 1 reads
// partial/1/-1, 1D 56 65 3 reads full/65/3, and ESC i, which has neither, full/-1/-1.
QString cutText(const EscPosDecoder::Cut& cut) {
    switch (cut.kind) {
    case EscPosDecoder::CutKind::None:
        return QStringLiteral("none");
    case EscPosDecoder::CutKind::Full:
        return QStringLiteral("full/%1/%2").arg(cut.mode).arg(cut.feed);
    case EscPosDecoder::CutKind::Partial:
        return QStringLiteral("partial/%1/%2").arg(cut.mode).arg(cut.feed);
    }
    // Reached only by a value outside the enum. With no default label the compiler can still warn
    // when a new kind is not handled.
    return {};
}

// Everything the decoder found, in one line per part, for tables and for comparing chunkings.
QString summary(const EscPosDecoder& d) {
    QStringList parts;
    for (const EscPosDecoder::Page& page : d.pages()) {
        QString p = QStringLiteral("page %1x%2 feed %3 cut %4")
                        .arg(page.width)
                        .arg(page.height)
                        .arg(page.feedDots)
                        .arg(cutText(page.cut));
        // A pulse sent by the real-time command gets "rt" after its times, which tells it from a
        // queued one with the same pin and times.
        for (const EscPosDecoder::DrawerPulse& pulse : page.drawerPulses)
            p += QStringLiteral(" drawer %1:%2/%3%4")
                     .arg(pulse.pin)
                     .arg(pulse.onMs)
                     .arg(pulse.offMs)
                     .arg(pulse.realTime ? QStringLiteral("rt") : QString());
        if (page.textBytes > 0)
            p += QStringLiteral(" text '%1'").arg(QString::fromLatin1(page.text));
        if (page.clipped)
            p += QStringLiteral(" clipped");
        parts << p;
    }
    QStringList met;
    // The order of commands() is part of the comparison. The expected strings want the order of
    // first appearance: in the text case LF x2 stands before ESC 3, though the second LF comes
    // after it.
    for (const EscPosDecoder::CommandCount& c : d.commands())
        met << QStringLiteral("%1 x%2").arg(c.name).arg(c.count);
    parts << QStringLiteral("met: ") + met.join(QStringLiteral(", "));
    QStringList unknown;
    // Offsets are decimal and count from the start of the stream, while the bytes are in hex: "@4
    // 1d 76 31" is three bytes starting at the fifth.
    for (const EscPosDecoder::Unknown& u : d.unknowns())
        unknown << QStringLiteral("@%1 %2").arg(u.offset).arg(hex(u.bytes));
    if (!unknown.isEmpty())
        parts << QStringLiteral("unknown: ") + unknown.join(QStringLiteral(", "));
    if (d.isTruncated())
        parts << QStringLiteral("truncated in %1 @%2")
                     .arg(d.truncatedCommand())
                     .arg(d.truncatedOffset());
    return parts.join(u'\n');
}

// A 16 x 3 picture and a 16 x 2 one, to stack.
const QByteArray kBandA =
    bytes({0x1D, 0x76, 0x30, 0, 2, 0, 3, 0, 0xFF, 0x00, 0x80, 0x01, 0x00, 0xFF});
const QByteArray kBandB = bytes({0x1D, 0x76, 0x30, 0, 2, 0, 2, 0, 0xAA, 0x55, 0x55, 0xAA});
const QByteArray kInit = bytes({0x1B, 0x40});

// The expected text is matched whole against summary(), so a change to that format means changing
// each row of the table.
struct Case {
    const char* name;
    QByteArray stream;
    const char* expected;
};

TEST(EscPosDecoder, DecodesHandBuiltStreams) {
    // Feeds after the last band add up in feedDots, as 255 + 45 = 300 in the first case, while a
    // feed between two bands becomes height: 3 + 4 + 2 = 9 rows. Drawer times are sent in units of
    // 2 ms, so 25 and 250 come back as 50 and 500.
    const Case cases[] = {
        {"a ticket as the agent sends it: bands, feed, cut, then the drawer",
         kInit + kBandA + kBandB + bytes({0x1B, 0x4A, 255, 0x1B, 0x4A, 45}) +
             bytes({0x1D, 0x56, 66, 0}) + bytes({0x1B, 0x70, 0, 25, 250}),
         "page 16x5 feed 300 cut partial/66/0 drawer 2:50/500\n"
         "met: ESC @ x1, GS v 0 x2, ESC J x2, GS V x1, ESC p x1"},
        {"two copies, each its own job and cut",
         kInit + kBandA + bytes({0x1D, 0x56, 1}) + kInit + kBandB + bytes({0x1D, 0x56, 49}),
         "page 16x3 feed 0 cut partial/1/-1\n"
         "page 16x2 feed 0 cut partial/49/-1\n"
         "met: ESC @ x2, GS v 0 x2, GS V x2"},
        {"the full cuts and the feed-and-cut forms",
         kBandA + bytes({0x1D, 0x56, 0}) + kBandA + bytes({0x1D, 0x56, 48}) + kBandA +
             bytes({0x1D, 0x56, 65, 3}) + kBandA + bytes({0x1D, 0x56, 104, 9}) + kBandA +
             bytes({0x1B, 0x69}),
         "page 16x3 feed 0 cut full/0/-1\n"
         "page 16x3 feed 0 cut full/48/-1\n"
         "page 16x3 feed 0 cut full/65/3\n"
         "page 16x3 feed 0 cut partial/104/9\n"
         "page 16x3 feed 0 cut full/-1/-1\n"
         "met: GS v 0 x5, GS V x4, ESC i x1"},
        {"a stream that ends without a cut leaves a last page",
         kInit + kBandB + bytes({0x1B, 0x4A, 10}),
         "page 16x2 feed 10 cut none\nmet: ESC @ x1, GS v 0 x1, ESC J x1"},
        {"a feed between bands is white paper in the picture",
         kBandA + bytes({0x1B, 0x4A, 4}) + kBandB + bytes({0x1D, 0x56, 1}),
         "page 16x9 feed 0 cut partial/1/-1\nmet: GS v 0 x2, ESC J x1, GS V x1"},
        {"double width and height rasters",
         bytes({0x1D, 0x76, 0x30, 51, 1, 0, 2, 0, 0xF0, 0x0F}) + bytes({0x1D, 0x56, 1}),
         "page 16x4 feed 0 cut partial/1/-1\nmet: GS v 0 x1, GS V x1"},
        {"text and its formatting are read, counted and not drawn",
         kInit + bytes({0x1B, 0x74, 17,   0x1B, 0x52, 0,    0x1B, 0x4D, 1,    0x1B, 0x61,
                        1,    0x1B, 0x45, 1,    0x1B, 0x2D, 1,    0x1B, 0x21, 0x30, 0x1D,
                        0x21, 0x11, 0x1D, 0x42, 1,    0x1B, 0x7B, 0,    0x1B, 0x56, 1,
                        0x1B, 0x63, 0x35, 0,    0x1C, 0x2E, 0x1C, 0x26}) +
             QByteArray("Sum:\t12") + bytes({0x0D, 0x0A, 0x1B, 0x33, 20, 0x0A, 0x1B, 0x32}) +
             bytes({0x1B, 0x64, 2, 0x1B, 0x65, 1, 0x0C}) + bytes({0x1D, 0x56, 0}),
         "page 0x0 feed 122 cut full/0/-1 text 'Sum:\t12\n\n'\n"
         "met: ESC @ x1, ESC t x1, ESC R x1, ESC M x1, ESC a x1, ESC E x1, ESC - x1, ESC ! x1, "
         "GS ! x1, GS B x1, ESC { x1, ESC V x1, ESC c 5 x1, FS . x1, FS & x1, HT x1, CR x1, "
         "LF x2, ESC 3 x1, ESC 2 x1, ESC d x1, ESC e x1, FF x1, GS V x1"},
        {"barcodes, 2D codes and logos are skipped by their lengths",
         bytes({0x1D, 0x48, 2, 0x1D, 0x68, 80, 0x1D, 0x77, 3}) +
             bytes({0x1D, 0x6B, 73, 4, 0x7B, 0x42, 0x1B, 0x1D}) + bytes({0x1D, 0x6B, 4}) +
             QByteArray("A-1") + bytes({0}) + bytes({0x1D, 0x28, 0x6B, 4, 0, 49, 65, 50, 0}) +
             bytes({0x1D, 0x28, 0x6B, 7, 0, 49, 80, 48, 0x1B, 0x1D, 0x56, 0}) +
             bytes({0x1C, 0x70, 1, 0}) + bytes({0x1D, 0x28, 0x4C, 6, 0, 48, 69, 32, 32, 1, 1}) +
             bytes({0x1D, 0x56, 1}),
         "page 0x0 feed 0 cut partial/1/-1\n"
         "met: GS H x1, GS h x1, GS w x1, GS k x2, GS ( k x2, FS p x1, GS ( L x1, GS V x1"},
        {"status requests are commands between pictures",
         kBandB +
             bytes({0x10, 0x04, 1, 0x1D, 0x72, 1, 0x1D, 0x61, 0, 0x10, 0x05, 2, 0x1D, 0x49, 67,
                    0x10, 0x04, 7, 1}) +
             kBandB,
         "page 16x4 feed 0 cut none\n"
         "met: GS v 0 x2, DLE EOT x2, GS r x1, GS a x1, DLE ENQ x1, GS I x1"},
        {"a real-time drawer pulse and a pulse on a page not yet cut",
         kBandA + bytes({0x10, 0x14, 1, 1, 5}) + bytes({0x1B, 0x70, 49, 100, 100}),
         "page 16x3 feed 0 cut none drawer 5:500/500rt drawer 5:200/200\n"
         "met: GS v 0 x1, DLE DC4 x1, ESC p x1"},
        {"sequences not known are listed with their offsets; a prefix restarts decoding",
         bytes({0x1B, 0x7A, 0x01, 0x02, 0x1D, 0x76, 0x31, 0x1B}) + kBandB +
             bytes({0x1D, 0xFF, 0x1D, 0x28, 0x58, 1, 0, 9, 0x00}),
         "page 16x2 feed 0 cut none\n"
         "met: GS v 0 x1\n"
         "unknown: @0 1b 7a 01 02, @4 1d 76 31, @7 1b, @20 1d ff, @22 1d 28 58 01 00, @28 00"},
        {"a stream cut short inside a picture keeps the rows that came",
         kInit + bytes({0x1D, 0x76, 0x30, 0, 2, 0, 4, 0, 0xFF, 0xFF, 0x0F}),
         "page 16x2 feed 0 cut none\nmet: ESC @ x1, GS v 0 x1\ntruncated in GS v 0 @2"},
        {"a stream cut short inside a command's parameters", kInit + kBandB + bytes({0x1D, 0x56}),
         "page 16x2 feed 0 cut none\nmet: ESC @ x1, GS v 0 x1\ntruncated in GS V @14"},
        {"an empty stream and a lone init have no pages", kInit, "met: ESC @ x1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EscPosDecoder all = EscPosDecoder::decode(c.stream);
        // Compared as std::string because gtest prints that readably when the two differ.
        EXPECT_EQ(summary(all).toStdString(), c.expected);
        // Each byte has to be consumed, those of unknown sequences and of a command cut short
        // included.
        EXPECT_EQ(all.bytesRead(), c.stream.size());
        // Byte by byte, as a slow socket delivers it, the same.
        EscPosDecoder single;
        // The variable b is a fresh copy in each pass, so the decoder has to copy whatever it
        // wants to keep after feed() returns.
        for (char b : c.stream)
            single.feed(&b, 1);
        // Marks the end of the input, which feed() cannot know: a half-received command may only
        // be waiting for its next byte. The cases cut short depend on this difference.
        single.finish();
        EXPECT_EQ(summary(single).toStdString(), summary(all).toStdString());
    }
}

// Random dots make a lost, shifted or swapped byte visible, where an even pattern could hide it.
TEST(EscPosDecoder, BandsComeBackDotForDotInAnyChunking) {
    // With a fixed seed std::mt19937 gives the same numbers on every platform, so a failing
    // picture comes back on the next run.
    std::mt19937 random(17);
    // The 700 rows are not a multiple of the 56 that fit in a band, so the last band is a short
    // one of 28 rows.
    BitImage image(576, 700);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setBlack(x, y, (random() % 3) == 0);
    const QByteArray stream =
        kInit + rasterBands(image) + bytes({0x1B, 0x4A, 32, 0x1D, 0x56, 66, 0});

    // A chunk of 1 splits every command, 7 falls out of step with the 72-byte rows, 4096 is
    // slightly more than one band with its header, and 100000 takes the whole stream in one call.
    for (const int chunk : {1, 7, 4096, 100000}) {
        SCOPED_TRACE(chunk);
        EscPosDecoder decoder;
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            decoder.feed(stream.mid(at, chunk));
        decoder.finish();
        // An assertion rather than an expectation, since first() must not be called on an empty
        // list.
        ASSERT_EQ(decoder.pages().size(), 1);
        const EscPosDecoder::Page& page = decoder.pages().first();
        EXPECT_TRUE(page.image() == image);
        // The feed after the last band stays out of the picture, which is why the image can equal
        // the source while 32 dots are reported here.
        EXPECT_EQ(page.feedDots, 32);
        // Division rounded up: 755 / 56 gives 13, that is twelve bands of 56 rows and one of 28.
        EXPECT_EQ(decoder.commandCount(QStringLiteral("GS v 0")), (700 + 55) / 56);
        EXPECT_TRUE(decoder.unknowns().isEmpty());
    }
}

// The three streams are joined into one page and stack from top to bottom, so each y probed below
// is the height of the parts above plus the row within its own part.
TEST(EscPosDecoder, ColumnImagesAndStoredGraphicsAreDrawn) {
    // ESC * 33: two 24-dot columns, the top dot of the first and the bottom dot of the second;
    // ESC * 1: one 8-dot column drawn three dots tall per bit.
    const QByteArray columns = bytes({0x1B, 0x33, 24,   0x1B, 0x2A, 33,   2, 0, 0x80, 0,    0,
                                      0,    0,    0x01, 0x0A, 0x1B, 0x2A, 1, 1, 0,    0x81, 0x0A});
    // GS ( L function 112 stores 10 x 2 dots drawn twice as wide and tall; function 50 prints.
    const QByteArray graphics =
        bytes({0x1D, 0x28, 0x4C, 14,   0,    48,   112,  48,   2,    2, 49, 10, 0,
               2,    0,    0xC0, 0x40, 0x00, 0x40, 0x1D, 0x28, 0x4C, 2, 0,  48, 50});
    // GS 8 L carries a four-byte length where GS ( L has two. The first command stores 11 bytes,
    // ending in one row of eight black dots at single size, and the second prints it with function
    // 2.
    const QByteArray wide =
        bytes({0x1D, 0x38, 0x4C, 11,   0,    0,    0,    48, 112, 48, 1, 1,  49, 8,
               0,    1,    0,    0xFF, 0x1D, 0x38, 0x4C, 2,  0,   0,  0, 48, 2});
    const EscPosDecoder d = EscPosDecoder::decode(columns + graphics + wide);
    ASSERT_EQ(d.pages().size(), 1);
    const BitImage image = d.pages().first().image();
    // Lines: 24 (ESC *), 24 (ESC *, 8 dots x 3), then 4 graphics rows and 1.
    ASSERT_EQ(image.height(), 24 + 24 + 4 + 1);
    // Mode 33 takes three bytes a column, the top dot in the highest bit: 80 00 00 blackens y 0 of
    // the first column and 00 00 01 blackens y 23 of the second.
    EXPECT_TRUE(image.black(0, 0));
    EXPECT_FALSE(image.black(0, 1));
    EXPECT_TRUE(image.black(1, 23));
    EXPECT_FALSE(image.black(1, 22));
    // The data byte 0x81 has its top and bottom bits set, each drawn three dots tall: y 24 to 26
    // for the first, and 24 + 7 x 3 = 45 to 47 for the last.
    for (int y = 24; y < 27; ++y)
        EXPECT_TRUE(image.black(0, y)) << y;
    EXPECT_FALSE(image.black(0, 27));
    EXPECT_TRUE(image.black(0, 45));
    EXPECT_TRUE(image.black(0, 47));
    // The stored graphic at y 48: bits 0 and 1 of its first row, doubled.
    for (int x = 0; x < 4; ++x)
        EXPECT_TRUE(image.black(x, 48) && image.black(x, 49)) << x;
    // Dots 4 and 5 come from the third bit of 0xC0, which is clear.
    EXPECT_FALSE(image.black(4, 48));
    // Ten dots take two bytes a row, so dot 9 is the 0x40 of the second byte. Doubled it covers x
    // 18 and 19, at y 48 and 49 for the first row and 50 and 51 for the second.
    EXPECT_TRUE(image.black(18, 48) && image.black(19, 49));
    EXPECT_TRUE(image.black(18, 50) && image.black(19, 51));
    EXPECT_FALSE(image.black(0, 50));
    // The GS 8 L row lies at 48 + 4 = 52. It is eight dots wide, so x 7 is its last black dot and
    // x 8 is paper.
    EXPECT_TRUE(image.black(7, 52));
    EXPECT_FALSE(image.black(8, 52));
    EXPECT_EQ(d.commandCount(QStringLiteral("ESC *")), 2);
    // Storing and printing are separate commands, hence two of each form.
    EXPECT_EQ(d.commandCount(QStringLiteral("GS ( L")), 2);
    EXPECT_EQ(d.commandCount(QStringLiteral("GS 8 L")), 2);
    EXPECT_TRUE(d.unknowns().isEmpty()) << summary(d).toStdString();
}

TEST(EscPosDecoder, ReportsStatusRequestsAlsoInsideData) {
    // A band whose data happens to hold DLE EOT 2: a printer answers it all the same.
    const QByteArray stream = bytes({0x10, 0x04, 1}) +
                              bytes({0x1D, 0x76, 0x30, 0, 3, 0, 1, 0, 0x10, 0x04, 0x02}) +
                              bytes({0x1D, 0x72, 1, 0x10, 0x14, 8, 1, 3, 20, 1, 6, 2, 8});
    // Declared before the decoder, so the list outlives the listener that captures it by
    // reference.
    QStringList seen;
    EscPosDecoder decoder;
    decoder.setRequestListener([&seen](const EscPosDecoder::Request& r) {
        seen << QStringLiteral("%1 %2 @%3%4 %5")
                    .arg(r.command)
                    .arg(r.n)
                    .arg(r.offset)
                    .arg(r.insideData ? QStringLiteral(" inside") : QString())
                    .arg(hex(r.bytes));
    });
    // Byte by byte, the request inside the band is itself spread over three calls and has to be
    // recognised across them.
    for (char b : stream)
        decoder.feed(&b, 1);
    decoder.finish();
    // The first request takes three bytes and the band header eight, which puts the band's data at
    // offset 11 and GS r at 14. The last request is reported with all ten of its bytes.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("DLE EOT 1 @0 10 04 01"),
                                 QStringLiteral("DLE EOT 2 @11 inside 10 04 02"),
                                 QStringLiteral("GS r 1 @14 1d 72 01"),
                                 QStringLiteral("DLE DC4 8 @17 10 14 08 01 03 14 01 06 02 08")}));
}

TEST(EscPosDecoder, PersianTicketPictureSurvivesTheRoundTrip) {
    QImage picture(576, 180, QImage::Format_Grayscale8);
    // A new QImage holds undefined pixels, so the white paper has to be filled in before drawing.
    picture.fill(255);
    {
        // The inner scope ends the painter before the picture is read below.
        QPainter painter(&picture);
        // Where this font is not installed Qt substitutes another. The test still holds, as it
        // compares with whatever was drawn, not with fixed glyphs.
        QFont font(QStringLiteral("Noto Naskh Arabic"));
        font.setPixelSize(44);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 576, 90), Qt::AlignCenter,
                         QStringLiteral("آشپزخانه گرم - میز ۱۲"));
        painter.drawText(QRect(0, 90, 576, 90), Qt::AlignCenter, QStringLiteral("۲ × کباب کوبیده"));
        painter.fillRect(QRect(20, 88, 536, 3), Qt::black);
    }
    // Grey edges of the text are settled into black or white here, before encoding, so the
    // comparison below can be exact.
    const BitImage bits = BitImage::fromImage(picture);
    // Bands of 1024 bytes hold 14 rows of 72 bytes, so the 180 rows need 13 bands, the last with
    // 12 rows.
    const QByteArray stream = kInit + rasterBands(bits, 1024) +
                              bytes({0x1B, 0x4A, 32, 0x1D, 0x56, 66, 0, 0x1B, 0x70, 0, 60, 120});
    const EscPosDecoder d = EscPosDecoder::decode(stream);
    ASSERT_EQ(d.pages().size(), 1);
    const EscPosDecoder::Page& page = d.pages().first();
    EXPECT_TRUE(page.image() == bits);
    // The pulse follows the cut in the stream, yet it belongs to the page just cut and does not
    // open a second one.
    EXPECT_EQ(page.drawerPulses.size(), 1);
    EXPECT_EQ(d.commandCount(QStringLiteral("GS v 0")), (180 + 13) / 14);
    // For looking at: KESTREL_KEEP_DECODED=folder keeps the decoded page.
    const QByteArray keep = qgetenv("KESTREL_KEEP_DECODED");
    if (!keep.isEmpty())
        page.image().toImage().save(QString::fromLocal8Bit(keep) + QStringLiteral("/persian.png"));
}

// Random and mutated streams: the decoder ends, reads every byte, stays within its bounds, and
// decodes the same whatever the chunking.
TEST(EscPosDecoder, HostileStreamsEndAndStaySane) {
    std::mt19937 random(20260101);
    // Gives 0 to n - 1, so pick(4) is 0, 1, 2 or 3. The argument must be above 0, as the remainder
    // by zero is undefined.
    const auto pick = [&random](int n) { return static_cast<int>(random() % unsigned(n)); };
    const QByteArray prefixes = bytes({0x1B, 0x1D, 0x1C, 0x10});
    // Bytes that follow a prefix in commands such as ESC @, GS v 0 and DLE EOT. The literal must
    // not hold a zero byte, because QByteArray would end there.
    const QByteArray letters("@JdVvkp(8L*!aE-3D0\x04\x05\x14");

    BitImage small(64, 40);
    for (int i = 0; i < 200; ++i)
        small.setBlack(pick(64), pick(40), true);
    // The stream to be damaged mixes pictures, feed, cut, drawer, barcode and graphics, so that
    // edits can hit quite different length and parameter bytes. At 8 bytes a row, the limit of 100
    // splits the 40 rows into bands of 12, 12, 12 and 4.
    const QByteArray valid = kInit + rasterBands(small, 100) +
                             bytes({0x1B, 0x4A, 40, 0x1D, 0x56, 66, 0, 0x1B, 0x70, 0, 25, 250}) +
                             bytes({0x1D, 0x6B, 73, 3, 1, 2, 3, 0x1D, 0x28, 0x4C, 2, 0, 48, 50});

    for (int round = 0; round < 400; ++round) {
        QByteArray stream;
        // Even rounds build a stream from nothing and odd rounds damage the valid one, 200 of
        // each.
        if (round % 2 == 0) {
            // Bytes leaning towards command prefixes and letters.
            const int length = pick(3000);
            for (int i = 0; i < length; ++i) {
                // One draw in ten picks a prefix and one in ten a letter. Evenly random bytes
                // would hit one of the four prefixes only once in 64, and commands would seldom
                // start.
                const int kind = pick(10);
                if (kind == 0)
                    stream.append(prefixes[pick(prefixes.size())]);
                else if (kind == 1)
                    stream.append(letters[pick(letters.size())]);
                else
                    stream.append(static_cast<char>(pick(256)));
            }
        } else {
            stream = valid;
            for (int edits = pick(8) + 1; edits > 0; --edits) {
                // The position may equal the size, so an insert can also append. The + 1 further
                // keeps pick() from being called with 0 once an earlier edit has emptied the
                // stream.
                const int at = pick(static_cast<int>(stream.size()) + 1);
                switch (pick(4)) {
                case 0:
                    // Just past the end there is no byte to change, so this edit is then skipped.
                    if (at < stream.size())
                        stream[at] = static_cast<char>(pick(256));
                    break;
                case 1:
                    stream.insert(at, static_cast<char>(pick(256)));
                    break;
                case 2:
                    // Takes out up to five bytes; remove() stops at the end of the array, and a
                    // count of 0 leaves the stream as it was.
                    stream.remove(at, pick(6));
                    break;
                default:
                    stream.truncate(at);
                    break;
                }
            }
        }
        SCOPED_TRACE(hex(stream.left(64)).toStdString());
        const EscPosDecoder whole = EscPosDecoder::decode(stream);
        EXPECT_EQ(whole.bytesRead(), stream.size());
        EXPECT_LE(whole.unknowns().size(), EscPosDecoder::kUnknownsKept);
        qint64 stored = 0;
        for (const EscPosDecoder::Page& page : whole.pages()) {
            EXPECT_LE(page.width, EscPosDecoder::kMaxWidthDots);
            EXPECT_LE(page.height, EscPosDecoder::kMaxPageDots);
            EXPECT_GE(page.feedDots, 0);
            for (const EscPosDecoder::Strip& strip : page.strips) {
                // One bit a dot: a strip of 16 x 3 dots holds 6 bytes. The product is formed in 64
                // bits before dividing, so large strips do not overflow it.
                EXPECT_EQ(strip.bits.size(), qint64(strip.rows) * strip.widthDots / 8);
                stored += strip.bits.size();
            }
            // The image takes memory by its area, not by the length of the stream, so larger pages
            // are checked by their figures alone. At 576 dots wide the limit allows 6944 rows.
            if (qint64(page.width) * page.height <= 4000000) {
                const BitImage image = page.image();
                EXPECT_EQ(image.width(), page.width);
                EXPECT_EQ(image.height(), page.height);
            }
        }
        // Pictures never hold more than the stream brought, give or take row padding.
        EXPECT_LE(stored, stream.size() + 64 * 1024);

        EscPosDecoder chunked;
        // Pieces are 1 to 300 bytes long, so the loop always moves on. In the last pass only the
        // bytes left are handed over, while at may step beyond the end and stop the loop.
        for (qsizetype at = 0; at < stream.size();) {
            const int n = 1 + pick(300);
            chunked.feed(stream.constData() + at, std::min<qsizetype>(n, stream.size() - at));
            at += n;
        }
        chunked.finish();
        // Sizes, feeds, cuts, pulses, text, command counts, unknown bytes with their offsets and
        // the point of truncation all have to agree, wherever the stream was split.
        EXPECT_EQ(summary(chunked).toStdString(), summary(whole).toStdString());
    }
}

} // namespace
