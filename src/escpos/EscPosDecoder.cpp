/*
 * Turns an ESC/POS byte stream into pages of picture strips, text, cuts and drawer pulses, with a
 * state machine that can pause and resume at any byte. feed() routes input by state_: idleByte()
 * takes text and control codes, classify() re-examines the growing head_ until a command is
 * complete, and payloadBytes() takes command data in bulk. Commands move the print position x_, y_
 * and fill page_, which cut() or finish() passes to keepPage(). While idleByte() and classify()
 * run, offset_ still names the current byte, and recorded offsets rely on that. finish() comes
 * last: feed() ignores data after it.
 */
#include "escpos/EscPosDecoder.h"

#include <algorithm>
#include <cstring>

namespace kestrel::print {

namespace {

constexpr uchar kDle = 0x10;
constexpr uchar kEsc = 0x1B;
constexpr uchar kFs = 0x1C;
constexpr uchar kGs = 0x1D;

bool isPrefix(uchar byte) {
    return byte == kEsc || byte == kGs || byte == kFs || byte == kDle;
}

QString prefixName(uchar byte) {
    switch (byte) {
    case kEsc:
        return QStringLiteral("ESC");
    case kGs:
        return QStringLiteral("GS");
    case kFs:
        return QStringLiteral("FS");
    default:
        // DLE needs no case of its own: the one caller passes head_[0], and idleByte() starts a
        // head with nothing but a prefix byte.
        return QStringLiteral("DLE");
    }
}

// A command letter as references write it: "ESC @", "ESC SP", "ESC FF", "DLE EOT".
QString letterName(uchar byte) {
    switch (byte) {
    case 0x04:
        return QStringLiteral("EOT");
    case 0x05:
        return QStringLiteral("ENQ");
    case 0x0C:
        return QStringLiteral("FF");
    case 0x14:
        return QStringLiteral("DC4");
    case 0x20:
        return QStringLiteral("SP");
    default:
        break;
    }
    if (byte > 0x20 && byte < 0x7F)
        return QString(QLatin1Char(static_cast<char>(byte)));
    // Control codes without a name above, 0x7F and high bytes become lower-case hex, so 0x07 gives
    // "0x07" and 0xB0 gives "0xb0".
    return QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

// Wherever a long run of feeds would take the paper, the numbers stay far from overflow.
constexpr qint64 kMaxFeed = 10 * qint64(EscPosDecoder::kMaxPageDots);

} // namespace

EscPosDecoder::EscPosDecoder() = default;

EscPosDecoder EscPosDecoder::decode(const QByteArray& stream) {
    EscPosDecoder decoder;
    decoder.feed(stream);
    decoder.finish();
    return decoder;
}

// commandIndex_ maps a name to its position in commands_, so the lookup needs no scan of the list.
// The name must be spelled as met() received it, for example "GS v 0" rather than "GS v".
qint64 EscPosDecoder::commandCount(const QString& name) const {
    const auto it = commandIndex_.constFind(name);
    return it == commandIndex_.constEnd() ? 0 : commands_[*it].count;
}

// A chunk may end anywhere, even between a prefix and its letter, because everything unfinished
// lives in members. Each pass consumes at least one byte: in the Payload state payloadLeft_ is
// above zero, as startPayload() leaves that state at once for an empty payload.
void EscPosDecoder::feed(const char* data, qsizetype size) {
    if (finished_ || !data)
        return;
    while (size > 0) {
        if (state_ == State::Payload) {
            const qsizetype used =
                payloadBytes(data, static_cast<qsizetype>(std::min<qint64>(size, payloadLeft_)));
            data += used;
            size -= used;
            continue;
        }
        const char byte = *data;
        if (state_ == State::Idle) {
            idleByte(byte);
        } else {
            // The verdict is not looked at here: the classifiers leave the outcome in state_,
            // which stays Header while more bytes are needed.
            head_.append(byte);
            classify();
        }
        // Command bytes are scanned as well as payload, since a DLE EOT can begin among another
        // command's parameters. This comes before offset_ moves, because the scan needs the offset
        // of this very byte.
        scanRealTime(data, 1, offset_);
        ++offset_;
        ++data;
        --size;
    }
}

// Closes a command left open, then the page. An unfinished raster or column picture is drawn from
// the data that came, while unfinished stored graphics are never printed. A second call does
// nothing.
void EscPosDecoder::finish() {
    if (finished_)
        return;
    if (state_ == State::Header) {
        truncated_ = true;
        truncatedOffset_ = headOffset_;
        const uchar first = static_cast<uchar>(head_[0]);
        truncatedCommand_ = prefixName(first);
        if (head_.size() > 1)
            truncatedCommand_ += u' ' + letterName(static_cast<uchar>(head_[1]));
    } else if (state_ == State::Payload) {
        truncated_ = true;
        truncatedOffset_ = headOffset_;
        truncatedCommand_ = payloadCommand_;
        if (payloadKind_ == PayloadKind::Raster)
            finishStrip(false);
        else if (payloadKind_ == PayloadKind::Columns)
            drawColumns();
    }
    state_ = State::Idle;
    // A blank page is dropped here, so a stream that ends right after a cut does not gain an empty
    // last page.
    if (!page_.isBlank()) {
        page_.endOffset = offset_;
        keepPage();
    }
    page_ = Page{};
    page_.startOffset = offset_;
    finished_ = true;
}

// Handles a byte that belongs to no command. A prefix opens a new head_, the control codes named
// below are counted, and other bytes under 0x20 go to unknown() as strays. What is left, including
// 0x7F and the high bytes, is text.
void EscPosDecoder::idleByte(char byte) {
    const uchar b = static_cast<uchar>(byte);
    if (isPrefix(b)) {
        state_ = State::Header;
        head_ = QByteArray(1, byte);
        headOffset_ = offset_;
        // Remembered so that scanRealTime() does not report a DLE EOT a second time after
        // classifyDle() has already reported it.
        if (b == kDle)
            commandDleOffset_ = offset_;
        return;
    }
    switch (b) {
    case 0x0A:
        met(QStringLiteral("LF"));
        text('\n');
        // The line spacing is added even when the line holds a picture: with the default spacing,
        // an LF after an ESC * picture moves y_ by 34 dots, not by the picture's height.
        lineEnd(lineSpacing_);
        return;
    case 0x0D:
        met(QStringLiteral("CR"));
        return;
    case 0x09:
        met(QStringLiteral("HT"));
        text('\t');
        return;
    case 0x0C:
        met(QStringLiteral("FF"));
        return;
    case 0x18:
        met(QStringLiteral("CAN"));
        return;
    default:
        break;
    }
    if (b < 0x20) {
        unknown(offset_, QByteArray(1, byte), true);
        return;
    }
    text(byte);
}

// Runs again from the start for each byte added to head_. A classifier must therefore return More
// before it counts or changes anything, or the same command would take effect several times.
EscPosDecoder::Verdict EscPosDecoder::classify() {
    if (head_.size() < 2)
        return Verdict::More;
    switch (static_cast<uchar>(head_[0])) {
    case kEsc:
        return classifyEsc();
    case kGs:
        return classifyGs();
    case kFs:
        return classifyFs();
    default:
        return classifyDle();
    }
}

// Ends a command that has no data and whose effect, if it has one, is already applied. Commands
// with data go through startPayload() instead, which sets the state itself.
EscPosDecoder::Verdict EscPosDecoder::done(const QString& name) {
    met(name);
    state_ = State::Idle;
    return Verdict::Done;
}

// Rejects what head_ holds. For the bytes 1D 56 1B 40, the value 1B is no valid cut mode, so 1D 56
// is recorded as unknown and 1B opens a new command that 40 completes as "ESC @".
EscPosDecoder::Verdict EscPosDecoder::bad() {
    // A prefix where a command letter was due begins the next command: a lost byte costs one
    // command, not the rest of the stream.
    const char last = head_.back();
    const bool again = head_.size() > 1 && isPrefix(static_cast<uchar>(last));
    // This must come before idleByte(), which overwrites both head_ and headOffset_ when it starts
    // the next command.
    unknown(headOffset_, again ? head_.chopped(1) : head_);
    state_ = State::Idle;
    if (again)
        idleByte(last);
    return Verdict::Bad;
}

// Each case checks the size of head_ before reading a parameter, because u() indexes it directly.
// Commands that have no effect on the kept page still have their parameters consumed, or those
// bytes would be taken for text.
EscPosDecoder::Verdict EscPosDecoder::classifyEsc() {
    const auto u = [this](int i) { return static_cast<uchar>(head_[i]); };
    const uchar c = u(1);
    const QString name = QStringLiteral("ESC ") + letterName(c);
    switch (c) {
    case '@':
        resetPrinter();
        return done(name);
    case '2':
        lineSpacing_ = kDefaultLineSpacing;
        return done(name);
    case '<':
    case 'L':
    case 'S':
    case 0x0C:
        return done(name);
    case 'i':
        met(name);
        cut(CutKind::Full, -1, -1);
        state_ = State::Idle;
        return Verdict::Done;
    case 'm':
        met(name);
        cut(CutKind::Partial, -1, -1);
        state_ = State::Idle;
        return Verdict::Done;
    case ' ':
    case '!':
    case '%':
    case '-':
    case '3':
    case '=':
    case '?':
    case 'E':
    case 'G':
    case 'J':
    case 'M':
    case 'R':
    case 'T':
    case 'U':
    case 'V':
    case 'a':
    case 'd':
    case 'e':
    case 'r':
    case 't':
    case '{': {
        if (head_.size() < 3)
            return Verdict::More;
        const int n = u(2);
        met(name);
        state_ = State::Idle;
        // J gives the feed in dots and d in lines: with the spacing at 34, "ESC d" with 5 feeds
        // 170 dots. A spacing set by 3 applies to later feeds and does not move the paper itself.
        if (c == 'J')
            lineEnd(n);
        else if (c == 'd')
            lineEnd(qint64(n) * lineSpacing_);
        else if (c == '3')
            lineSpacing_ = n;
        return Verdict::Done;
    }
    case '$':
    case '\\':
        return head_.size() < 4 ? Verdict::More : done(name);
    case 'c': {
        if (head_.size() < 3)
            return Verdict::More;
        // The selector is checked as soon as it arrives, so that an unknown one is rejected
        // without swallowing the byte after it. A valid one becomes part of the counted name, as
        // in "ESC c 5".
        const uchar which = u(2);
        if (which != '0' && which != '1' && which != '3' && which != '4' && which != '5')
            return bad();
        return head_.size() < 4 ? Verdict::More : done(name + u' ' + letterName(which));
    }
    case 'p': {
        if (head_.size() < 5)
            return Verdict::More;
        const int m = u(2);
        DrawerPulse pulse;
        pulse.pin = (m == 0 || m == 48) ? 2 : (m == 1 || m == 49) ? 5 : 0;
        pulse.onMs = u(3) * 2;
        pulse.offMs = u(4) * 2;
        pulse.offset = headOffset_;
        met(name);
        state_ = State::Idle;
        addPulse(pulse);
        return Verdict::Done;
    }
    case 'W':
        return head_.size() < 10 ? Verdict::More : done(name);
    case '*': {
        if (head_.size() < 3)
            return Verdict::More;
        const int m = u(2);
        if (m != 0 && m != 1 && m != 32 && m != 33)
            return bad();
        if (head_.size() < 5)
            return Verdict::More;
        const qint64 columns = u(3) + 256 * u(4);
        met(name);
        columnMode_ = m;
        columns_.clear();
        // Modes 32 and 33 send three bytes per column, the others one: 100 columns take 300 or 100
        // bytes. columnMode_ and the emptied columns_ must be ready first, since zero columns end
        // the payload inside this call.
        startPayload(PayloadKind::Columns, name, m >= 32 ? 3 * columns : columns);
        return Verdict::Done;
    }
    case 'D':
        // Up to 32 tab positions and a NUL.
        met(name);
        // The data ends at the NUL or after 33 bytes, whichever comes first, so a missing NUL
        // cannot swallow the rest of the stream.
        startPayload(PayloadKind::NulTerminated, name, 33);
        return Verdict::Done;
    case '(':
        return skipLengthPrefixed(QStringLiteral("ESC ("), "AY");
    default:
        return bad();
    }
}

// Follows the same pattern as classifyEsc(): wait for enough bytes, count the command, then apply
// it or start its payload. Cuts, raster pictures, graphics and requests to the listener are
// handled here; other known commands are consumed and counted.
EscPosDecoder::Verdict EscPosDecoder::classifyGs() {
    const auto u = [this](int i) { return static_cast<uchar>(head_[i]); };
    const uchar c = u(1);
    const QString name = QStringLiteral("GS ") + letterName(c);
    switch (c) {
    case 'v': {
        if (head_.size() < 3)
            return Verdict::More;
        if (u(2) != '0')
            return bad();
        if (head_.size() < 4)
            return Verdict::More;
        const int m = u(3);
        if (!(m <= 3 || (m >= 48 && m <= 51)))
            return bad();
        if (head_.size() < 8)
            return Verdict::More;
        const int rowBytes = u(4) + 256 * u(5);
        const int rows = u(6) + 256 * u(7);
        const QString command = QStringLiteral("GS v 0");
        met(command);
        // The low bits of m choose double width and double height, and 48 to 51 carry the same low
        // bits as 0 to 3: m 50 gives scales 1 and 2. The strip must be set up before the payload
        // starts, as an empty picture is finished at once. The byte count is 64-bit because 65535
        // x 65535 does not fit in an int.
        startStrip(command, rowBytes * 8, rows, (m & 1) ? 2 : 1, (m & 2) ? 2 : 1);
        startPayload(PayloadKind::Raster, command, qint64(rowBytes) * rows);
        return Verdict::Done;
    }
    case 'V': {
        if (head_.size() < 3)
            return Verdict::More;
        const int m = u(2);
        if (m == 0 || m == 48 || m == 1 || m == 49) {
            met(name);
            state_ = State::Idle;
            cut((m == 0 || m == 48) ? CutKind::Full : CutKind::Partial, m, -1);
            return Verdict::Done;
        }
        if (m == 65 || m == 97 || m == 103 || m == 66 || m == 98 || m == 104) {
            if (head_.size() < 4)
                return Verdict::More;
            met(name);
            state_ = State::Idle;
            // The odd modes 65, 97 and 103 cut fully and the even ones 66, 98 and 104 partially.
            // The feed parameter is recorded with the cut but not added to y_ or feedDots.
            cut((m & 1) ? CutKind::Full : CutKind::Partial, m, u(3));
            return Verdict::Done;
        }
        return bad();
    }
    case '!':
    case '/':
    case 'B':
    case 'E':
    case 'H':
    case 'I':
    case 'Z':
    case 'a':
    case 'b':
    case 'f':
    case 'h':
    case 'r':
    case 'w': {
        if (head_.size() < 3)
            return Verdict::More;
        met(name);
        state_ = State::Idle;
        if (c == 'I' || c == 'a' || c == 'r')
            request(name, u(2), head_, headOffset_, false);
        return Verdict::Done;
    }
    case '$':
    case 'L':
    case 'P':
    case 'W':
    case '\\':
        return head_.size() < 4 ? Verdict::More : done(name);
    case ':':
        return done(name);
    case '^':
        return head_.size() < 5 ? Verdict::More : done(name);
    case '*': {
        // A downloaded bit image: x x 8 columns of y x 8 dots.
        if (head_.size() < 4)
            return Verdict::More;
        met(name);
        // For x 2 and y 3 this skips 2 x 3 x 8 = 48 bytes. The image is not kept.
        startPayload(PayloadKind::Skip, name, qint64(u(2)) * u(3) * 8);
        return Verdict::Done;
    }
    case 'k': {
        if (head_.size() < 3)
            return Verdict::More;
        const int m = u(2);
        // Two forms exist: m up to 6 has data ended by a NUL, with 256 bytes as the bound when
        // none comes, while m from 65 to 79 has a length byte in front. Bars are not drawn in
        // either form.
        if (m <= 6) {
            met(name);
            startPayload(PayloadKind::NulTerminated, name, 256);
            return Verdict::Done;
        }
        if (m >= 65 && m <= 79) {
            if (head_.size() < 4)
                return Verdict::More;
            met(name);
            startPayload(PayloadKind::Skip, name, u(3));
            return Verdict::Done;
        }
        return bad();
    }
    case '(':
        // With only two bytes in head_ the letter is still missing; skipLengthPrefixed() then
        // returns More, and the choice is made again on the next byte.
        if (head_.size() >= 3 && u(2) == 'L')
            return classifyGraphics(QStringLiteral("GS ( L"), 2);
        return skipLengthPrefixed(QStringLiteral("GS ("), "ACDEHKMNPQkz");
    case '8':
        if (head_.size() < 3)
            return Verdict::More;
        if (u(2) != 'L')
            return bad();
        return classifyGraphics(QStringLiteral("GS 8 L"), 4);
    default:
        return bad();
    }
}

// FS commands do not change the page. They are recognized so that they are counted and their
// parameters do not end up in the page's text.
EscPosDecoder::Verdict EscPosDecoder::classifyFs() {
    const uchar c = static_cast<uchar>(head_[1]);
    const QString name = QStringLiteral("FS ") + letterName(c);
    switch (c) {
    case '.':
    case '&':
        return done(name);
    case '!':
    case '-':
    case 'C':
    case 'W':
        return head_.size() < 3 ? Verdict::More : done(name);
    case 'p':
    case 'S':
        return head_.size() < 4 ? Verdict::More : done(name);
    case '(':
        return skipLengthPrefixed(QStringLiteral("FS ("), "ACELe");
    default:
        return bad();
    }
}

// Handles real-time commands that begin between other commands, which are reported with insideData
// false. Those found within other bytes come from scanRealTime().
EscPosDecoder::Verdict EscPosDecoder::classifyDle() {
    const auto u = [this](int i) { return static_cast<uchar>(head_[i]); };
    const uchar c = u(1);
    const QString name = QStringLiteral("DLE ") + letterName(c);
    switch (c) {
    case 0x04: {
        if (head_.size() < 3)
            return Verdict::More;
        const int n = u(2);
        if ((n == 7 || n == 8) && head_.size() < 4)
            return Verdict::More;
        met(name);
        state_ = State::Idle;
        request(name, n, head_, headOffset_, false);
        return Verdict::Done;
    }
    case 0x05:
        if (head_.size() < 3)
            return Verdict::More;
        met(name);
        state_ = State::Idle;
        request(name, u(2), head_, headOffset_, false);
        return Verdict::Done;
    case 0x14: {
        if (head_.size() < 3)
            return Verdict::More;
        const int fn = u(2);
        int length = 0;
        // These lengths count the whole command, with DLE, DC4 and fn included.
        if (fn == 1 || fn == 2)
            length = 5;
        else if (fn == 7)
            length = 4;
        else if (fn == 8)
            length = 10;
        else
            return bad();
        if (head_.size() < length)
            return Verdict::More;
        met(name);
        state_ = State::Idle;
        if (fn == 1) {
            DrawerPulse pulse;
            // For fn 1 the pin selector is 0 or 1, with no ASCII digit forms as in ESC p. One time
            // byte sets both durations: 2 gives 200 ms on and 200 ms off.
            pulse.pin = u(3) == 0 ? 2 : u(3) == 1 ? 5 : 0;
            pulse.onMs = pulse.offMs = u(4) * 100;
            pulse.realTime = true;
            pulse.offset = headOffset_;
            addPulse(pulse);
        }
        request(name, fn, head_, headOffset_, false);
        return Verdict::Done;
    }
    default:
        return bad();
    }
}

// Reads the five bytes of prefix, parenthesis, letter and low-first length, then skips the data.
// Letter 0 is tested apart because strchr would match it with the end of knownLetters.
EscPosDecoder::Verdict EscPosDecoder::skipLengthPrefixed(const QString& family,
                                                         const char* knownLetters) {
    if (head_.size() < 5)
        return Verdict::More;
    const uchar letter = static_cast<uchar>(head_[2]);
    const qint64 length = static_cast<uchar>(head_[3]) + 256 * static_cast<uchar>(head_[4]);
    const QString name = family + u' ' + letterName(letter);
    // The family's length prefix says where the command ends even for a letter not known.
    if (letter != 0 && std::strchr(knownLetters, static_cast<char>(letter)))
        met(name);
    else
        unknown(headOffset_, head_);
    startPayload(PayloadKind::Skip, name, length);
    return Verdict::Done;
}

// Handles both graphics forms, whose difference is a length field of two or four bytes. The length
// counts from m, so whatever is read into head_ from there on must be subtracted before the rest
// goes to startPayload().
EscPosDecoder::Verdict EscPosDecoder::classifyGraphics(const QString& name, int lengthBytes) {
    const auto u = [this](int i) { return static_cast<uchar>(head_[i]); };
    const int params = 3 + lengthBytes; // m, the first byte the length counts
    if (head_.size() < params)
        return Verdict::More;
    qint64 length = 0;
    // The length is sent low byte first, so the loop starts at the high end: 0A 01 gives 1 x 256 +
    // 10 = 266.
    for (int i = lengthBytes - 1; i >= 0; --i)
        length = length * 256 + u(3 + i);
    if (length < 2) {
        met(name);
        startPayload(PayloadKind::Skip, name, length);
        return Verdict::Done;
    }
    if (head_.size() < params + 2)
        return Verdict::More;
    const int fn = u(params + 1);
    if (fn == 112 && length >= 10) {
        // m fn a bx by c xL xH yL yH, then rows of (x + 7) / 8 bytes.
        if (head_.size() < params + 10)
            return Verdict::More;
        const int bx = std::clamp<int>(u(params + 3), 1, 2);
        const int by = std::clamp<int>(u(params + 4), 1, 2);
        const int widthDots = u(params + 6) + 256 * u(params + 7);
        const int rows = u(params + 8) + 256 * u(params + 9);
        met(name);
        // The width is rounded up to whole bytes, so 100 dots become 104, in 13 bytes per row.
        startStrip(name, (widthDots + 7) / 8 * 8, rows, bx, by);
        startPayload(PayloadKind::StoreGraphics, name, length - 10);
        return Verdict::Done;
    }
    met(name);
    if (fn == 2 || fn == 50)
        printGraphics();
    startPayload(PayloadKind::Skip, name, length - 2);
    return Verdict::Done;
}

// Switches to reading data. With nothing to read it calls endPayload() directly, so callers must
// have finished their own setup, and state_ is Idle again on return.
void EscPosDecoder::startPayload(PayloadKind kind, const QString& command, qint64 bytes) {
    payloadKind_ = kind;
    payloadCommand_ = command;
    payloadLeft_ = std::max<qint64>(bytes, 0);
    state_ = State::Payload;
    if (payloadLeft_ == 0)
        endPayload();
}

// Takes up to size bytes of the current payload and returns how many it used. The caller passes at
// least one byte and no more than payloadLeft_. Fewer are used when a NUL ends the data early; the
// remainder is then read as new input.
qsizetype EscPosDecoder::payloadBytes(const char* data, qsizetype size) {
    qsizetype used = size;
    switch (payloadKind_) {
    case PayloadKind::Skip:
        break;
    case PayloadKind::Raster:
    case PayloadKind::StoreGraphics:
        if (stripDrawn_) {
            // The graphics length can promise more bytes than the picture's rows need. The surplus
            // is consumed but not stored.
            const qint64 wanted = qint64(stripRowBytes_) * stripRowsAnnounced_ - strip_.bits.size();
            if (wanted > 0)
                strip_.bits.append(data, static_cast<qsizetype>(std::min<qint64>(size, wanted)));
        }
        break;
    case PayloadKind::Columns:
        columns_.append(data, size);
        break;
    case PayloadKind::NulTerminated:
        if (const void* nul = std::memchr(data, 0, static_cast<size_t>(size)))
            used = static_cast<const char*>(nul) - data + 1;
        break;
    }
    scanRealTime(data, used, offset_);
    // offset_ moves before endPayload() so that drawingAllowed() credits the picture with its own
    // bytes.
    offset_ += used;
    payloadLeft_ -= used;
    if (payloadKind_ == PayloadKind::NulTerminated && data[used - 1] == 0)
        payloadLeft_ = 0;
    if (payloadLeft_ == 0)
        endPayload();
    return used;
}

void EscPosDecoder::endPayload() {
    state_ = State::Idle;
    switch (payloadKind_) {
    case PayloadKind::Raster:
        finishStrip(true);
        break;
    case PayloadKind::StoreGraphics:
        if (stripDrawn_) {
            // Stored graphics keep whole rows only: 250 bytes at 100 per row give 2 rows, and the
            // other 50 bytes are cut off. A picture without a whole row, or too wide to draw,
            // leaves nothing stored, not even the earlier picture.
            const int rows = static_cast<int>(strip_.bits.size() / std::max(stripRowBytes_, 1));
            strip_.rows = rows;
            strip_.bits.truncate(qsizetype(rows) * stripRowBytes_);
            graphics_ = strip_;
            graphicsStored_ = rows > 0;
        } else {
            graphicsStored_ = false;
        }
        strip_ = Strip{};
        break;
    case PayloadKind::Columns:
        drawColumns();
        break;
    case PayloadKind::Skip:
    case PayloadKind::NulTerminated:
        break;
    }
}

// Prepares strip_ for the data to come. The width must be a multiple of 8. Width is tested after
// scaling: 2400 dots at double width would be 4800, beyond the 4096 allowed, so the data is read
// without being kept and the page is marked clipped.
void EscPosDecoder::startStrip(const QString& command, int widthDots, int rows, int scaleX,
                               int scaleY) {
    strip_ = Strip{};
    strip_.command = command;
    strip_.widthDots = widthDots;
    strip_.scaleX = scaleX;
    strip_.scaleY = scaleY;
    stripRowBytes_ = widthDots / 8;
    stripRowsAnnounced_ = rows;
    stripDrawn_ = widthDots > 0 && rows > 0 && qint64(widthDots) * scaleX <= kMaxWidthDots;
    if (widthDots > 0 && rows > 0 && !stripDrawn_)
        page_.clipped = true;
}

// Places the received rows and advances the paper. A complete picture feeds its announced height
// even if it was not drawn; an incomplete one feeds the rows that came.
void EscPosDecoder::finishStrip(bool complete) {
    if (stripDrawn_ && !strip_.bits.isEmpty()) {
        // Rounds up, unlike stored graphics: 250 bytes at 100 per row make 3 rows, the last filled
        // with 50 zero bytes.
        const int rows =
            static_cast<int>((strip_.bits.size() + stripRowBytes_ - 1) / stripRowBytes_);
        // A row cut short by the end of the stream is drawn as far as it came.
        strip_.bits.append(QByteArray(qsizetype(rows) * stripRowBytes_ - strip_.bits.size(), 0));
        strip_.rows = rows;
        strip_.x = 0;
        strip_.y = static_cast<int>(std::min<qint64>(y_, kMaxPageDots));
        placeStrip(strip_);
    }
    // Must be read before strip_ is reset. placeStrip() worked on a copy, so rows is still the
    // full received count even when the page's end cut the picture short.
    const qint64 fed = complete ? qint64(stripRowsAnnounced_) * strip_.scaleY
                                : qint64(strip_.rows) * strip_.scaleY;
    strip_ = Strip{};
    x_ = 0;
    y_ = std::min(y_ + fed, kMaxFeed);
    page_.feedDots = static_cast<int>(std::max<qint64>(0, y_ - page_.height));
}

// Prints the stored picture at the current line and then discards it, so a second print without
// new graphics does nothing.
void EscPosDecoder::printGraphics() {
    if (!graphicsStored_)
        return;
    Strip strip = graphics_;
    strip.x = 0;
    strip.y = static_cast<int>(std::min<qint64>(y_, kMaxPageDots));
    placeStrip(strip);
    x_ = 0;
    y_ = std::min(y_ + qint64(strip.rows) * strip.scaleY, kMaxFeed);
    page_.feedDots = static_cast<int>(std::max<qint64>(0, y_ - page_.height));
    graphicsStored_ = false;
    graphics_ = Strip{};
}

void EscPosDecoder::drawColumns() {
    // Columns left to right, each 8 or 24 dots top to bottom, the top dot in the high bit;
    // the 8-dot modes are a third of the vertical density, m 0 and 32 half the horizontal.
    const int perColumn = columnMode_ >= 32 ? 3 : 1;
    // A last column with missing bytes is left out by this division.
    const int columns = static_cast<int>(columns_.size() / perColumn);
    const int scaleX = (columnMode_ == 0 || columnMode_ == 32) ? 2 : 1;
    const int scaleY = columnMode_ < 32 ? 3 : 1;
    if (columns > 0) {
        if (x_ + qint64(columns) * scaleX > kMaxWidthDots) {
            page_.clipped = true;
        } else {
            Strip strip;
            strip.command = QStringLiteral("ESC *");
            strip.widthDots = (columns + 7) / 8 * 8;
            strip.rows = 8 * perColumn;
            strip.scaleX = scaleX;
            strip.scaleY = scaleY;
            strip.x = x_;
            strip.y = static_cast<int>(std::min<qint64>(y_, kMaxPageDots));
            const int rowBytes = strip.widthDots / 8;
            strip.bits = QByteArray(qsizetype(rowBytes) * strip.rows, 0);
            for (int column = 0; column < columns; ++column) {
                for (int part = 0; part < perColumn; ++part) {
                    const uchar byte = static_cast<uchar>(columns_[column * perColumn + part]);
                    for (int bit = 0; bit < 8; ++bit) {
                        if (byte & (0x80 >> bit)) {
                            // Turns column bytes into row bits. In a 24-dot mode, column 10, part
                            // 1, bit 3 lands in row 8 + 3 = 11, byte 10 / 8 = 1, under mask 0x80
                            // >> 2.
                            char& out = strip.bits[(part * 8 + bit) * rowBytes + column / 8];
                            out = static_cast<char>(out | (0x80 >> (column % 8)));
                        }
                    }
                }
            }
            placeStrip(strip);
            // Advances by the real columns, not the padded width, so the next picture joins
            // without a gap. y_ stays put until a line feed.
            x_ += columns * scaleX;
        }
    }
    columns_.clear();
}

// Adds a strip to the page, cut to the rows that fit. At y 31990 with scaleY 3, only (32000 -
// 31990) / 3 = 3 rows stay. The page's width and height grow only for strips that are accepted, so
// a refused one shows up as fed paper.
void EscPosDecoder::placeStrip(Strip strip) {
    if (strip.rows <= 0 || strip.widthDots <= 0)
        return;
    const qint64 bottom = qint64(strip.y) + qint64(strip.rows) * strip.scaleY;
    if (bottom > kMaxPageDots) {
        // Only the rows that fit on the longest page drawn.
        const int keep = (kMaxPageDots - strip.y) / strip.scaleY;
        page_.clipped = true;
        if (keep <= 0)
            return;
        strip.rows = keep;
        strip.bits.truncate(qsizetype(keep) * (strip.widthDots / 8));
    }
    if (drawingAllowed(strip)) {
        page_.width = std::max(page_.width, strip.x + strip.widthDots * strip.scaleX);
        page_.height = std::max(page_.height, strip.y + strip.rows * strip.scaleY);
        page_.strips.append(std::move(strip));
    }
    page_.feedDots = static_cast<int>(std::max<qint64>(0, y_ - page_.height));
}

bool EscPosDecoder::drawingAllowed(const Strip& strip) {
    // A page past those kept is counted, not drawn.
    if (pages_.size() >= kMaxPages)
        return false;
    // Drawing the strip costs its dots, and the page it grows is drawn whole once more when
    // composed: a tiny picture far below the last one costs the whole page between them.
    const qint64 width = qint64(strip.widthDots) * strip.scaleX;
    const qint64 height = qint64(strip.rows) * strip.scaleY;
    const qint64 grownWidth = std::max<qint64>(page_.width, strip.x + width);
    const qint64 grownHeight = std::max<qint64>(page_.height, strip.y + height);
    // Example: on a 576 x 100 page, an 8 x 8 picture at y 30000 costs 64 dots plus 576 x 30008 -
    // 576 x 100, together 17227072. A refused picture is not charged, so a cheaper one later can
    // still pass.
    const qint64 cost =
        width * height + grownWidth * grownHeight - qint64(page_.width) * page_.height;
    if (drawn_ + cost > kDrawingBaseDots + kDrawingDotsPerByte * offset_) {
        page_.overDrawingAllowance = true;
        ++picturesOverAllowance_;
        return false;
    }
    drawn_ += cost;
    return true;
}

void EscPosDecoder::keepPage() {
    if (pages_.size() < kMaxPages)
        pages_.append(page_);
    else
        ++pagesNotKept_;
}

// The last kept page is the one just cut only while pagesNotKept_ is 0. After that, the pulse
// stays with page_.
void EscPosDecoder::addPulse(DrawerPulse pulse) {
    // A pulse sent right after a cut opens the drawer for the receipt just cut.
    if (page_.isBlank() && !pages_.isEmpty() && pagesNotKept_ == 0)
        pages_.last().drawerPulses.append(pulse);
    else
        page_.drawerPulses.append(pulse);
}

// Ends the print line and feeds the paper. The cap on y_ lets feedDots fit in an int however many
// feeds arrive.
void EscPosDecoder::lineEnd(qint64 dots) {
    x_ = 0;
    y_ = std::min(y_ + std::max<qint64>(dots, 0), kMaxFeed);
    page_.feedDots = static_cast<int>(std::max<qint64>(0, y_ - page_.height));
}

// Closes the page without asking whether it is blank, so two cuts in a row give two pages. Line
// spacing and stored graphics carry over to the next page.
void EscPosDecoder::cut(CutKind kind, int mode, int feed) {
    page_.cut.kind = kind;
    page_.cut.mode = mode;
    page_.cut.feed = feed;
    page_.cut.offset = headOffset_;
    page_.feedDots = static_cast<int>(std::max<qint64>(0, y_ - page_.height));
    // offset_ still names the command's last byte here, so the next page starts one byte further
    // on.
    page_.endOffset = offset_ + 1;
    keepPage();
    page_ = Page{};
    page_.startOffset = offset_ + 1;
    y_ = 0;
    x_ = 0;
}

void EscPosDecoder::text(char byte) {
    ++page_.textBytes;
    if (page_.text.size() < kTextKept)
        page_.text.append(byte);
}

// The paper does not move on a reset, so y_ and the page so far are left alone.
void EscPosDecoder::resetPrinter() {
    lineSpacing_ = kDefaultLineSpacing;
    x_ = 0;
    graphicsStored_ = false;
    graphics_ = Strip{};
}

void EscPosDecoder::met(const QString& name) {
    const auto it = commandIndex_.constFind(name);
    if (it != commandIndex_.constEnd()) {
        ++commands_[*it].count;
        return;
    }
    // The size is taken before the append, which makes it the index of the new entry. Entries are
    // never removed or reordered, so stored indexes stay valid.
    commandIndex_.insert(name, static_cast<int>(commands_.size()));
    commands_.append(CommandCount{name, 1});
}

void EscPosDecoder::unknown(qint64 offset, const QByteArray& bytes, bool stray) {
    if (bytes.isEmpty())
        return;
    // Stray bytes join the sequence not known just before them: its parameters, most likely.
    if (stray && !unknowns_.isEmpty()) {
        Unknown& last = unknowns_.last();
        // Joins only directly adjacent bytes, and only until the entry is full. From a run of 20
        // stray NULs, the first 16 share one entry and the 17th opens another, so the count rises
        // by 2.
        if (last.offset + last.bytes.size() == offset && last.bytes.size() < kUnknownBytesKept) {
            last.bytes.append(bytes);
            return;
        }
    }
    ++unknownCount_;
    if (unknowns_.size() < kUnknownsKept)
        unknowns_.append(Unknown{offset, bytes.left(kUnknownBytesKept)});
}

// The listener is called synchronously from feed(), before offset_ has moved past the command's
// last byte.
void EscPosDecoder::request(const QString& command, int n, const QByteArray& bytes, qint64 offset,
                            bool insideData) {
    if (!listener_)
        return;
    Request r;
    r.command = command;
    r.n = n;
    r.bytes = bytes;
    r.offset = offset;
    r.insideData = insideData;
    listener_(r);
}

// Looks for DLE EOT with a value from 1 to 4 at any position. window_ holds the two bytes before
// the current one and survives between calls, so a request split across chunks or across a header
// and its payload is still found.
void EscPosDecoder::scanRealTime(const char* data, qsizetype size, qint64 offset) {
    for (qsizetype i = 0; i < size; ++i) {
        const uchar byte = static_cast<uchar>(data[i]);
        if (static_cast<uchar>(window_[0]) == kDle && window_[1] == 0x04 && byte >= 1 &&
            byte <= 4) {
            // The start lies two bytes back: a value byte at 102 belongs to a DLE at 100. If that
            // is where the last DLE command began, classifyDle() reports it.
            const qint64 at = offset + i - 2;
            if (at != commandDleOffset_)
                request(QStringLiteral("DLE EOT"), byte,
                        QByteArray("\x10\x04", 2) + static_cast<char>(byte), at, true);
        }
        window_[0] = window_[1];
        window_[1] = static_cast<char>(byte);
    }
}

report::BitImage EscPosDecoder::Page::image() const {
    report::BitImage image(width, height);
    if (image.isNull())
        return image;
    for (const Strip& strip : strips) {
        const int rowBytes = strip.widthDots / 8;
        // Unscaled strips that start on a byte boundary are merged byte by byte; others go dot by
        // dot. Both ways only add black, so the zero padding of one strip cannot erase a
        // neighbour.
        const bool plain = strip.scaleX == 1 && strip.x % 8 == 0;
        for (int row = 0; row < strip.rows; ++row) {
            const char* in = strip.bits.constData() + qsizetype(row) * rowBytes;
            for (int k = 0; k < strip.scaleY; ++k) {
                const int y = strip.y + row * strip.scaleY + k;
                if (plain) {
                    char* out = image.row(y) + strip.x / 8;
                    for (int i = 0; i < rowBytes; ++i)
                        out[i] = static_cast<char>(out[i] | in[i]);
                    continue;
                }
                for (int x = 0; x < strip.widthDots; ++x) {
                    if (!(static_cast<uchar>(in[x >> 3]) & (0x80 >> (x & 7))))
                        continue;
                    for (int s = 0; s < strip.scaleX; ++s)
                        image.setBlack(strip.x + x * strip.scaleX + s, y, true);
                }
            }
        }
    }
    return image;
}

// A page that saw only commands without output, such as a reset, counts as blank. A picture that
// was dropped still leaves feedDots above zero once the paper has moved.
bool EscPosDecoder::Page::isBlank() const {
    return strips.isEmpty() && textBytes == 0 && drawerPulses.isEmpty() && feedDots == 0 &&
           height == 0;
}

} // namespace kestrel::print
