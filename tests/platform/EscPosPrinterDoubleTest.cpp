// The receipt printer double seen from plain client sockets and device writers, and the
// escpos-double program run as its own process.

#include "support/EscPosPrinterDouble.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <random>

using kestrel::report::BitImage;
using kestrel::test::EscPosPrinterDouble;
using Connect = EscPosPrinterDouble::Connect;
using Decoder = EscPosPrinterDouble::Decoder;

namespace {

// The longest a wait may last, not a delay: the waits return as soon as their condition holds, so
// a generous bound costs time only on failure.
constexpr int kBoundMs = 10000;

QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out.append(static_cast<char>(b));
    return out;
}

// The same arguments give the same dots, since mt19937 is fixed by its seed; tests can therefore
// rebuild an image to compare with. About one dot in four is black.
BitImage pattern(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    BitImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setBlack(x, y, random() % 4 == 0);
    return image;
}

// One ticket as the agent sends it: init, bands of at most 4 KB, feed, partial cut.
QByteArray ticket(const BitImage& image, bool drawer = false) {
    QByteArray out = bytes({0x1B, 0x40});
    const int rowBytes = image.bytesPerRow();
    // Whole rows only: at 576 dots a row is 72 bytes, so a band holds 56 rows (4032 bytes), and
    // 300 rows go out as five full bands and one of 20. A row must have between 1 and 4096 bytes,
    // or there is no valid band height to advance by.
    const int rowsPerBand = 4096 / rowBytes;
    for (int top = 0; top < image.height(); top += rowsPerBand) {
        const int rows = std::min(rowsPerBand, image.height() - top);
        // GS v 0 takes the width in bytes and the height in dots, low byte first: 72 by 56 is sent
        // as 72, 0, 56, 0.
        out += bytes({0x1D, 0x76, 0x30, 0, rowBytes & 0xFF, rowBytes >> 8, rows & 0xFF, rows >> 8});
        // Relies on the image's rows lying one after another in memory, so that one append takes
        // the whole band.
        out.append(image.row(top), qsizetype(rows) * rowBytes);
    }
    out += bytes({0x1B, 0x4A, 32, 0x1D, 0x56, 66, 0});
    // The 0 after ESC p selects the drawer on connector pin 2, which is the pin the session test
    // expects to read back.
    if (drawer)
        out += bytes({0x1B, 0x70, 0, 25, 250});
    return out;
}

// A plain client socket to the double; -1 when the connect failed (errno says why) or did not
// complete within boundMs (errno ETIMEDOUT).
int connectTo(quint16 port, int boundMs) {
    // Non-blocking from the start, so that the poll below, and not the kernel's much longer
    // connect timeout, limits the wait.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        // close() may overwrite errno, and the callers tell a refusal from a timeout by it.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    // An interrupted or failed poll is reported as a timeout too.
    if (::poll(&p, 1, boundMs) != 1) {
        ::close(fd);
        errno = ETIMEDOUT;
        return -1;
    }
    // A socket also turns writable when its connect fails, so the real outcome has to be fetched
    // from SO_ERROR.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    // Blocking from here on, as a simple sender writes.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// send() may take part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into a
// false result, where SIGPIPE would end the test process.
bool sendAll(int fd, const QByteArray& data) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Counterpart of sendAll for device paths, where send() does not work. It has no guard against
// SIGPIPE: a caller that expects the reader to go away must ignore the signal itself.
bool writeAll(int fd, const QByteArray& data) {
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, data.size() - written);
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Writes without blocking until the peer stops taking bytes; how many it took.
qint64 fillUntilBlocked(int fd, qint64 limit) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const QByteArray chunk(1024, 'x');
    qint64 total = 0;
    // A result of limit or more means the peer never stopped taking bytes, which is why callers
    // check that it stays below.
    while (total < limit) {
        const ssize_t n = ::write(fd, chunk.constData(), chunk.size());
        if (n < 0 && errno == EAGAIN) {
            // The receiver may still be draining into its buffer: look once more.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0)
                break;
            continue;
        }
        if (n <= 0)
            break;
        total += n;
    }
    // The descriptor stays non-blocking for the caller.
    return total;
}

