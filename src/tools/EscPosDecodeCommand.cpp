/*
 * Decodes a captured printer stream and reports what it would have printed. The arguments and the
 * output folder are checked first; then the file goes through EscPosDecoder in chunks, and after
 * finish() the pages, counts and unknown bytes are read back from the decoder. Each kept page
 * gives one line of text and, when it has a picture, one PNG. An image that cannot be written is
 * noted on its page's line and the work goes on; the exit code tells of it at the end.
 */
#include "tools/EscPosDecodeCommand.h"

#include "common/Text.h"
#include "escpos/EscPosDecoder.h"
#include "report/BitImage.h"
#include "tools/Kestrelctl.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cstring>

namespace kestrel::tools {

using print::EscPosDecoder;

namespace {

// The millimetres in the report and the density stored in the PNG both come from this value, so
// the two agree.
constexpr int kDpi = 203;
constexpr int kUnknownsListed = 20;
constexpr int kTextShown = 60;

// 25.4 makes the product floating point before the division, so no fraction is lost: 576 dots give
// 576 * 25.4 / 203 = 72.07, shown as "72.1".
QString millimetres(int dots) {
    return QString::number(dots * 25.4 / kDpi, 'f', 1);
}

// A negative mode means the cut came without one, and it is then named by its kind as ESC i or ESC
// m. A negative feed means GS V had no feed value. A full cut with mode 65 and feed 10 reads "full
// cut (GS V 65 10)"; with feed -1 it reads "full cut (GS V 65)".
QString cutText(const EscPosDecoder::Cut& cut) {
    if (cut.kind == EscPosDecoder::CutKind::None)
        return QStringLiteral("no cut (the stream ends without one)");
    const QString kind = cut.kind == EscPosDecoder::CutKind::Full ? QStringLiteral("full cut")
                                                                  : QStringLiteral("partial cut");
    if (cut.mode < 0)
        return kind + (cut.kind == EscPosDecoder::CutKind::Full ? QStringLiteral(" (ESC i)")
                                                                : QStringLiteral(" (ESC m)"));
    QString command = QStringLiteral("GS V %1").arg(cut.mode);
    if (cut.feed >= 0)
        command += QStringLiteral(" %1").arg(cut.feed);
    return QStringLiteral("%1 (%2)").arg(kind, command);
}

// A pin of 0 or less stands for a pulse that named no valid pin; it is still reported, with its
// times.
QString pulseText(const EscPosDecoder::DrawerPulse& pulse) {
    const QString pin =
        pulse.pin > 0 ? QStringLiteral("pin %1").arg(pulse.pin) : QStringLiteral("no valid pin");
    return QStringLiteral("drawer pulse on %1, %2 ms on, %3 ms off%4")
        .arg(pin)
        .arg(pulse.onMs)
        .arg(pulse.offMs)
        .arg(pulse.realTime ? QStringLiteral(" (DLE DC4, real-time)") : QString());
}

// One bit a dot, as the printer drew it: a page may be 4096 x 32000 dots, which in grey would
// take half a gigabyte.
QImage monoImage(const report::BitImage& bits) {
    // A null result tells the caller that there is no file to write for the page.
    if (bits.isNull())
        return QImage();
    QImage image(bits.width(), bits.height(), QImage::Format_Mono);
    // QImage comes out null when its memory cannot be had, and then there are no lines to copy
    // into.
    if (image.isNull())
        return image;
    // In Format_Mono each bit is an index into this table: 0 is white paper, 1 a black dot.
    // Swapping the two would print the page in negative.
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // QImage pads its lines to a multiple of 4 bytes, so the two row lengths may differ: 100 dots
    // need 13 bytes, but the image line has 16. Copying the smaller length keeps memcpy inside
    // both rows.
    const int rowBytes = std::min<int>(bits.bytesPerRow(), static_cast<int>(image.bytesPerLine()));
    for (int y = 0; y < bits.height(); ++y)
        std::memcpy(image.scanLine(y), bits.row(y), static_cast<size_t>(rowBytes));
    return image;
}

} // namespace

int EscPosDecodeCommand(Kestrelctl& ctl, const QStringList& args) {
    QCommandLineParser parser;
    const QCommandLineOption outOption(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
    parser.addOption(outOption);
    // parse() takes the first entry for the program name and skips it, so a name has to stand
    // before the arguments.
    if (!parser.parse(QStringList{QStringLiteral("escpos-decode")} + args))
        return ctl.usageError(parser.errorText());
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return ctl.usageError(QStringLiteral("escpos-decode takes one stream file"));
    const QString outDir = parser.value(outOption);
    // value() is empty both when --out is absent and when its value is empty, so one test covers
    // both.
    if (outDir.isEmpty())
        return ctl.usageError(QStringLiteral("--out must name a folder for the page images"));
    if (!QFileInfo(outDir).isDir())
        return ctl.failure(QStringLiteral("no folder %1 (it is not made)").arg(outDir));

    QFile file(files.first());
    if (!file.open(QIODevice::ReadOnly))
        return ctl.failure(
            QStringLiteral("cannot read %1: %2").arg(files.first(), file.errorString()));
    EscPosDecoder decoder;
    // Left uninitialized because read() fills it, and only the n bytes just read are passed on.
    QByteArray buffer(65536, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        // Negative is a read error, 0 the end of the file. An error part way through gives up the
        // whole report, since nothing has been printed yet.
        if (n < 0)
            return ctl.failure(
                QStringLiteral("cannot read %1: %2").arg(files.first(), file.errorString()));
        if (n == 0)
            break;
        decoder.feed(buffer.constData(), static_cast<qsizetype>(n));
    }
    decoder.finish();

    QTextStream& out = ctl.out();
    // Pages the decoder met but did not keep count too, so the total may be higher than the number
    // of page lines below: 3 kept and 2 not kept give "5 pages".
    const qint64 pageCount = decoder.pages().size() + decoder.pagesNotKept();
    out << EscapeControls(files.first()) << ": " << decoder.bytesRead() << " bytes, " << pageCount
        << (pageCount == 1 ? " page\n" : " pages\n");
    bool written = true;
    for (qsizetype i = 0; i < decoder.pages().size(); ++i) {
        const EscPosDecoder::Page& page = decoder.pages()[i];
        QStringList parts;
        if (page.strips.isEmpty())
            parts << QStringLiteral("nothing drawn");
        else
            parts << QStringLiteral("%1 x %2 dots, %3 x %4 mm at %5 dpi")
                         .arg(page.width)
                         .arg(page.height)
                         .arg(millimetres(page.width), millimetres(page.height))
                         .arg(kDpi);
        if (page.feedDots > 0)
            parts << QStringLiteral("%1 dots fed").arg(page.feedDots);
        parts << cutText(page.cut);
        for (const EscPosDecoder::DrawerPulse& pulse : page.drawerPulses)
            parts << pulseText(pulse);
        if (page.textBytes > 0) {
            // Latin-1 gives one character per byte, whatever code page the stream meant, so the
            // limit counts bytes.
            const QString text = QString::fromLatin1(page.text.left(kTextShown));
            parts << QStringLiteral("%1 text bytes, not drawn: \"%2%3\"")
                         .arg(page.textBytes)
                         .arg(EscapeControls(text))
                         .arg(page.textBytes > kTextShown ? QStringLiteral("...") : QString());
        }
        if (page.clipped)
            parts << QStringLiteral("a picture beyond %1 x %2 dots is not drawn")
                         .arg(EscPosDecoder::kMaxWidthDots)
                         .arg(EscPosDecoder::kMaxPageDots);
        if (page.overDrawingAllowance)
            parts << QStringLiteral("a picture beyond the drawing allowance is not drawn");
        // Pages are numbered from 1, and the image takes the same number. A page without a picture
        // therefore leaves a gap: if page 2 has none, the files are page-1.png and page-3.png.
        QString line = QStringLiteral("page %1: ").arg(i + 1) + parts.join(QStringLiteral(", "));
        QImage image = monoImage(page.image());
        if (!image.isNull()) {
            // Image density is set in dots per metre: 203 / 0.0254 = 7992.1, rounded to 7992. With
            // it, a viewer can show the page at its printed size.
            const int dotsPerMetre = qRound(kDpi / 0.0254);
            image.setDotsPerMeterX(dotsPerMetre);
            image.setDotsPerMeterY(dotsPerMetre);
            const QString path = QDir(outDir).filePath(QStringLiteral("page-%1.png").arg(i + 1));
            if (image.save(path, "PNG")) {
                line += QStringLiteral(" -> ") + EscapeControls(path);
            } else {
                line += QStringLiteral(" (cannot write ") + EscapeControls(path) + u')';
                written = false;
            }
        }
        out << line << '\n';
    }
    if (decoder.pagesNotKept() > 0)
        out << "pages after the first " << EscPosDecoder::kMaxPages
            << " are not kept: " << decoder.pagesNotKept() << " more, no images written\n";
    if (decoder.picturesOverAllowance() > 0)
        out << decoder.picturesOverAllowance()
            << (decoder.picturesOverAllowance() == 1 ? " picture is" : " pictures are")
            << " not drawn: the drawing allowance is " << EscPosDecoder::kDrawingBaseDots / 1000000
            << " million dots and " << EscPosDecoder::kDrawingDotsPerByte
            << " per byte of the stream\n";

    QStringList met;
    for (const EscPosDecoder::CommandCount& command : decoder.commands())
        met << QStringLiteral("%1 x%2").arg(command.name).arg(command.count);
    out << "commands met: " << (met.isEmpty() ? QStringLiteral("none") : met.join(u", ")) << '\n';
    if (decoder.unknownCount() == 0) {
        out << "not known: none\n";
    } else {
        QStringList unknown;
        // mid() copes with a shorter list, so no length check is needed.
        for (const EscPosDecoder::Unknown& u : decoder.unknowns().mid(0, kUnknownsListed))
            unknown << QStringLiteral("at %1: %2")
                           .arg(u.offset)
                           .arg(QString::fromLatin1(u.bytes.toHex(' ')));
        QString more;
        // The remainder is taken from the full count, not from the list: 25 unknown sequences with
        // 20 listed give ", and 5 more".
        if (decoder.unknownCount() > unknown.size())
            more = QStringLiteral(", and %1 more").arg(decoder.unknownCount() - unknown.size());
        out << "not known: " << decoder.unknownCount()
            << (decoder.unknownCount() == 1 ? " sequence: " : " sequences: ") << unknown.join(u", ")
            << more << '\n';
    }
    // A stream that stops inside a command is only reported; the exit code does not change for it.
    if (decoder.isTruncated())
        out << "the stream ends inside " << decoder.truncatedCommand() << " (at "
            << decoder.truncatedOffset() << ")\n";
    // Tested last, so that one unwritable image does not cost the report on the other pages.
    if (!written)
        return ctl.failure(QStringLiteral("some page images could not be written"));
    return Kestrelctl::ExitOk;
}

} // namespace kestrel::tools
