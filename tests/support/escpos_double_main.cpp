// escpos-double: a receipt printer on a loopback port and on device paths, as its own process,
// for trying the agent by hand and for tests that need the printer outside their own process.

#include "common/Version.h"
#include "support/EscPosPrinterDouble.h"
#include "support/PrinterStatusModel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using kestrel::test::EscPosPrinterDouble;

namespace {

// The flush matters when stdout is a pipe, which is block-buffered: a test waiting for the
// "listening on" line would otherwise wait until the buffer filled.
void say(const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// As RemoteAction answers a wrong command line.
int usage(const QString& message) {
    // Status 2 stands for a wrong command line; failures met later, such as a port that cannot be
    // opened, return 1.
    std::fprintf(stderr, "escpos-double: %s\nTry 'escpos-double --help'.\n",
                 message.toLocal8Bit().constData());
    return 2;
}

// Text that already ends in a newline, as help text may, does not get a second one.
void print(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    if (!text.endsWith(u'\n'))
        std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The switch has no default, so a compiler can warn when a new channel is not handled; the empty
// string after it covers a value outside the enumerators.
QString channelName(EscPosPrinterDouble::Channel channel) {
    switch (channel) {
    case EscPosPrinterDouble::Channel::Tcp:
        return QStringLiteral("tcp");
    case EscPosPrinterDouble::Channel::Pty:
        return QStringLiteral("pty");
    case EscPosPrinterDouble::Channel::Fifo:
        return QStringLiteral("fifo");
    }
    return {};
}

} // namespace

int main(int argc, char* argv[]) {
    // Every thread leaves SIGTERM and SIGINT to main, which waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGUSR1);
    // A new thread inherits the mask of the one that creates it, so this must come before anything
    // that may start a thread. A stop signal that arrives during start-up stays pending and is
    // taken by sigwait() at the end, instead of killing the process halfway.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "escpos-double: a receipt printer for trying the agent without one. It takes\n"
        "ESC/POS jobs on a loopback TCP port (by default a free one) and on device\n"
        "paths, decodes each session and prints one line about it; SIGUSR1 takes\n"
        "the paper out or puts it back, SIGTERM or Ctrl+C ends it."));
    const QCommandLineOption tcp(QStringLiteral("tcp"),
                                 QStringLiteral("Listen on 127.0.0.1:PORT (0: a free port, said "
                                                "at the start)."),
                                 QStringLiteral("PORT"));
    const QCommandLineOption pty(QStringLiteral("pty"),
                                 QStringLiteral("Be a serial printer: a pty whose slave the "
                                                "symlink PATH names (PATH must not exist)."),
                                 QStringLiteral("PATH"));
    const QCommandLineOption fifo(QStringLiteral("fifo"),
                                  QStringLiteral("Be a device printer: a FIFO made at PATH (PATH "
                                                 "must not exist)."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption stall(QStringLiteral("stall"),
                                   QStringLiteral("Take the connection and read nothing."));
    const QCommandLineOption slow(QStringLiteral("slow"),
                                  QStringLiteral("Read at most BPS bytes per second."),
                                  QStringLiteral("BPS"));
    const QCommandLineOption dropAfter(QStringLiteral("drop-after"),
                                       QStringLiteral("Break each session off after N bytes."),
                                       QStringLiteral("N"));
    const QCommandLineOption refuse(QStringLiteral("refuse"),
                                    QStringLiteral("Refuse connections (a printer that is off)."));
    const QCommandLineOption neverAnswer(
        QStringLiteral("never-answer"),
        QStringLiteral("Leave connections unanswered (a printer gone from the network)."));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("Write every page as session-S-page-P.png in DIR "
                                                "(203 dpi)."),
                                 QStringLiteral("DIR"));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("Answer status requests as a printer with "
                                                   "paper (without it: a one-way printer)."));
    const QCommandLineOption paperOut(QStringLiteral("paper-out"),
                                      QStringLiteral("Answer status requests, starting without "
                                                     "paper."));
    const QCommandLineOption paperOutAfter(
        QStringLiteral("paper-out-after"),
        QStringLiteral("Answer status requests; the paper runs out N bytes into each job."),
        QStringLiteral("N"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOptions({tcp, pty, fifo, stall, slow, dropAfter, refuse, neverAnswer, out, status,
                       paperOut, paperOutAfter, help, version});
    // parse() reports a bad option and returns, where process() would print and exit by itself.
    // That keeps the message and the exit status with usage().
    if (!parser.parse(app.arguments()))
        return usage(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("Unexpected argument '%1'.")
                         .arg(parser.positionalArguments().constFirst()));
    // Help and version come before the value checks, so "--help --tcp abc" still prints the help
    // and returns 0.
    if (parser.isSet(help) || parser.isSet(version)) {
        print(parser.isSet(help) ? parser.helpText()
                                 : QStringLiteral("escpos-double %1")
                                       .arg(QString::fromLatin1(kestrel::ProgramVersion)));
        return 0;
    }

    // ok starts true and is overwritten when an option is given, so an absent option passes its
    // check. Each failed check returns at once, so a false ok cannot leak into the next one.
    // Without --tcp the port is 0, "--tcp 9100" gives 9100, and "--tcp abc" leaves ok false and
    // ends in usage().
    bool ok = true;
    const int port = parser.isSet(tcp) ? parser.value(tcp).toInt(&ok) : 0;
    if (!ok || port < 0 || port > 65535)
        return usage(QStringLiteral("--tcp needs a port from 0 to 65535"));
    // 0 stands for "not given" here, which is why an explicit "--slow 0" has to be refused.
    const int rate = parser.isSet(slow) ? parser.value(slow).toInt(&ok) : 0;
    if (!ok || rate < 0 || (parser.isSet(slow) && rate == 0))
        return usage(QStringLiteral("--slow needs bytes per second above 0"));
    // -1 stands for "not given", because 0 is a valid count: "--drop-after 0" is accepted. The
    // paper-out count below follows the same rule.
    const qint64 drop = parser.isSet(dropAfter) ? parser.value(dropAfter).toLongLong(&ok) : -1;
    if (!ok || (parser.isSet(dropAfter) && drop < 0))
        return usage(QStringLiteral("--drop-after needs a number of bytes"));
    const qint64 outAfter =
        parser.isSet(paperOutAfter) ? parser.value(paperOutAfter).toLongLong(&ok) : -1;
    if (!ok || (parser.isSet(paperOutAfter) && outAfter < 0))
        return usage(QStringLiteral("--paper-out-after needs a number of bytes"));
    // Both options end in the one setConnect() mode further down, where the second would be
    // silently ignored.
    if (parser.isSet(refuse) && parser.isSet(neverAnswer))
        return usage(QStringLiteral("--refuse and --never-answer exclude each other"));
    // The folder must exist already and is not created. Checking it now reports a wrong name at
    // the start rather than when the first session ends.
    const QString outDir = parser.value(out);
    if (parser.isSet(out) && !QFileInfo(outDir).isDir()) {
        std::fprintf(stderr, "escpos-double: no folder %s\n", outDir.toLocal8Bit().constData());
        return 1;
    }

    EscPosPrinterDouble printer;
    kestrel::test::PrinterStatusModel paper;
    // Any of the three paper options makes the printer answer. Without them no responder is set,
    // and the paper state has no effect on what a client sees.
    const bool answers =
        parser.isSet(status) || parser.isSet(paperOut) || parser.isSet(paperOutAfter);
    paper.paperEnd = parser.isSet(paperOut);
    paper.paperOutAfter = outAfter;
    if (answers)
        printer.setResponder(paper.responder());
    // outDir is captured by reference. It is declared before printer, so it outlives the printer
    // that holds this handler.
    printer.setSessionEndHandler([&outDir](const EscPosPrinterDouble::Session& session) {
        // Numbers are told from 1: index 0 is "session 1", and its first page goes to
        // session-1-page-1.png.
        const int number = session.index + 1;
        QString line =
            QStringLiteral("session %1 %2: %3 bytes, %4 pages, %5 cuts, %6 drawer pulses")
                .arg(number)
                .arg(channelName(session.channel))
                .arg(session.bytes.size())
                .arg(session.pages.size())
                .arg(session.cuts())
                .arg(session.drawerPulses().size());
        if (session.dropped)
            line += QStringLiteral(", dropped");
        if (session.truncated)
            line += QStringLiteral(", truncated");
        // The line goes out before the images are written, so a reader must not take it as a sign
        // that the PNG files are complete.
        say(line);
        if (outDir.isEmpty())
            return;
        for (qsizetype p = 0; p < session.pages.size(); ++p) {
            QImage image = session.pages[p].image().toImage();
            // A page without an image is passed over but keeps its number: if page 2 of 3 is null,
            // the files are page-1 and page-3.
            if (image.isNull())
                continue;
            // 203 dpi.
            image.setDotsPerMeterX(7992);
            // 203 dots per inch divided by 0.0254 metres per inch is 7992.1, cut to the whole
            // number that Qt takes.
            image.setDotsPerMeterY(7992);
            const QString file = QDir(outDir).filePath(
                QStringLiteral("session-%1-page-%2.png").arg(number).arg(p + 1));
            // A failed write is reported and the loop goes on, so one bad file does not cost the
            // remaining pages.
            if (!image.save(file, "PNG"))
                std::fprintf(stderr, "escpos-double: cannot write %s\n",
                             file.toLocal8Bit().constData());
        }
    });

    QString error;
    const bool anyDevice = parser.isSet(pty) || parser.isSet(fifo);
    // TCP is used when asked for, or when no device path is given. With no options it listens on a
    // free port, "--pty P" alone opens no port, and "--tcp 9100 --pty P" opens both.
    if ((parser.isSet(tcp) || !anyDevice) && !printer.listenTcp(quint16(port), &error)) {
        std::fprintf(stderr, "escpos-double: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (parser.isSet(pty) && !printer.openPty(parser.value(pty), &error)) {
        std::fprintf(stderr, "escpos-double: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (parser.isSet(fifo) && !printer.openFifo(parser.value(fifo), &error)) {
        std::fprintf(stderr, "escpos-double: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // The faults are set before start(), so that the first connection already meets them.
    printer.setStalled(parser.isSet(stall));
    printer.setReadRate(rate);
    printer.setDropAfter(drop);
    if (parser.isSet(refuse))
        printer.setConnect(EscPosPrinterDouble::Connect::Refuse);
    else if (parser.isSet(neverAnswer))
        printer.setConnect(EscPosPrinterDouble::Connect::NeverAnswer);
    if (!printer.start(&error)) {
        std::fprintf(stderr, "escpos-double: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // The port is read back from the printer because 0 on the command line means that the system
    // chose one. These lines follow a successful start(), so a script may connect once it has read
    // them.
    if (printer.port() != 0)
        say(QStringLiteral("listening on 127.0.0.1:%1").arg(printer.port()));
    if (!printer.ptyPath().isEmpty())
        say(QStringLiteral("device %1").arg(printer.ptyPath()));
    if (!printer.fifoPath().isEmpty())
        say(QStringLiteral("device %1").arg(printer.fifoPath()));

    int signal = 0;
    // The main thread blocks here instead of running a Qt event loop. Each SIGUSR1 flips the paper
    // and waits again: starting with paper, the first prints "paper out" and the second "paper
    // in". SIGTERM, SIGINT or an error from sigwait() ends the loop.
    while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1) {
        paper.paperEnd = !paper.paperEnd;
        say(paper.paperEnd ? QStringLiteral("paper out") : QStringLiteral("paper in"));
    }
    // paper is declared after printer and so is destroyed before it. Stopping here ends the
    // service while the model behind the responder still exists.
    printer.stop();
    return 0;
}