// A started double on a loopback TCP port. Port 0 lets the system pick a free one, so tests
// running side by side do not collide; they ask port() for the number.
struct Double {
    EscPosPrinterDouble printer;
    Double() {
        QString error;
        // EXPECT and not ASSERT, because ASSERT returns from its function and does not compile in
        // a constructor.
        EXPECT_TRUE(printer.listenTcp(0, &error)) << error.toStdString();
        EXPECT_TRUE(printer.start(&error)) << error.toStdString();
    }
};

TEST(EscPosPrinterDouble, DecodesEachConnectionAsASession) {
    Double d;
    const BitImage kitchen = pattern(576, 300, 1);
    const BitImage invoice = pattern(384, 90, 2);
    const int a = connectTo(d.printer.port(), kBoundMs);
    ASSERT_GE(a, 0) << strerror(errno);
    // Two tickets on one connection must give one session with two pages: the cut ends a page, the
    // close ends the session.
    ASSERT_TRUE(sendAll(a, ticket(kitchen) + ticket(kitchen)));
    ::close(a);
    const int b = connectTo(d.printer.port(), kBoundMs);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(sendAll(b, ticket(invoice, true)));
    ::close(b);

    // Closing the client socket does not mean the double has read everything; the results are
    // compared once both sessions have ended.
    ASSERT_TRUE(d.printer.waitForClosedSessions(2, kBoundMs));
    const QList<EscPosPrinterDouble::Session> sessions = d.printer.sessions();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].bytes, ticket(kitchen) + ticket(kitchen));
    ASSERT_EQ(sessions[0].pages.size(), 2);
    EXPECT_EQ(sessions[0].cuts(), 2);
    EXPECT_TRUE(sessions[0].pages[1].image() == kitchen);
    EXPECT_TRUE(sessions[0].drawerPulses().isEmpty());
    ASSERT_EQ(sessions[1].pages.size(), 1);
    EXPECT_TRUE(sessions[1].pages[0].image() == invoice);
    ASSERT_EQ(sessions[1].drawerPulses().size(), 1);
    EXPECT_EQ(sessions[1].drawerPulses()[0].pin, 2);
    EXPECT_FALSE(sessions[1].dropped || sessions[1].truncated);
    EXPECT_EQ(d.printer.totalBytes(), sessions[0].bytes.size() + sessions[1].bytes.size());
}

TEST(EscPosPrinterDouble, AnswersRequestsThroughItsResponder) {
    Double d;
    d.printer.setResponder([](int, const Decoder::Request& request) {
        // Online, no fault: what DLE EOT 1 answers on most printers.
        return request.command == QLatin1String("DLE EOT") ? QByteArray(1, 0x12) : QByteArray();
    });
    const int fd = connectTo(d.printer.port(), kBoundMs);
    ASSERT_GE(fd, 0);
    // Init, then GS r 1, then DLE EOT 1. The responder returns nothing for GS r, so the first byte
    // to come back must be the answer to the later DLE EOT, while both requests are still recorded
    // in order.
    ASSERT_TRUE(sendAll(fd, bytes({0x1B, 0x40, 0x1D, 0x72, 1, 0x10, 0x04, 1})));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, kBoundMs), 1);
    char answer = 0;
    EXPECT_EQ(::recv(fd, &answer, 1, 0), 1);
    EXPECT_EQ(answer, 0x12);
    ::close(fd);
    ASSERT_TRUE(d.printer.waitForClosedSessions(1, kBoundMs));
    const QList<Decoder::Request> requests = d.printer.sessions()[0].requests;
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].command, QStringLiteral("GS r"));
    EXPECT_EQ(requests[1].command, QStringLiteral("DLE EOT"));
}

