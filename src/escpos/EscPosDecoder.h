#pragma once

#include "report/BitImage.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace kestrel::print {

// Reads an ESC/POS stream as a receipt printer would and keeps what it would have put on paper:
// one page per cut, with the raster pictures (GS v 0, ESC *, GS ( L / GS 8 L graphics) where
// the paper was when they came, the paper fed before the cut, the drawer pulses, and the text
// bytes (not drawn: text needs the printer's fonts). Bytes come in any chunks; finish() ends
// the stream. Every command met is counted by name, every sequence not known is kept with its
// offset, and nothing in the input can make it loop or grow beyond its input and fixed bounds:
// at most kMaxPages pages are kept, each at most kMaxWidthDots x kMaxPageDots, and drawing
// (the pictures and the pages they grow) takes at most kDrawingBaseDots plus
// kDrawingDotsPerByte for every byte read, whatever feeds and stored graphics ask for.
class EscPosDecoder final {
public:
    enum class CutKind { None, Full, Partial };

    struct Cut {
        CutKind kind = CutKind::None;
        int mode = -1;      // GS V's m byte; -1 for ESC i / ESC m and for no cut
        int feed = -1;      // GS V's n byte (m 65, 66, 97, 98, 103, 104), else -1
        qint64 offset = -1; // of the command's first byte
    };

    struct DrawerPulse {
        int pin = 0;           // drawer connector pin 2 or 5; 0 for an m the printer rejects
        int onMs = 0;          // ESC p: t1 x 2 ms; DLE DC4 1: t x 100 ms
        int offMs = 0;         // ESC p: t2 x 2 ms; DLE DC4 1: the same as on
        bool realTime = false; // DLE DC4 1 rather than ESC p
        qint64 offset = -1;
    };

    // A picture on the page: rows of whole bytes, MSB first, set bit black, drawn with its
    // top-left dot at (x, y) and each dot scaleX x scaleY.
    struct Strip {
        QString command;
        int x = 0;
        int y = 0;
        int widthDots = 0; // a multiple of 8
        int rows = 0;      // rows received (fewer than announced when the stream was cut short)
        int scaleX = 1;
        int scaleY = 1;
        QByteArray bits;
    };

    struct Page {
        QList<Strip> strips;
        int width = 0;    // dots, the widest picture's right edge
        int height = 0;   // dots, from the top of the page to the last printed dot
        int feedDots = 0; // paper fed after the last printed dot, before the cut
        Cut cut;
        QList<DrawerPulse> drawerPulses;
        QByteArray text; // text bytes as sent (LF kept as a newline), up to a bound
        qint64 textBytes = 0;
        bool clipped = false; // part of a picture lay beyond the drawn bounds and was dropped
        bool overDrawingAllowance = false; // a picture was dropped: the input had paid for none
        qint64 startOffset = 0;
        qint64 endOffset = 0; // past the cut, or where the stream ended

        // The pictures composed into one image, width x height (null when nothing was printed).
        report::BitImage image() const;
        // Nothing printed, fed or sent as text: a printer leaves no paper for it.
        bool isBlank() const;
    };

    struct CommandCount {
        QString name;
        qint64 count = 0;
    };

    struct Unknown {
        qint64 offset = 0;
        QByteArray bytes; // at most kUnknownBytesKept of them
    };

    // A command the printer answers on its return channel. Real-time requests (DLE EOT, DLE
    // ENQ, DLE DC4) are also reported when their bytes lie inside another command's data, as a
    // printer reacts to them anywhere; those carry insideData.
    struct Request {
        QString command;  // "DLE EOT", "DLE ENQ", "DLE DC4", "GS r", "GS a", "GS I"
        int n = -1;       // the first parameter (DLE DC4: fn)
        QByteArray bytes; // the whole command
        qint64 offset = 0;
        bool insideData = false;
    };
    using RequestListener = std::function<void(const Request&)>;

    // Drawing bounds: a picture beyond them is consumed and counted, not drawn.
    static constexpr int kMaxWidthDots = 4096;
    static constexpr int kMaxPageDots = 32000; // 4 m of paper at 203 dpi
    // Pages kept; later ones are counted only.
    static constexpr int kMaxPages = 1000;
    // Dots a stream may have drawn and composed into pages: plenty for any real job (a raster
    // brings 8 dots a byte), and nothing like a page 4 m long for the 6 bytes that feed it.
    static constexpr qint64 kDrawingBaseDots = 32LL * 1000 * 1000;
    static constexpr qint64 kDrawingDotsPerByte = 256;
    static constexpr int kUnknownsKept = 200;
    static constexpr int kUnknownBytesKept = 16;
    static constexpr int kTextKept = 65536;
    // ESC 2's line spacing, 1/6 inch at 203 dpi.
    static constexpr int kDefaultLineSpacing = 34;

