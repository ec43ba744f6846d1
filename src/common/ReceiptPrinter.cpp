/*
 * Turns the text of a printer entry into a ReceiptPrinter and back into an address. parse cuts the
 * text at the first '?', lets the prefix pick the transport, then reads the options onto the same
 * local object, which reaches the caller only when both halves have passed. The helpers may leave
 * that object half filled when they refuse a text, so they are handed the local one and not the
 * caller's. address and dotsFor work later, from the fields alone.
 */
#include "common/ReceiptPrinter.h"

#include <QStringList>

namespace kestrel {

namespace {

// Digits only: no sign, no blank, no base prefix, nothing a number reader would forgive.
bool wholeNumber(const QString& text, int low, int high, int* value) {
    // Nine digits at most keeps toInt from overflowing: 999999999 still fits in an int, while a
    // ten-digit text is refused even when leading zeros make its value small.
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const QChar c : text) {
        // Compares with the ASCII digits, since QChar::isDigit would also take Persian and Arabic
        // ones.
        if (c < u'0' || c > u'9')
            return false;
    }
    const int n = text.toInt();
    if (n < low || n > high)
        return false;
    *value = n;
    return true;
}

bool parseOptions(const QString& query, ReceiptPrinter* p, QString* error) {
    if (query.isEmpty())
        return true;
    // split keeps empty parts, so a trailing or doubled '&' yields an empty key and is refused as
    // an unknown option. A key given twice is no error: the later one wins.
    for (const QString& pair : query.split(u'&')) {
        const qsizetype equals = pair.indexOf(u'=');
        // Keys are matched in any case but values are not: CUT=full is read, cut=Full is refused.
        // A key without '=' gets an empty value, which no option accepts.
        const QString key = (equals < 0 ? pair : pair.left(equals)).trimmed().toLower();
        const QString value = equals < 0 ? QString() : pair.mid(equals + 1).trimmed();
        // What the option takes, said when the value is not it.
        QString allowed;
        bool ok = true;
        // Zero is outside the range, so the width is left to the report's paper by leaving dots
        // out. 576 passes; 580 leaves a remainder of 4 and is refused.
        if (key == QStringLiteral("dots")) {
            // 8-dot steps: the raster goes out in whole bytes.
            ok = wholeNumber(value, 64, 4096, &p->dots) && p->dots % 8 == 0;
            allowed = QStringLiteral("a multiple of 8 from 64 to 4096");
        } else if (key == QStringLiteral("dpi")) {
            ok = wholeNumber(value, 100, 600, &p->dpi);
            allowed = QStringLiteral("dots per inch from 100 to 600");
        } else if (key == QStringLiteral("cut")) {
            if (value == QStringLiteral("partial"))
                p->cut = ReceiptPrinter::Cut::Partial;
            else if (value == QStringLiteral("full"))
                p->cut = ReceiptPrinter::Cut::Full;
            else if (value == QStringLiteral("none"))
                p->cut = ReceiptPrinter::Cut::None;
            else
                ok = false;
            allowed = QStringLiteral("partial, full or none");
        } else if (key == QStringLiteral("feed")) {
            ok = wholeNumber(value, 0, 50, &p->feedMm);
            allowed = QStringLiteral("millimetres from 0 to 50");
        } else if (key == QStringLiteral("drawer")) {
            // The text is compared first because the range 2 to 5 alone would let 3 and 4 through.
            ok = (value == QStringLiteral("2") || value == QStringLiteral("5")) &&
                 wholeNumber(value, 2, 5, &p->drawerPin);
            allowed = QStringLiteral("the connector pin, 2 or 5");
        } else if (key == QStringLiteral("status")) {
            ok = value == QStringLiteral("auto") || value == QStringLiteral("none");
            p->statusChecks = value == QStringLiteral("auto");
            allowed = QStringLiteral("auto or none");
        } else if (key == QStringLiteral("timeout")) {
            ok = wholeNumber(value, 1, 120, &p->timeoutSecs);
            allowed = QStringLiteral("seconds from 1 to 120");
        } else {
            *error = QStringLiteral("unknown option '%1' (known: dots, dpi, cut, feed, drawer, "
                                    "timeout, status)")
                         .arg(key);
            return false;
        }
        if (!ok) {
            *error = QStringLiteral("%1 must be %2, not '%3'").arg(key, allowed, value);
            return false;
        }
    }
    return true;
}

bool parseTcp(const QString& rest, ReceiptPrinter* p, QString* error) {
    QString host;
    QString portText;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0) {
            *error = QStringLiteral("an IPv6 address needs its closing ']'");
            return false;
        }
        // The host is the close - 1 characters between the brackets; its own colons cannot be
        // taken for the one before the port.
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':')) {
                *error = QStringLiteral("unexpected '%1' after the address").arg(after);
                return false;
            }
            portText = after.mid(1);
        }
        if (!host.contains(u':')) {
            *error = QStringLiteral("'%1' in brackets is not an IPv6 address").arg(host);
            return false;
        }
    } else {
        // The last colon splits off the port. An IPv6 address without brackets loses only its last
        // group this way, so a colon is left in the host and the reason asks for brackets.
        const qsizetype colon = rest.lastIndexOf(u':');
        host = colon < 0 ? rest : rest.left(colon);
        if (colon >= 0)
            portText = rest.mid(colon + 1);
        if (host.contains(u':')) {
            *error = QStringLiteral("put an IPv6 address in brackets: tcp://[%1]").arg(rest);
            return false;
        }
    }
    if (host.isEmpty()) {
        *error = QStringLiteral("no host after tcp://");
        return false;
    }
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u':' || c == u'_')) {
            *error = QStringLiteral("'%1' is not a host name or address").arg(host);
            return false;
        }
    }
    // Null, not merely empty, marks an address with no port part, which keeps the default 9100.
    if (!portText.isNull() && !wholeNumber(portText, 1, 65535, &p->port)) {
        *error = QStringLiteral("bad port '%1' (1 to 65535)").arg(portText);
        return false;
    }
    p->transport = ReceiptPrinter::Transport::Tcp;
    p->host = host;
    return true;
}

} // namespace