TEST(EscPosPrinterDouble, RefusesAndNeverAnswersOnlyWhileToldTo) {
    Double d;
    d.printer.setConnect(Connect::Refuse);
    // The mode takes effect on the double's thread: wait for the first refusal.
    bool refused = false;
    // Until the mode has changed a connect may still succeed; it is closed and tried again after
    // 10 ms. An error other than a refusal fails the test.
    for (int i = 0; i < 200 && !refused; ++i) {
        const int fd = connectTo(d.printer.port(), kBoundMs);
        refused = fd < 0 && errno == ECONNREFUSED;
        if (fd >= 0)
            ::close(fd);
        else if (!refused)
            ADD_FAILURE() << strerror(errno);
        if (!refused)
            ::usleep(10000);
    }
    EXPECT_TRUE(refused);

    d.printer.setConnect(Connect::NeverAnswer);
    // Against a host that never answers, the client's own bound is what ends the connect.
    bool hung = false;
    for (int i = 0; i < 100 && !hung; ++i) {
        // Here the timeout is the expected result, so the bound is short: a success costs 1.5
        // seconds instead of ten. Other outcomes count as the mode not having changed yet.
        const int fd = connectTo(d.printer.port(), 1500);
        hung = fd < 0 && errno == ETIMEDOUT;
        if (fd >= 0)
            ::close(fd);
        if (!hung)
            ::usleep(10000);
    }
    EXPECT_TRUE(hung);

    d.printer.setConnect(Connect::Accept);
    int fd = -1;
    // Failed connects are expected until the double's thread is accepting again.
    for (int i = 0; i < 200 && fd < 0; ++i) {
        fd = connectTo(d.printer.port(), kBoundMs);
        if (fd < 0)
            ::usleep(10000);
    }
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, ticket(pattern(64, 8, 3))));
    ::close(fd);
    // Looks for the ticket in all sessions instead of at a fixed index, since connects made while
    // the modes were changing may have left sessions of their own.
    EXPECT_TRUE(d.printer.waitFor(
        [&] {
            for (const EscPosPrinterDouble::Session& s : d.printer.sessions())
                if (s.closed && s.cuts() == 1)
                    return true;
            return false;
        },
        kBoundMs));
}

TEST(EscPosPrinterDouble, StalledPrinterBlocksTheWriterUntilItReadsAgain) {
    Double d;
    // Set before the connect, so that not one byte of the session is read.
    d.printer.setStalled(true);
    const int fd = connectTo(d.printer.port(), kBoundMs);
    ASSERT_GE(fd, 0);
    // A small send buffer makes the writer block sooner; what it still gets rid of sits in the
    // kernel's buffers on both sides.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // 64 MiB, meant to be far more than the socket buffers hold: reaching it would show that
    // somebody was reading.
    const qint64 limit = 64 * 1024 * 1024;
    const qint64 taken = fillUntilBlocked(fd, limit);
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, limit);
    std::printf("[   INFO   ] a stalled printer took %lld bytes (sender's buffer 4 KB)\n",
                static_cast<long long>(taken));
    // A stalled printer still accepts the connection: the session exists although no byte of it
    // has been read.
    ASSERT_TRUE(d.printer.waitFor([&] { return d.printer.sessionCount() == 1; }, kBoundMs));
    EXPECT_EQ(d.printer.totalBytes(), 0);

    d.printer.setStalled(false);
    // The total must equal what the writer handed over, so nothing held in the buffers during the
    // stall is lost.
    EXPECT_TRUE(d.printer.waitFor([&] { return d.printer.totalBytes() == taken; }, kBoundMs));
    ::close(fd);
}

// A printer that hangs in the middle of a job: it reads the first N bytes of each session,
// then nothing, and keeps the connection open; told to read again, it takes the rest.
TEST(EscPosPrinterDouble, StallAfterNBytesKeepsTheSessionOpenAndUnread) {
    Double d;
    d.printer.setStallAfter(1000);
    const int fd = connectTo(d.printer.port(), kBoundMs);
    ASSERT_GE(fd, 0);
    const qint64 taken = fillUntilBlocked(fd, 64 * 1024 * 1024);
    // More than 1000 because the kernel goes on buffering after the double has stopped reading.
    EXPECT_GT(taken, 1000);
    ASSERT_TRUE(d.printer.waitFor([&] { return d.printer.totalBytes() == 1000; }, kBoundMs));
    ::usleep(200000);
    // Checked again after 200 ms: a double that merely paused at 1000 bytes would have read on by
    // now.
    EXPECT_EQ(d.printer.totalBytes(), 1000);
    EXPECT_FALSE(d.printer.sessions()[0].closed);

    // -1 lifts the limit, also for the session that is already open.
    d.printer.setStallAfter(-1);
    EXPECT_TRUE(d.printer.waitFor([&] { return d.printer.totalBytes() == taken; }, kBoundMs));
    ::close(fd);
}