    EscPosDecoder();

    // Called from feed() for each request as it is read.
    void setRequestListener(RequestListener listener) { listener_ = std::move(listener); }

    void feed(const char* data, qsizetype size);
    void feed(const QByteArray& bytes) { feed(bytes.constData(), bytes.size()); }
    // The stream ended: a page begun and not cut becomes the last page (its cut None).
    void finish();

    // One stream at once.
    static EscPosDecoder decode(const QByteArray& stream);

    // The pages cut so far; after finish() also the last page if it was not cut. At most
    // kMaxPages of them; pagesNotKept() counts the pages after those.
    const QList<Page>& pages() const { return pages_; }
    qint64 pagesNotKept() const { return pagesNotKept_; }
    // Pictures not drawn because the stream had not paid for them (see kDrawingDotsPerByte).
    qint64 picturesOverAllowance() const { return picturesOverAllowance_; }
    const QList<CommandCount>& commands() const { return commands_; }
    qint64 commandCount(const QString& name) const;
    const QList<Unknown>& unknowns() const { return unknowns_; }
    qint64 unknownCount() const { return unknownCount_; }
    qint64 bytesRead() const { return offset_; }
    // After finish(): the stream ended inside a command.
    bool isTruncated() const { return truncated_; }
    const QString& truncatedCommand() const { return truncatedCommand_; }
    qint64 truncatedOffset() const { return truncatedOffset_; }

private:
    enum class State { Idle, Header, Payload };
    enum class PayloadKind { Skip, Raster, StoreGraphics, Columns, NulTerminated };
    enum class Verdict { More, Done, Bad };

    void idleByte(char byte);
    Verdict classify();
    Verdict classifyEsc();
    Verdict classifyGs();
    Verdict classifyFs();
    Verdict classifyDle();
    Verdict classifyGraphics(const QString& name, int lengthBytes);
    Verdict skipLengthPrefixed(const QString& family, const char* knownLetters);
    Verdict done(const QString& name);
    Verdict bad();
    qsizetype payloadBytes(const char* data, qsizetype size);
    void endPayload();
    void scanRealTime(const char* data, qsizetype size, qint64 offset);

    void met(const QString& name);
    void unknown(qint64 offset, const QByteArray& bytes, bool stray = false);
    void request(const QString& command, int n, const QByteArray& bytes, qint64 offset,
                 bool insideData);
    void startPayload(PayloadKind kind, const QString& command, qint64 bytes);
    void startStrip(const QString& command, int widthDots, int rows, int scaleX, int scaleY);
    void finishStrip(bool complete);
    void printGraphics();
    void drawColumns();
    void placeStrip(Strip strip);
    void addPulse(DrawerPulse pulse);
    void keepPage();
    bool drawingAllowed(const Strip& strip);
    void lineEnd(qint64 dots);
    void cut(CutKind kind, int mode, int feed);
    void text(char byte);
    void resetPrinter();

    RequestListener listener_;
    QList<Page> pages_;
    qint64 pagesNotKept_ = 0;
    Page page_;
    qint64 drawn_ = 0; // dots charged against the drawing allowance
    qint64 picturesOverAllowance_ = 0;
    QList<CommandCount> commands_;
    QHash<QString, int> commandIndex_;
    QList<Unknown> unknowns_;
    qint64 unknownCount_ = 0;

    State state_ = State::Idle;
    QByteArray head_;
    qint64 headOffset_ = 0;
    qint64 offset_ = 0; // bytes read so far

    // The command whose data is being read.
    PayloadKind payloadKind_ = PayloadKind::Skip;
    QString payloadCommand_;
    qint64 payloadLeft_ = 0;
    Strip strip_; // Raster, StoreGraphics
    int stripRowBytes_ = 0;
    int stripRowsAnnounced_ = 0;
    bool stripDrawn_ = false;
    QByteArray columns_; // ESC *: its data, drawn at the end
    int columnMode_ = 0;

    // Where the paper is.
    qint64 y_ = 0; // the print line's top on this page, dots
    int x_ = 0;    // across the print line, for ESC * pictures side by side
    int lineSpacing_ = kDefaultLineSpacing;
    Strip graphics_; // GS ( L stored graphics, printed by function 50
    bool graphicsStored_ = false;

    // Real-time requests inside data: the last two bytes and where the last DLE command began.
    char window_[2] = {0, 0};
    qint64 commandDleOffset_ = -1;

    bool finished_ = false;
    bool truncated_ = false;
    QString truncatedCommand_;
    qint64 truncatedOffset_ = -1;
};

} // namespace kestrel::print