bool ReceiptPrinter::parse(const QString& text, ReceiptPrinter* printer, QString* error) {
    ReceiptPrinter p;
    QString reason;
    const QString spec = text.trimmed();
    const qsizetype question = spec.indexOf(u'?');
    const QString where = question < 0 ? spec : spec.left(question);
    const QString query = question < 0 ? QString() : spec.mid(question + 1);

    bool ok = false;
    if (where.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive)) {
        ok = parseTcp(where.mid(6), &p, &reason);
    } else if (where.startsWith(QStringLiteral("cups:"), Qt::CaseInsensitive)) {
        p.transport = Transport::Cups;
        p.cupsQueue = where.mid(5).trimmed();
        // CUPS queue names: printable, no blanks, slashes or '#'.
        ok = !p.cupsQueue.isEmpty();
        for (const QChar c : p.cupsQueue) {
            if (c.unicode() <= 0x20 || c == u'/' || c == u'#' || c == u'\\' || c == u'\'' ||
                c == u'"')
                ok = false;
        }
        if (!ok)
            reason = QStringLiteral("'%1' is not a CUPS queue name").arg(p.cupsQueue);
    } else if (where.startsWith(u'/')) {
        p.transport = Transport::Device;
        p.devicePath = where;
        // Only a whole '..' part is refused: /dev/../x and /dev/.. fail, while /dev/..x is an
        // ordinary name.
        ok = !where.contains(QStringLiteral("/../")) && !where.endsWith(QStringLiteral("/.."));
        if (!ok)
            reason = QStringLiteral("a device path may not climb with '..'");
    } else {
        reason = QStringLiteral("unknown address '%1' (expected tcp://HOST[:PORT], a device "
                                "path such as /dev/usb/lp0, or cups:QUEUE)")
                     .arg(where);
    }
    // Options are read only after a good address, so the reason names the address when both are
    // wrong.
    if (ok)
        ok = parseOptions(query, &p, &reason);
    if (!ok) {
        if (error)
            *error = reason;
        return false;
    }
    *printer = p;
    if (error)
        error->clear();
    return true;
}

// The port is written even when the text had none, and an IPv6 host gets its brackets again, so
// that parse can read the result. Options are left out.
QString ReceiptPrinter::address() const {
    switch (transport) {
    case Transport::Tcp:
        return QStringLiteral("tcp://%1:%2")
            .arg(host.contains(u':') ? QLatin1Char('[') + host + QLatin1Char(']') : host)
            .arg(port);
    case Transport::Device:
        return devicePath;
    case Transport::Cups:
        return QStringLiteral("cups:") + cupsQueue;
    }
    return QString();
}

// A width given by dots=N overrides the paper. Otherwise 70 mm is the dividing line: 80 gives 576
// and 58 gives 384, both multiples of 8 like the widths parseOptions accepts.
int ReceiptPrinter::dotsFor(double paperWidthMm) const {
    if (dots > 0)
        return dots;
    // 80 mm rolls print 72 mm, 58 mm rolls 48 mm, at 8 dots per mm.
    return paperWidthMm >= 70 ? 576 : 384;
}

} // namespace kestrel