TEST(EscPosPrinterDouble, DropAfterNBytesResetsTheWriter) {
    Double d;
    d.printer.setDropAfter(1000);
    const int fd = connectTo(d.printer.port(), kBoundMs);
    ASSERT_GE(fd, 0);
    const QByteArray chunk(4096, '\0');
    int error = 0;
    // Sends succeed until the reset reaches this side, so the loop goes on until one fails. The
    // cap is 16384 chunks of 4096 bytes, 64 MiB. poll also wakes on an error, which leaves the
    // send to report it.
    for (int i = 0; i < 16384 && error == 0; ++i) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kBoundMs) != 1)
            break;
        if (::send(fd, chunk.constData(), chunk.size(), MSG_NOSIGNAL) < 0)
            error = errno;
    }
    EXPECT_TRUE(error == ECONNRESET || error == EPIPE) << strerror(error);
    ::close(fd);
    ASSERT_TRUE(d.printer.waitForClosedSessions(1, kBoundMs));
    const EscPosPrinterDouble::Session session = d.printer.sessions()[0];
    EXPECT_TRUE(session.dropped);
    // Exactly 1000, although the first chunk alone has 4096 bytes: the limit cuts inside a chunk.
    EXPECT_EQ(session.bytes.size(), 1000);
}

TEST(EscPosPrinterDouble, SlowPrinterTakesTheStreamInPieces) {
    Double d;
    d.printer.setReadRate(4000);
    const int fd = connectTo(d.printer.port(), kBoundMs);
    ASSERT_GE(fd, 0);
    // 3217 bytes: 2 for init, 8 for one band header, 200 rows of 16, and 7 for feed and cut. The
    // first wait below has to catch a total from 1 to 3216.
    const QByteArray stream = ticket(pattern(128, 200, 4));
    ASSERT_TRUE(sendAll(fd, stream));
    ::close(fd);
    // Seen part-way at least once, then whole.
    EXPECT_TRUE(d.printer.waitFor(
        [&] {
            const qint64 n = d.printer.totalBytes();
            return n > 0 && n < stream.size();
        },
        kBoundMs));
    ASSERT_TRUE(d.printer.waitForClosedSessions(1, kBoundMs));
    EXPECT_EQ(d.printer.sessions()[0].bytes, stream);
    EXPECT_EQ(d.printer.sessions()[0].cuts(), 1);
}

