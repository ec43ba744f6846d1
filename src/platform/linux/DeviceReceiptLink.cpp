/*
 * Sends a ticket straight to a device file through a non-blocking descriptor, waiting with poll so
 * that a stuck printer ends in an error. The order is open, any number of write and read calls,
 * then finish, which closes the descriptor. A failed write leaves it open until close, the next
 * open or the destructor. The flags set by open steer the rest: terminal_ decides whether the
 * output queue can be watched, readable_ whether status may be read.
 */
#include "platform/linux/DeviceReceiptLink.h"

#include "platform/linux/PollWait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace kestrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

bool DeviceReceiptLink::open(QString* error) {
    close();
    const QByteArray path = printer_.devicePath.toLocal8Bit();
    // No O_CREAT: a mistyped path must not become a file that swallows every ticket. Both ways
    // where the device allows it, for the printer's status; a FIFO only for writing, as a
    // FIFO opened both ways would never lack a reader.
    struct stat before {};
    // If stat fails, the path is treated as no FIFO and the open below reports the reason.
    const bool fifo = ::stat(path.constData(), &before) == 0 && S_ISFIFO(before.st_mode);
    readable_ = false;
    fd_ = -1;
    if (!fifo) {
        fd_ = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        // Records that the two-way open worked. If it did not, the write-only attempt follows, and
        // errno then describes that second attempt.
        readable_ = fd_ >= 0;
    }
    if (fd_ < 0)
        fd_ = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        // Saved at once, since building the message could change errno. ENXIO is what a
        // write-only, non-blocking open gives for a FIFO without a reader, or for a device node
        // with no device.
        const int code = errno;
        *error =
            code == ENXIO
                ? QStringLiteral("the device %1 has no printer behind it").arg(printer_.devicePath)
                : QStringLiteral("cannot open the device %1: %2")
                      .arg(printer_.devicePath, ErrnoText(code));
        return false;
    }
    struct stat info {};
    // Checks the opened descriptor, not the path, so the answer concerns the very file that would
    // be written.
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
        // Writing to a plain file would pass for printing.
        *error = QStringLiteral("%1 is a plain file, not a printer device (use a png: or pdf: "
                                "printer for files)")
                     .arg(printer_.devicePath);
        close();
        return false;
    }
    terminal_ = ::isatty(fd_) == 1;
    if (terminal_) {
        termios mode{};
        if (::tcgetattr(fd_, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(fd_, TCSANOW, &mode);
        }
    }
    return true;
}

bool DeviceReceiptLink::write(const QByteArray& bytes, QString* error) {
    if (fd_ < 0) {
        *error = QStringLiteral("the device %1 is not open").arg(printer_.devicePath);
        return false;
    }
    // The limit applies to each wait, not to the whole ticket: a slow printer may take much longer
    // in total as long as it keeps accepting data.
    const auto timeout = std::chrono::seconds(printer_.timeoutSecs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            // The device may take only part. Of 1000 bytes it may accept 600; the next round then
            // offers the remaining 400 from offset 600.
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full device buffer is no error and goes on to the wait below; any other error ends the
        // ticket.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = QStringLiteral("writing to %1 failed after %2 of %3 bytes: %4")
                         .arg(printer_.devicePath)
                         .arg(done)
                         .arg(bytes.size())
                         .arg(ErrnoText(errno));
            return false;
        }
        const int events = PollUntil(fd_, POLLOUT, Clock::now() + timeout);
        if (events == 0) {
            *error = QStringLiteral("the printer at %1 took no data for %2 s (%3 of %4 bytes "
                                    "sent)")
                         .arg(printer_.devicePath)
                         .arg(printer_.timeoutSecs)
                         .arg(done)
                         .arg(bytes.size());
            return false;
        }
        // An error or hang-up counts even if POLLOUT is set as well, because further writes would
        // go to a printer that is gone.
        if (events < 0 || (events & (POLLERR | POLLHUP)) != 0) {
            *error = QStringLiteral("the printer at %1 went away after %2 of %3 bytes")
                         .arg(printer_.devicePath)
                         .arg(done)
                         .arg(bytes.size());
            return false;
        }
    }
    return true;
}

bool DeviceReceiptLink::finish(QString* error) {
    if (fd_ < 0) {
        *error = QStringLiteral("the device %1 is not open").arg(printer_.devicePath);
        return false;
    }
    // Accepted bytes may still sit in a serial port's output queue, so success waits for it to
    // drain. For other devices the accepted writes are all there is to go by.
    if (terminal_) {
        // tcdrain would wait without a bound; the output queue is watched instead. A queue
        // that cannot be read is taken as sent, as the device took every write.
        const OutputDrain drain =
            DrainOutputQueue(fd_, TIOCOUTQ, std::chrono::seconds(printer_.timeoutSecs));
        if (drain.end == OutputDrain::End::Stalled) {
            *error = QStringLiteral("the printer at %1 took no data for %2 s (%3 bytes not "
                                    "taken)")
                         .arg(printer_.devicePath)
                         .arg(printer_.timeoutSecs)
                         .arg(drain.queued);
            close();
            return false;
        }
    }
    close();
    return true;
}

bool DeviceReceiptLink::canRead() const {
    // Both tests are needed: close resets the descriptor but leaves readable_ as it was.
    return fd_ >= 0 && readable_;
}

// Collects whatever the printer has sent. It always returns true and never sets error; silence, a
// closed channel and a one-way device all give the bytes read so far, possibly none.
bool DeviceReceiptLink::read(QByteArray* bytes, int waitMs, QString* error) {
    bytes->clear();
    if (!canRead())
        return true;
    int events = PollUntil(fd_, POLLIN, Clock::now() + std::chrono::milliseconds(waitMs));
    while (events > 0 && (events & POLLIN) != 0) {
        char buffer[512];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            bytes->append(buffer, n);
        } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            // Leaving on 0 matters: at end of file poll keeps reporting the descriptor as ready,
            // and the loop would spin.
            break;
        } else if (errno != EINTR) {
            // A one-way printer (or its driver) cannot be read: it has no return channel,
            // which is no reason to fail its tickets.
            readable_ = false;
            break;
        }
        // Only the first wait uses waitMs; this one has already expired and just asks whether more
        // is there. A 700-byte reply can thus arrive as 512 and then 188 bytes.
        events = PollUntil(fd_, POLLIN, Clock::now());
    }
    return true;
}

qint64 DeviceReceiptLink::unsentBytes() const {
    int queued = 0;
    // -1 means the amount cannot be told, unlike 0, which means an empty queue.
    if (fd_ < 0 || !terminal_ || ::ioctl(fd_, TIOCOUTQ, &queued) != 0)
        return -1;
    return queued;
}

void DeviceReceiptLink::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes repeated calls harmless; otherwise a second close could hit a descriptor number
        // reused elsewhere in the process.
        fd_ = -1;
    }
}

} // namespace kestrel::platform