// Every byte value, the ones a terminal would take for line ends and flow control included.
QByteArray everyByte() {
    // 256 dots are 32 bytes a row, so eight rows hold 256 bytes, and y * 32 + x runs from 0 to 255
    // with no value twice.
    BitImage image(256, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            image.row(y)[x] = static_cast<char>(y * 32 + x);
    return ticket(image);
}

TEST(EscPosPrinterDouble, DevicePathsTakeEachOpenAsASession) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EscPosPrinterDouble printer;
    QString error;
    const QString ptyPath = dir.filePath(QStringLiteral("lp0"));
    const QString fifoPath = dir.filePath(QStringLiteral("fifo0"));
    ASSERT_TRUE(printer.openPty(ptyPath, &error)) << error.toStdString();
    ASSERT_TRUE(printer.openFifo(fifoPath, &error)) << error.toStdString();
    ASSERT_TRUE(printer.start(&error)) << error.toStdString();

    const QByteArray stream = everyByte();
    int opens = 0;
    // Each path comes twice in a row, to show that opening it again after a close begins a new
    // session.
    for (const QString& path : {ptyPath, ptyPath, fifoPath, fifoPath}) {
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY);
        ASSERT_GE(fd, 0) << path.toStdString() << ": " << strerror(errno);
        ASSERT_TRUE(writeAll(fd, stream));
        ::close(fd);
        // One open at a time: a pty cannot tell two writers apart.
        ASSERT_TRUE(printer.waitForClosedSessions(++opens, kBoundMs));
    }
    ASSERT_TRUE(printer.waitForClosedSessions(4, kBoundMs));
    const QList<EscPosPrinterDouble::Session> sessions = printer.sessions();
    ASSERT_EQ(sessions.size(), 4);
    for (const EscPosPrinterDouble::Session& session : sessions) {
        SCOPED_TRACE(session.index);
        // Equality also proves that the pty passes bytes raw: line-end translation or flow control
        // would alter or swallow some of them.
        EXPECT_EQ(session.bytes, stream);
        EXPECT_EQ(session.cuts(), 1);
        EXPECT_TRUE(session.unknowns.isEmpty());
    }
    // Sessions are listed in the order of the opens, so 0 and 1 are the pty's, 2 and 3 the FIFO's.
    EXPECT_EQ(sessions[0].channel, EscPosPrinterDouble::Channel::Pty);
    EXPECT_EQ(sessions[3].channel, EscPosPrinterDouble::Channel::Fifo);

    printer.stop();
    EXPECT_FALSE(QFileInfo::exists(ptyPath));
    EXPECT_FALSE(QFileInfo::exists(fifoPath));
}

TEST(EscPosPrinterDouble, DevicePathsStallDropAndRefuse) {
    QTemporaryDir dir;
    EscPosPrinterDouble printer;
    const QString ptyPath = dir.filePath(QStringLiteral("lp0"));
    const QString fifoPath = dir.filePath(QStringLiteral("fifo0"));
    ASSERT_TRUE(printer.openPty(ptyPath));
    ASSERT_TRUE(printer.openFifo(fifoPath));
    // Stalled before the start, so that the double reads nothing from either path at first.
    printer.setStalled(true);
    ASSERT_TRUE(printer.start());

    // Stalled: a non-blocking writer soon finds the device full.
    for (const QString& path : {ptyPath, fifoPath}) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY);
        ASSERT_GE(fd, 0) << strerror(errno);
        const qint64 taken = fillUntilBlocked(fd, 64 * 1024 * 1024);
        EXPECT_GT(taken, 0);
        EXPECT_LT(taken, 64 * 1024 * 1024);
        std::printf("[   INFO   ] a stalled %s took %lld bytes\n", path == ptyPath ? "pty" : "fifo",
                    static_cast<long long>(taken));
        ::close(fd);
    }
    printer.setStalled(false);
    // Sessions are counted over the whole life of the double: these two must be closed before the
    // drop round, whose sessions are then numbers 2 and 3.
    ASSERT_TRUE(printer.waitForClosedSessions(2, kBoundMs));

    // Dropped after N bytes: the writer's next writes fail (EIO on a pty, EPIPE on a FIFO).
    printer.setDropAfter(500);
    // Writing to a FIFO whose reader has gone raises SIGPIPE, which would kill the test process;
    // ignored, it leaves EPIPE to check. The earlier handler is put back after the loop.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    for (const QString& path : {ptyPath, fifoPath}) {
        SCOPED_TRACE(path.toStdString());
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << strerror(errno);
        const QByteArray chunk(256, 'x');
        int error = 0;
        for (int i = 0; i < 2000 && error == 0; ++i) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            // EAGAIN only says that the buffer is full for now, so the loop tries again; any other
            // error is taken as the drop.
            if (::write(fd, chunk.constData(), chunk.size()) < 0 && errno != EAGAIN)
                error = errno;
        }
        EXPECT_TRUE(error == EIO || error == EPIPE) << strerror(error);
        ::close(fd);
    }
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(printer.waitForClosedSessions(4, kBoundMs));
    for (int i = 2; i < 4; ++i) {
        EXPECT_TRUE(printer.sessions()[i].dropped);
        // The limit falls inside the second 256-byte chunk: 256 bytes of the first and 244 of the
        // second are kept.
        EXPECT_EQ(printer.sessions()[i].bytes.size(), 500);
    }
    printer.setDropAfter(-1);

    // Never answering: the FIFO has no reader, so a writer cannot open it (a blocking open
    // would hang).
    printer.setConnect(Connect::NeverAnswer);
    EXPECT_TRUE(printer.waitFor(
        [&] {
            // With O_NONBLOCK, opening a FIFO for writing fails with ENXIO while nobody has it
            // open for reading. The probe repeats until the double's thread has let go of its end.
            const int fd = ::open(QFile::encodeName(fifoPath).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            return fd < 0 && errno == ENXIO;
        },
        kBoundMs));

    // Refused: the paths are gone; back to accepting, they are there again and work.
    printer.setConnect(Connect::Refuse);
    // The wait watches the FIFO alone and the pty is checked straight after, so the double has to
    // have removed the pty's path by the time the FIFO's is gone.
    ASSERT_TRUE(printer.waitFor([&] { return !QFileInfo::exists(fifoPath); }, kBoundMs));
    EXPECT_FALSE(QFileInfo::exists(ptyPath));
    printer.setConnect(Connect::Accept);
    ASSERT_TRUE(printer.waitFor(
        [&] { return QFileInfo(ptyPath).exists() && QFileInfo(fifoPath).exists(); }, kBoundMs));
    const int fd = ::open(QFile::encodeName(ptyPath).constData(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_TRUE(writeAll(fd, everyByte()));
    ::close(fd);
    ASSERT_TRUE(printer.waitForClosedSessions(5, kBoundMs));
    EXPECT_EQ(printer.sessions()[4].bytes, everyByte());
}

TEST(EscPosPrinterDouble, RunsAsItsOwnProgram) {
    QTemporaryDir dir;
    QProcess program;
    // Port 0 again, so the number has to be read from the banner the program prints.
    program.start(QStringLiteral(KESTREL_BINARY_DIR "/tests/escpos-double"),
                  {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--fifo"),
                   dir.filePath(QStringLiteral("lp")), QStringLiteral("--out"), dir.path()});
    ASSERT_TRUE(program.waitForStarted(kBoundMs));
    QString banner;
    // Output may arrive in pieces, so they are joined until the device line shows up; a silent or
    // ended program leaves the loop through the failed wait.
    while (!banner.contains(QStringLiteral("device")) && program.waitForReadyRead(kBoundMs))
        banner += QString::fromUtf8(program.readAllStandardOutput());
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")).match(banner);
    ASSERT_TRUE(port.hasMatch()) << banner.toStdString();
    EXPECT_TRUE(banner.contains(QStringLiteral("device ") + dir.filePath(QStringLiteral("lp"))));

    const BitImage image = pattern(576, 120, 5);
    const int fd = connectTo(static_cast<quint16>(port.captured(1).toInt()), kBoundMs);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, ticket(image, true)));
    ::close(fd);
    QString lines;
    // The summary of a session ends with a newline, so the loop collects output until one has
    // come.
    while (!lines.contains(u'\n') && program.waitForReadyRead(kBoundMs))
        lines += QString::fromUtf8(program.readAllStandardOutput());
    // Sends SIGTERM. The exit code of 0 and the missing FIFO further down show that the program
    // handles it and cleans up instead of being killed.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(kBoundMs));
    EXPECT_EQ(program.exitCode(), 0);
    // The size is 8678 bytes: 2 for init, 120 rows of 72, three band headers of 8 (56, 56 and 8
    // rows), 7 for feed and cut, and 5 for the drawer.
    EXPECT_EQ(lines.trimmed(),
              QStringLiteral("session 1 tcp: %1 bytes, 1 pages, 1 cuts, 1 drawer pulses")
                  .arg(ticket(image, true).size()));
    // Session and page numbers in the file name both count from 1.
    const QImage page(dir.filePath(QStringLiteral("session-1-page-1.png")));
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(BitImage::fromImage(page) == image);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("lp"))));
}

} // namespace
