/*
 * Serves one client connection of a test double that speaks SQL Server's TDS protocol while a
 * SQLite database does the work. Bytes from the socket gather in input_, read() cuts them into
 * packets and joins these into messages, and handle() passes a message on by its type. A login
 * must succeed before batches and RPCs are taken, because it opens the connection they run on.
 * Both kinds of request end in runStatement(), runProcedure() or runQuery(), which append reply
 * tokens to the shared out_; the request's handler then sends that buffer in one go. Helpers in
 * the unnamed namespace decode parameters, pick column types and read Transact-SQL argument lists.
 */
#include "support/TdsSession.h"

#include "db/Command.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/ProcedureCatalog.h"
#include "db/SqliteDialect.h"
#include "support/TdsServerDouble.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace kestrel::test {

namespace {

// Packet types, the first byte of the eight-byte packet header. The client's types are told apart
// in handle(); PacketReply is the one send() puts on what goes back.
constexpr quint8 PacketBatch = 0x01;
constexpr quint8 PacketRpc = 0x03;
constexpr quint8 PacketAttention = 0x06;
constexpr quint8 PacketTransaction = 0x0E;
constexpr quint8 PacketLogin7 = 0x10;
constexpr quint8 PacketPreLogin = 0x12;
constexpr quint8 PacketReply = 0x04;

// Command codes given to the done tokens: CmdSelect where rows were answered, CmdExecute where a
// call ends.
constexpr quint16 CmdSelect = 0xC1;
constexpr quint16 CmdExecute = 0xE0;

// The procedure ids of the special RPCs.
constexpr quint16 SpCursorOpen = 2;
// These numbers must agree with the positions in the name list in rpc(), where a special procedure
// called by name gets its id from its index.
constexpr quint16 SpCursorUnprepare = 6;
constexpr quint16 SpCursorClose = 9;
constexpr quint16 SpExecuteSql = 10;
constexpr quint16 SpPrepare = 11;
constexpr quint16 SpExecute = 12;
constexpr quint16 SpPrepExec = 13;
constexpr quint16 SpUnprepare = 15;

// A cursor over little-endian bytes whose failure is sticky. A read past the end clears ok(),
// moves to the end and yields zero or empty, so callers may read several fields in a row and check
// ok() once afterwards. It keeps a reference to the bytes, so the array must outlive the reader.
class Reader final {
public:
    explicit Reader(const QByteArray& data, qsizetype at = 0) : d_(data), p_(at) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return p_ >= d_.size(); }
    qsizetype pos() const { return p_; }
    void skip(qsizetype n) { take(n); }
    QByteArray take(qsizetype n) {
        // A negative count is refused too; it can arise from a length field in the data, such as
        // the header length less four in batch(). Moving to the end makes later reads fail and
        // ends loops that wait for atEnd().
        if (n < 0 || p_ + n > d_.size()) {
            ok_ = false;
            p_ = d_.size();
            return {};
        }
        const QByteArray out = d_.mid(p_, n);
        p_ += n;
        return out;
    }
    quint8 u8() {
        const QByteArray b = take(1);
        return b.isEmpty() ? 0 : quint8(b.at(0));
    }
    quint16 u16() {
        const QByteArray b = take(2);
        return b.size() == 2 ? qFromLittleEndian<quint16>(b.constData()) : 0;
    }
    quint32 u32() {
        const QByteArray b = take(4);
        return b.size() == 4 ? qFromLittleEndian<quint32>(b.constData()) : 0;
    }
    quint64 u64() {
        const QByteArray b = take(8);
        return b.size() == 8 ? qFromLittleEndian<quint64>(b.constData()) : 0;
    }
    // The count is in UTF-16 units, two bytes each, so a character outside the basic plane counts
    // as two.
    QString ucs2(qsizetype chars) { return fromUtf16Le(take(chars * 2)); }

    // Builds each unit low byte first, whatever the host's byte order: 41 00 gives U+0041. An odd
    // byte at the end is ignored.
    static QString fromUtf16Le(const QByteArray& bytes) {
        QString out;
        out.reserve(bytes.size() / 2);
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            out.append(QChar(quint16(quint8(bytes.at(i)) | (quint8(bytes.at(i + 1)) << 8))));
        return out;
    }

private:
    // A reference, not a copy: a temporary must not be passed to the constructor.
    const QByteArray& d_;
    qsizetype p_;
    bool ok_ = true;
};

// Single-byte text in a server code page, as SQL Server reads a varchar; false when a byte
// has no character there.
bool decodeCodePage(const QByteArray& bytes, const char* codePage, QString* out) {
    // Naming the byte order keeps iconv from putting a byte order mark before the text, which
    // would otherwise become its first character.
    iconv_t cd = iconv_open("UTF-16LE", codePage);
    if (cd == iconv_t(-1))
        return false;
    // Four bytes of room for each input byte, plus four, is ample for single-byte text, where a
    // character takes two. Three bytes in give a 16-byte buffer.
    QByteArray wide(bytes.size() * 4 + 4, '\0');
    // iconv() takes a non-const pointer but does not write to the input, so the cast does not
    // touch the shared bytes.
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* to = wide.data();
    size_t toLeft = size_t(wide.size());
    const size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    // iconv() reports a byte without a mapping as size_t(-1). The output is then left as it was,
    // and the caller words the error.
    if (done == size_t(-1))
        return false;
    // toLeft is the room not used. With three characters in the 16-byte buffer 10 bytes are left,
    // so 6 are kept.
    wide.truncate(wide.size() - qsizetype(toLeft));
    *out = Reader::fromUtf16Le(wide);
    return true;
}

// Gives the SQL name that stands in the log and in Param::type. The size matters only for the
// types that cover several widths: 0x26 with size 8 is bigint, with size 2 smallint, and 0x6D with
// size 4 is real. An unknown type is named by its hex code instead of failing.
QString typeName(quint8 type, quint32 size) {
    switch (type) {
    case 0x30:
        return QStringLiteral("tinyint");
    case 0x32:
    case 0x68:
        return QStringLiteral("bit");
    case 0x34:
        return QStringLiteral("smallint");
    case 0x38:
        return QStringLiteral("int");
    case 0x7F:
        return QStringLiteral("bigint");
    case 0x26:
        return size == 8   ? QStringLiteral("bigint")
               : size == 2 ? QStringLiteral("smallint")
               : size == 1 ? QStringLiteral("tinyint")
                           : QStringLiteral("int");
    case 0x3B:
        return QStringLiteral("real");
    case 0x3E:
        return QStringLiteral("float");
    case 0x6D:
        return size == 4 ? QStringLiteral("real") : QStringLiteral("float");
    case 0x3C:
    case 0x7A:
    case 0x6E:
        return QStringLiteral("money");
    case 0x3D:
    case 0x3A:
    case 0x6F:
        return QStringLiteral("datetime");
    case 0x6A:
    case 0x6C:
        return QStringLiteral("decimal");
    case 0x28:
        return QStringLiteral("date");
    case 0x29:
        return QStringLiteral("time");
    case 0x2A:
        return QStringLiteral("datetime2");
    case 0xA7:
        return QStringLiteral("varchar");
    case 0xAF:
        return QStringLiteral("char");
    case 0xE7:
        return QStringLiteral("nvarchar");
    case 0xEF:
        return QStringLiteral("nchar");
    case 0x23:
        return QStringLiteral("text");
    case 0x63:
        return QStringLiteral("ntext");
    case 0xA5:
        return QStringLiteral("varbinary");
    case 0xAD:
        return QStringLiteral("binary");
    default:
        return QStringLiteral("type 0x%1").arg(type, 2, 16, QLatin1Char('0'));
    }
}

// Turns the raw little-endian bytes of a value into a QVariant. For types that come in two widths
// the number of bytes chooses the layout, so the caller must pass exactly the value's bytes; NULL
// is dealt with before this is called.
QVariant fixedValue(quint8 type, const QByteArray& b) {
    // Starts at the last byte, the most significant one, and shifts each into place.
    auto i64 = [&b]() -> qint64 {
        qint64 v = 0;
        for (qsizetype i = b.size() - 1; i >= 0; --i)
            v = (v << 8) | quint8(b.at(i));
        // Sign-extend the shorter integers.
        const int bits = int(b.size()) * 8;
        // The bytes FE FF give 65534; bit 15 is set, so 65536 is taken off and -2 remains. Eight
        // bytes fill the whole qint64 and need no correction, and a shift by 64 would be
        // undefined.
        if (bits < 64 && (v & (qint64(1) << (bits - 1))))
            v -= qint64(1) << bits;
        return v;
    };
    switch (type) {
    case 0x30: // tinyint is unsigned
        return QVariant(qlonglong(quint8(b.at(0))));
    case 0x32:
    case 0x68:
        return QVariant(b.at(0) != 0);
    case 0x34:
    case 0x38:
    case 0x7F:
    case 0x26:
        return QVariant(qlonglong(i64()));
    case 0x3B:
    case 0x3E:
    case 0x6D: {
        if (b.size() == 4) {
            float f = 0;
            // The bit pattern is copied with memcpy, since reading an integer through a float
            // pointer would break the aliasing rules.
            const quint32 bits = qFromLittleEndian<quint32>(b.constData());
            std::memcpy(&f, &bits, 4);
            return QVariant(double(f));
        }
        double d = 0;
        const quint64 bits = qFromLittleEndian<quint64>(b.constData());
        std::memcpy(&d, &bits, 8);
        return QVariant(d);
    }
    case 0x3C:
    case 0x7A:
    case 0x6E: {
        // Money is a whole number of ten-thousandths. The eight-byte form sends its high half
        // first, though each half is little-endian: 00 00 00 00 08 E2 01 00 is 123400 units, which
        // is 12.34. The four-byte form is one signed number.
        qint64 units = 0;
        if (b.size() == 8) {
            const quint64 high = qFromLittleEndian<quint32>(b.constData());
            const quint64 low = qFromLittleEndian<quint32>(b.constData() + 4);
            units = qint64((high << 32) | low);
        } else {
            units = qint32(qFromLittleEndian<quint32>(b.constData()));
        }
        return QVariant(double(units) / 10000.0);
    }
    case 0x3D:
    case 0x3A:
    case 0x6F: {
        // Both layouts count days from 1900-01-01. The time is built in UTC so that no daylight
        // saving change of the host's zone can shift it.
        QDateTime t(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
        if (b.size() == 8) {
            // Days are signed, so dates before 1900 work. The second number counts
            // three-hundredths of a second: 300 ticks become 1000 ms. Multiplying before dividing
            // keeps the fraction, so one tick is 3 ms and not 0.
            const qint32 days = qint32(qFromLittleEndian<quint32>(b.constData()));
            const quint32 ticks = qFromLittleEndian<quint32>(b.constData() + 4);
            t = t.addDays(days).addMSecs(qint64(ticks) * 1000 / 300);
        } else {
            // The short form has unsigned days and whole minutes, 16 bits each.
            const quint16 days = qFromLittleEndian<quint16>(b.constData());
            const quint16 minutes = qFromLittleEndian<quint16>(b.constData() + 2);
            t = t.addDays(days).addSecs(qint64(minutes) * 60);
        }
        // The value is passed on as text to the second; the milliseconds added above are not
        // printed.
        return QVariant(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    default:
        return QVariant(b.toHex());
    }
}

// One RPC parameter: its name, status, type info and value. varchar is read in the server's
// code page; a byte with no character there is refused as the server refuses it.
bool readParam(Reader& r, const char* codePage, TdsSession::Param* out, QString* error) {
    // The name length counts UTF-16 units and may be zero; rpc() then finds a name from the
    // declaration. On success the reader stands just after the value, where the next parameter or
    // the separator begins. On a failure without an error text the data ran out, and rpc()
    // supplies the wording.
    const quint8 nameLength = r.u8();
    out->name = r.ucs2(nameLength);
    out->output = (r.u8() & 0x01) != 0;
    const quint8 type = r.u8();
    switch (type) {
    case 0x1F: // NULL
        out->type = QStringLiteral("null");
        out->value = QVariant();
        return r.ok();
    case 0x30:
    case 0x32:
    case 0x34:
    case 0x38:
    case 0x7F:
    case 0x3B:
    case 0x3E:
    case 0x3C:
    case 0x7A:
    case 0x3D:
    case 0x3A: {
        // These types carry no length on the wire, so the width follows from the type alone. Those
        // not listed in the expression take four bytes.
        const qsizetype size = type == 0x30 || type == 0x32                                   ? 1
                               : type == 0x34                                                 ? 2
                               : type == 0x7F || type == 0x3E || type == 0x3C || type == 0x3D ? 8
                                                                                              : 4;
        out->type = typeName(type, quint32(size));
        out->value = fixedValue(type, r.take(size));
        return r.ok();
    }
    case 0x26:
    case 0x68:
    case 0x6D:
    case 0x6E:
    case 0x6F: {
        // Two lengths follow: the declared one, which names the type, and that of this value,
        // which decides how it is decoded. A value length of zero means NULL.
        const quint8 max = r.u8();
        out->type = typeName(type, max);
        const quint8 length = r.u8();
        out->value = length == 0 ? QVariant() : fixedValue(type, r.take(length));
        return r.ok();
    }
    case 0x6A:
    case 0x6C: {
        r.u8();
        const quint8 precision = r.u8();
        const quint8 scale = r.u8();
        out->type = QStringLiteral("decimal(%1,%2)").arg(precision).arg(scale);
        const quint8 length = r.u8();
        if (length == 0) {
            out->value = QVariant();
            return r.ok();
        }
        // The length includes this sign byte, hence length - 1 for the digits.
        const bool positive = r.u8() != 0;
        const QByteArray magnitude = r.take(length - 1);
        double v = 0;
        // The magnitude is a little-endian integer, scaled down afterwards: 39 30 is 12345, and
        // with scale 2 the value is 123.45. It is held in a double, so digits beyond a double's
        // precision are lost.
        for (qsizetype i = magnitude.size() - 1; i >= 0; --i)
            v = v * 256.0 + quint8(magnitude.at(i));
        for (int i = 0; i < scale; ++i)
            v /= 10.0;
        out->value = QVariant(positive ? v : -v);
        return r.ok();
    }
    case 0xA7:
    case 0xAF:
    case 0xE7:
    case 0xEF:
    case 0xA5:
    case 0xAD: {
        // The maximum is in bytes, also for the wide types, so nvarchar(5) arrives as 10 and is
        // halved for the name. 0xFFFF stands for (max) and changes how the value itself is laid
        // out below.
        const quint16 max = r.u16();
        const bool text = type != 0xA5 && type != 0xAD;
        const bool wide = type == 0xE7 || type == 0xEF;
        // Binary types have no collation; skipping five bytes for them would eat the start of the
        // value. For text the collation is passed over, since decoding goes by the server's code
        // page.
        if (text)
            r.skip(5); // collation
        out->type = typeName(type, max) + (max == 0xFFFF
                                               ? QStringLiteral("(max)")
                                               : QStringLiteral("(%1)").arg(wide ? max / 2 : max));
        QByteArray data;
        bool null = false;
        if (max == 0xFFFF) {
            // A (max) value comes in chunks: an eight-byte total, then chunks that each start with
            // a four-byte length, closed by a length of zero. A total with all bits set is NULL
            // and has no chunks. Any other total is not compared with what arrives; the zero chunk
            // ends the value.
            const quint64 total = r.u64();
            null = total == ~quint64(0);
            while (!null && r.ok()) {
                const quint32 chunk = r.u32();
                if (chunk == 0)
                    break;
                data += r.take(chunk);
            }
        } else {
            // Here 0xFFFF marks NULL, while a length of zero is an empty string and stays distinct
            // from NULL.
            const quint16 length = r.u16();
            null = length == 0xFFFF;
            if (!null)
                data = r.take(length);
        }
        // Checked before decoding, so that a value cut short is reported as missing data and not
        // as a conversion error on half a string.
        if (!r.ok())
            return false;
        if (null) {
            out->value = QVariant();
        } else if (wide) {
            out->value = QVariant(Reader::fromUtf16Le(data));
        } else if (text) {
            QString decoded;
            if (!decodeCodePage(data, codePage, &decoded)) {
                *error = QStringLiteral("Error converting characters into server's character "
                                        "set. Some character(s) could not be converted.");
                return false;
            }
            out->value = QVariant(decoded);
        } else {
            out->value = QVariant(data);
        }
        return true;
    }
    case 0x23:
    case 0x63: {
        // In a call the value is only its length and its bytes, no text pointer.
        r.u32();
        r.skip(5);
        out->type = typeName(type, 0);
        // All bits set means NULL, and no bytes follow.
        const quint32 length = r.u32();
        if (length == 0xFFFFFFFFu) {
            out->value = QVariant();
            return r.ok();
        }
        const QByteArray data = r.take(length);
        if (type == 0x63) {
            out->value = QVariant(Reader::fromUtf16Le(data));
        } else {
            QString decoded;
            if (!decodeCodePage(data, codePage, &decoded)) {
                *error = QStringLiteral("Error converting characters into server's character "
                                        "set. Some character(s) could not be converted.");
                return false;
            }
            out->value = QVariant(decoded);
        }
        return r.ok();
    }
    // Without knowing a type's layout its length is unknown too, so nothing after it can be found
    // and the call has to be refused.
    default:
        *error = QStringLiteral("The double does not read parameters of TDS type 0x%1")
                     .arg(type, 2, 16, QLatin1Char('0'));
        return false;
    }
}

// Formats a parameter for the log, for example: @P1 nvarchar(5) output = 'abc'. Quotes inside a
// string are not doubled, so the result is for reading and not for running as SQL.
QString describe(const TdsSession::Param& p) {
    QString value;
    if (p.value.isNull() || !p.value.isValid())
        value = QStringLiteral("NULL");
    else if (p.value.typeId() == QMetaType::QString)
        value = u'\'' + p.value.toString() + u'\'';
    else
        value = p.value.toString();
    // All four texts go into one arg() call, which replaces the markers in a single pass; with
    // chained calls a value containing %1 would itself be filled in.
    return QStringLiteral("%1 %2%3 = %4")
        .arg(p.name.isEmpty() ? QStringLiteral("(unnamed)") : p.name, p.type,
             p.output ? QStringLiteral(" output") : QString(), value);
}

// The types the installation's procedures give these columns; the rest follow the values.
TdsColumnType knownType(const QString& column) {
    static const QStringList bits = {
        QStringLiteral("RMA_isDraft"),       QStringLiteral("RMA_IsDone"),
        QStringLiteral("FCT_IsGuest"),       QStringLiteral("FCT_IsChanged"),
        QStringLiteral("FCT_IsCashPayment"), QStringLiteral("FCT_IsBankCard"),
        QStringLiteral("FCT_IsPrinted"),     QStringLiteral("CST_IsCredit")};
    static const QStringList money = {
        QStringLiteral("FCI_Price"),        QStringLiteral("FCI_TaxAmount"),
        QStringLiteral("FCI_TollAmount"),   QStringLiteral("FCI_Total"),
        QStringLiteral("FCT_Disount"),      QStringLiteral("FCT_TransferCost"),
        QStringLiteral("FCT_ServiceCost"),  QStringLiteral("FCT_Tax"),
        QStringLiteral("FCT_Toll"),         QStringLiteral("FCT_Sum"),
        QStringLiteral("ACN_CurrentAmount")};
    static const QStringList times = {QStringLiteral("RMA_ClaimTime"),
                                      QStringLiteral("RAT_StartTime"),
                                      QStringLiteral("RAT_ConfirmTime")};
    if (bits.contains(column, Qt::CaseInsensitive))
        return TdsColumnType::Bit;
    if (money.contains(column, Qt::CaseInsensitive))
        return TdsColumnType::Money;
    if (times.contains(column, Qt::CaseInsensitive))
        return TdsColumnType::DateTime;
    // NVarChar doubles as "not known by name": columnTypes() looks at the values of such a column
    // before it settles on text.
    return TdsColumnType::NVarChar;
}

// Chooses a type for each result column, by name where knownType() has one and otherwise from all
// values of the column. Every row must have at least as many values as there are names.
QList<TdsColumn> columnTypes(const QStringList& names, const QList<QVariantList>& rows) {
    QList<TdsColumn> columns;
    for (qsizetype c = 0; c < names.size(); ++c) {
        TdsColumn column{names.at(c), knownType(names.at(c))};
        if (column.type == TdsColumnType::NVarChar) {
            // NULLs do not count. A column of 1 and 2.5 becomes Float, one of 1 and 3000000000
            // BigInt. A column with other values among its numbers, without values or without rows
            // stays NVarChar.
            bool any = false;
            bool integral = true;
            bool numeric = true;
            bool wide = false;
            for (const QVariantList& row : rows) {
                const QVariant& v = row.at(c);
                if (v.isNull() || !v.isValid())
                    continue;
                any = true;
                const int id = v.typeId();
                const bool isInt = id == QMetaType::LongLong || id == QMetaType::Int ||
                                   id == QMetaType::ULongLong || id == QMetaType::UInt;
                const bool isReal = id == QMetaType::Double;
                integral = integral && isInt;
                numeric = numeric && (isInt || isReal);
                // Outside the 32-bit range a single value widens the whole column, since one type
                // is announced for all its rows.
                if (isInt && (v.toLongLong() > 2147483647LL || v.toLongLong() < -2147483648LL))
                    wide = true;
            }
            if (any && integral)
                column.type = wide ? TdsColumnType::BigInt : TdsColumnType::Int;
            else if (any && numeric)
                column.type = TdsColumnType::Float;
        }
        columns.append(column);
    }
    return columns;
}

// Picks the binding type from the value a parameter holds. A NULL without a type, like anything
// not listed, falls to String.
db::ParamType paramType(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return db::ParamType::Boolean;
    case QMetaType::Double:
        return db::ParamType::Float;
    case QMetaType::LongLong:
    case QMetaType::Int:
        return db::ParamType::Integer;
    default:
        return db::ParamType::String;
    }
}

// The arguments of "EXEC name @A = @P1, @B = N'x', @C = 5": literals and references to the
// call's own parameters.
bool parseArguments(const QString& text, const QList<TdsSession::Param>& params,
                    QList<TdsSession::Param>* out, QString* error) {
    // Cuts the text at commas outside quotes. A doubled quote flips the flag twice and so leaves
    // it as it was: "@B = N'it''s, ok', @C = 5" gives two pieces.
    QStringList pieces;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'\'')
            quoted = !quoted;
        if (c == u',' && !quoted) {
            pieces.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    // Empty text gives no pieces, so a call without arguments succeeds with an empty list; a comma
    // at the very end adds nothing either.
    if (!current.trimmed().isEmpty())
        pieces.append(current.trimmed());
    // The dot must match line breaks as well, since a string literal may contain them.
    static const QRegularExpression named(QStringLiteral("^(@\\w+)\\s*=\\s*(.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    for (const QString& piece : std::as_const(pieces)) {
        const QRegularExpressionMatch m = named.match(piece);
        if (!m.hasMatch()) {
            *error = QStringLiteral("The double takes named arguments only: %1").arg(piece);
            return false;
        }
        TdsSession::Param arg;
        arg.name = m.captured(1);
        QString value = m.captured(2).trimmed();
        // A string literal ends in a quote, so one whose text ends in OUT is not mistaken for the
        // keyword.
        if (value.endsWith(QStringLiteral(" OUTPUT"), Qt::CaseInsensitive) ||
            value.endsWith(QStringLiteral(" OUT"), Qt::CaseInsensitive)) {
            value = value.left(value.lastIndexOf(u' ')).trimmed();
            arg.output = true;
        }
        // A reference is replaced by the type and value of the call's parameter. Names are
        // compared without case, as the rest of the lookups here do.
        if (value.startsWith(u'@')) {
            bool found = false;
            for (const TdsSession::Param& p : params) {
                if (p.name.compare(value, Qt::CaseInsensitive) == 0) {
                    arg.type = p.type;
                    arg.value = p.value;
                    found = true;
                    break;
                }
            }
            if (!found) {
                *error = QStringLiteral("Must declare the scalar variable \"%1\".").arg(value);
                return false;
            }
        } else if (value.compare(QStringLiteral("NULL"), Qt::CaseInsensitive) == 0) {
            arg.type = QStringLiteral("null");
        } else if (value.startsWith(QStringLiteral("N'"), Qt::CaseInsensitive) ||
                   value.startsWith(u'\'')) {
            // Drops everything up to the opening quote and the closing quote, then undoes the
            // doubling: N'it''s' becomes it's. With the quote at index 1 a prefix letter stood
            // before it, so the literal is nvarchar.
            const qsizetype open = value.indexOf(u'\'');
            QString inner = value.mid(open + 1);
            inner.chop(1);
            inner.replace(QStringLiteral("''"), QStringLiteral("'"));
            arg.type = open == 1 ? QStringLiteral("nvarchar") : QStringLiteral("varchar");
            arg.value = QVariant(inner);
        } else {
            // Whole numbers are tried first, so 5 is an int and 5.5 a float. What is neither is
            // refused with the server's syntax error.
            bool ok = false;
            const qlonglong n = value.toLongLong(&ok);
            if (ok) {
                arg.type = QStringLiteral("int");
                arg.value = QVariant(n);
            } else {
                const double d = value.toDouble(&ok);
                if (!ok) {
                    *error = QStringLiteral("Incorrect syntax near '%1'.").arg(value);
                    return false;
                }
                arg.type = QStringLiteral("float");
                arg.value = QVariant(d);
            }
        }
        out->append(arg);
    }
    return true;
}

// Values sent without names take the names of the declaration ("@P1 int,@P2 nvarchar(5)").
QList<TdsSession::Param> namedByDeclaration(QList<TdsSession::Param> values,
                                            const QString& declaration) {
    // Matches names to values by position: two unnamed values with "@P1 int,@P2 nvarchar(5)"
    // become @P1 and @P2. A value that already has a name keeps it but still uses up its position,
    // and values beyond the last name stay unnamed.
    static const QRegularExpression name(QStringLiteral("@\\w+"));
    QStringList names;
    for (auto it = name.globalMatch(declaration); it.hasNext();)
        names.append(it.next().captured(0));
    for (qsizetype i = 0; i < values.size() && i < names.size(); ++i) {
        if (values[i].name.isEmpty())
            values[i].name = names.at(i);
    }
    return values;
}

// Whether a catalogue procedure ends in a statement that answers rows.
bool answersRows(const QString& body) {
    // Statements are separated by a line holding nothing but a semicolon, so semicolons within a
    // line do not split. If the body ends with such a line, the last piece is empty and the answer
    // is false.
    static const QRegularExpression separator(QStringLiteral("\\n[ \\t]*;[ \\t]*\\n"));
    QString last = body.split(separator).constLast();
    QStringList lines = last.split(u'\n');
    // Comment lines go first, or a remark above the last SELECT would hide the keyword that is
    // tested at the start of the text.
    lines.removeIf([](const QString& l) { return l.trimmed().startsWith(QStringLiteral("--")); });
    last = lines.join(u'\n').trimmed();
    return last.startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive) ||
           last.contains(QStringLiteral("RETURNING"), Qt::CaseInsensitive);
}

} // namespace

// Takes ownership of the socket and then lives as long as the connection: no one else needs to
// delete the session, as the disconnected signal does it.
TdsSession::TdsSession(TdsServerDouble& server, QTcpSocket* socket, QObject* parent)
    : QObject(parent), server_(server), socket_(socket), number_(server.nextSessionNumber()) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &TdsSession::read);
    // Deletion is deferred because the signal can fire while one of the session's own methods,
    // such as close() called from read(), is still on the stack.
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        server_.log(QStringLiteral("session %1: closed").arg(number_));
        deleteLater();
    });
    server_.log(QStringLiteral("session %1: connected").arg(number_));
}

TdsSession::~TdsSession() = default;

// Works through what piled up in input_ while the server was stalled. Bytes are still collected
// during a stall, but no new data may come to trigger read() again, hence this call. While
// stalled() holds it handles nothing.
void TdsSession::resume() {
    read();
}

// Cuts the connection at once and discards replies not yet written, unlike close(). abort() can
// also emit disconnected and so request the deletion a second time; Qt still deletes the object
// once.
void TdsSession::drop() {
    server_.log(QStringLiteral("session %1: dropped").arg(number_));
    socket_->abort();
    deleteLater();
}

void TdsSession::read() {
    // A read may bring part of a packet or several, so everything goes through input_, and what is
    // incomplete waits there for the next call.
    input_ += socket_->readAll();
    while (!server_.stalled() && input_.size() >= 8) {
        // The length is big-endian, unlike the payload's numbers, and includes the eight header
        // bytes. A smaller value could not move past the header, so the connection is closed.
        const quint16 length = qFromBigEndian<quint16>(input_.constData() + 2);
        if (length < 8) {
            close();
            return;
        }
        if (input_.size() < length)
            return;
        const quint8 type = quint8(input_.at(0));
        const quint8 status = quint8(input_.at(1));
        // Status bit 0 marks the last packet of a message. A packet of 4096 bytes without it and
        // one of 108 with it give a single message of 4088 + 100 = 4188 bytes.
        message_ += input_.mid(8, length - 8);
        messageType_ = type;
        input_.remove(0, length);
        if ((status & 0x01) == 0)
            continue;
        // The message is taken out and message_ emptied before handling, so the next packet starts
        // a new message whatever the handler does.
        const QByteArray message = message_;
        message_.clear();
        handle(type, message);
        // The handler may have closed the connection, for instance after a refused login; requests
        // still waiting in input_ must not be run then.
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void TdsSession::handle(quint8 type, const QByteArray& payload) {
    // Each reply starts empty. The handlers below append to out_ and rely on finding no tokens of
    // an earlier message in it.
    out_.clear();
    if (type == PacketPreLogin) {
        preLogin();
        return;
    }
    if (type == PacketLogin7) {
        login(payload);
        return;
    }
    // Batches and RPCs use database_, which login() sets up; this check keeps them from reaching a
    // connection that is not there.
    if (!loggedIn_) {
        server_.log(
            QStringLiteral("session %1: packet type %2 before the login").arg(number_).arg(type));
        close();
        return;
    }
    switch (type) {
    case PacketBatch:
        batch(payload);
        return;
    case PacketRpc:
        rpc(payload);
        return;
    // Requests run to their end inside read(), so there is nothing to interrupt when an attention
    // is handled; it is only acknowledged with its own flag.
    case PacketAttention:
        server_.log(QStringLiteral("session %1: attention").arg(number_));
        out_.done(TdsTokenWriter::Done, TdsTokenWriter::DoneAttention, 0, 0);
        send(out_.bytes());
        return;
    // Acknowledged without starting or ending anything in SQLite, in line with the transaction
    // statements that batch() and runStatement() pass over.
    case PacketTransaction:
        server_.log(QStringLiteral("session %1: transaction manager request").arg(number_));
        out_.done(TdsTokenWriter::Done, TdsTokenWriter::DoneFinal, 0, 0);
        send(out_.bytes());
        return;
    default:
        server_.log(QStringLiteral("session %1: unknown packet type %2").arg(number_).arg(type));
        close();
        return;
    }
}

void TdsSession::preLogin() {
    // VERSION 10.0.4000, ENCRYPTION not supported, INSTOPT, THREADID, MARS off.
    const struct {
        quint8 token;
        // The values are built with explicit lengths because they contain zero bytes, at which a
        // plain C string would end.
        QByteArray data;
    } options[] = {{0x00, QByteArray("\x0A\x00\x0F\xA0\x00\x00", 6)},
                   {0x01, QByteArray("\x02", 1)},
                   {0x02, QByteArray("\x00", 1)},
                   {0x03, QByteArray()},
                   {0x04, QByteArray("\x00", 1)}};
    QByteArray head;
    QByteArray body;
    // Offsets count from the start of the payload, and the data follows a table of five bytes per
    // option and one end byte. Five options give 5 * 5 + 1 = 26, so the first value is at 26, and
    // the second at 32, after the six version bytes.
    const quint16 start = quint16(std::size(options) * 5 + 1);
    for (const auto& o : options) {
        head.append(char(o.token));
        const quint16 offset = quint16(start + body.size());
        // Offset and length are written high byte first.
        head.append(char(offset >> 8));
        head.append(char(offset & 0xFF));
        head.append(char(o.data.size() >> 8));
        head.append(char(o.data.size() & 0xFF));
        body += o.data;
    }
    // Ends the option table; it is the extra byte counted in start.
    head.append(char(0xFF));
    server_.log(QStringLiteral("session %1: prelogin, encryption not supported").arg(number_));
    send(head + body);
}

void TdsSession::login(const QByteArray& p) {
    // The fixed part of the login record is read in order up to the table of offsets at byte 36:
    // 12 bytes of leading numbers, 12 skipped, then the flags, the second of which is byte 25.
    Reader r(p);
    r.u32();
    tdsVersion_ = r.u32();
    // Clamped to 512 through 32767: a client asking for 100 gets 512. send() takes eight header
    // bytes off this size and needs room left over to make progress.
    packetSize_ = int(qBound(512u, r.u32(), 32767u));
    r.skip(12);
    r.u8();
    const quint8 flags2 = r.u8();
    r.skip(10);
    // Each table entry is a pair of 16-bit numbers: where the text starts in the payload and how
    // many UTF-16 units it has. The bytes are returned raw, as the first of the pair, because the
    // password must be unscrambled before it is text. An entry that points outside the payload
    // gives an empty field.
    auto field = [&p](qsizetype at) {
        Reader f(p, at);
        const quint16 offset = f.u16();
        const quint16 chars = f.u16();
        Reader v(p, offset);
        return QPair<QByteArray, QString>(v.take(chars * 2), v.ucs2(0));
    };
    const QString host = Reader::fromUtf16Le(field(36).first);
    user_ = Reader::fromUtf16Le(field(40).first);
    QByteArray secret = field(44).first;
    for (char& c : secret) {
        // Undoes the login record's scrambling in reverse order: first the XOR, then the swap of
        // the two halves of the byte. 0xB3 becomes 0x16 and then 0x61, the letter a.
        const quint8 b = quint8(c) ^ 0xA5;
        c = char(((b & 0x0F) << 4) | (b >> 4));
    }
    const QString password = Reader::fromUtf16Le(secret);
    const QString app = Reader::fromUtf16Le(field(48).first);
    const QString database = Reader::fromUtf16Le(field(68).first);
    Reader sspi(p, 78);
    sspi.u16();
    const quint16 sspiLength = sspi.u16();
    // Either sign is enough: the flag in the second flag byte, or security data of any length sent
    // along.
    const bool integrated = (flags2 & 0x80) != 0 || sspiLength > 0;

    server_.log(QStringLiteral("session %1: login user '%2' database '%3' host '%4' app '%5' "
                               "tds 0x%6 packet %7%8")
                    .arg(number_)
                    .arg(user_, database, host, app)
                    .arg(tdsVersion_, 8, 16, QLatin1Char('0'))
                    .arg(packetSize_)
                    .arg(integrated ? QStringLiteral(" integrated security") : QString()));

    // Sends the reason before closing, so the client can report it. It does not leave login(), so
    // each use must be followed by a return.
    auto refuse = [this](quint32 number, quint8 state, const QString& text) {
        server_.log(QStringLiteral("session %1: login refused: %2").arg(number_).arg(text));
        out_.message(true, number, state, 14, text);
        out_.done(TdsTokenWriter::Done, TdsTokenWriter::DoneError, 0, 0);
        send(out_.bytes());
        close();
    };
    // Only the top byte counts: 0x730B0003 passes, 0x72090002 does not. This comes before the
    // check of the credentials, so an old client hears about the version first.
    if (tdsVersion_ >> 24 < 0x73) {
        refuse(18456, 1,
               QStringLiteral("Login failed for user '%1'. This server speaks TDS 7.3 and 7.4 "
                              "only.")
                   .arg(user_));
        return;
    }
    if (integrated) {
        refuse(18452, 1,
               QStringLiteral("Login failed. The login is from an untrusted domain and cannot "
                              "be used with Integrated authentication."));
        return;
    }
    const auto& options = server_.options();
    // The user name is compared without case, the password exactly. A refusal ordered by
    // refuseLogins() has the same number and text as wrong credentials.
    if (server_.refuseLogins() || user_.compare(options.user, Qt::CaseInsensitive) != 0 ||
        password != options.password) {
        refuse(18456, 1, QStringLiteral("Login failed for user '%1'.").arg(user_));
        return;
    }
    // A login that names no database gets the one this double has.
    const QString catalog = database.isEmpty() ? QStringLiteral("Kestrel") : database;
    if (catalog.compare(QStringLiteral("Kestrel"), Qt::CaseInsensitive) != 0) {
        refuse(4060, 1,
               QStringLiteral("Cannot open database \"%1\" requested by the login. The login "
                              "failed.")
                   .arg(catalog));
        return;
    }
    // Each session opens its own connection to the shared database file. If opening fails the
    // object stays behind, but loggedIn_ is still false and handle() lets nothing use it.
    database_ = std::make_unique<db::Connection>();
    db::ConnectionParams spec;
    spec.engine = db::Engine::Sqlite;
    spec.database = options.databaseFile;
    spec.claimHolder = QStringLiteral("tds-double session %1").arg(number_);
    if (!database_->open(spec)) {
        refuse(4060, 1,
               QStringLiteral("Cannot open database \"%1\" requested by the login. The login "
                              "failed. (%2)")
                   .arg(catalog, database_->lastError()));
        return;
    }
    // SQL Server's procedures hold no claims: every call sees every pending request.
    QSqlQuery lease(database_->database());
    // The table lies in SQLite's temp schema, which belongs to one connection, so other sessions
    // are not affected.
    lease.exec(QStringLiteral("UPDATE temp.\"RMA_ClaimSession\" SET \"LeaseSecs\" = -1"));
    lease.finish();

    // Set only after every refusal has had its chance, since it opens the way to batch() and
    // rpc().
    loggedIn_ = true;
    // Answers with the lower of the client's version and the highest one spoken here, so a client
    // at 0x730B0003 gets its own number back.
    const quint32 version = qMin(tdsVersion_, 0x74000004u);
    out_.envChange(1, QStringLiteral("Kestrel"), QStringLiteral("master"));
    out_.message(false, 5701, 2, 0, QStringLiteral("Changed database context to 'Kestrel'."));
    out_.envChangeCollation(server_.collationBytes());
    out_.envChange(2, QStringLiteral("us_english"), QString());
    out_.message(false, 5703, 1, 0, QStringLiteral("Changed language setting to us_english."));
    out_.loginAck(version);
    // Confirms the size after clamping, which is the one send() cuts its packets to.
    out_.envChange(4, QString::number(packetSize_), QString::number(packetSize_));
    out_.done(TdsTokenWriter::Done, TdsTokenWriter::DoneFinal, 0, 0);
    send(out_.bytes());
}

void TdsSession::batch(const QByteArray& payload) {
    Reader r(payload);
    const quint32 headers = r.u32();
    // The header block's length includes its own four bytes, which are already read: for 22
    // another 18 are skipped. The rest of the payload is the text.
    r.skip(qsizetype(headers) - 4);
    const QString text = r.ucs2((payload.size() - r.pos()) / 2).trimmed();
    server_.log(QStringLiteral("session %1: batch %2").arg(number_).arg(text));

    // Settings and transaction commands are acknowledged without being run. The pattern looks at
    // the start of the batch only.
    static const QRegularExpression ignored(
        QStringLiteral("^(SET\\s|IF\\s+@@TRANCOUNT|BEGIN\\s+TRAN|COMMIT|ROLLBACK)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression use(QStringLiteral("^USE\\s+\\[?(\\w+)\\]?\\s*;?$"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression exec(QStringLiteral("^EXEC(UTE)?\\s"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (text.isEmpty() || ignored.match(text).hasMatch()) {
        out_.done(TdsTokenWriter::Done, TdsTokenWriter::DoneFinal, 0, 0);
    } else if (const QRegularExpressionMatch m = use.match(text); m.hasMatch()) {
        if (m.captured(1).compare(QStringLiteral("Kestrel"), Qt::CaseInsensitive) == 0) {
            out_.envChange(1, QStringLiteral("Kestrel"), QStringLiteral("Kestrel"));
            out_.done(TdsTokenWriter::Done, TdsTokenWriter::DoneFinal, 0, 0);
        } else {
            error(911, 1,
                  QStringLiteral("Database '%1' does not exist. Make sure that the name is "
                                 "entered correctly.")
                      .arg(m.captured(1)));
            out_.done(TdsTokenWriter::Done, TdsTokenWriter::DoneError, 0, 0);
        }
    } else if (exec.match(text).hasMatch()) {
        // The last argument says that more tokens follow, so results end in DoneInProc. The
        // status, DoneProc and the closing Done are written here, in that order.
        const bool ok = runStatement(text, {}, true);
        out_.returnStatus(ok ? 0 : -6);
        out_.done(TdsTokenWriter::DoneProc,
                  TdsTokenWriter::DoneMore | (ok ? 0 : TdsTokenWriter::DoneError), CmdExecute, 0);
        out_.done(TdsTokenWriter::Done, ok ? 0 : TdsTokenWriter::DoneError, CmdExecute, 0);
    } else {
        // runQuery() writes the final Done itself, with or without an error, so nothing may be
        // added after it.
        runQuery(text, {}, false);
    }
    send(out_.bytes());
}

void TdsSession::rpc(const QByteArray& payload) {
    Reader r(payload);
    const quint32 headers = r.u32();
    r.skip(qsizetype(headers) - 4);
    // One request can hold several calls. Each pass reads one call, runs it and appends its
    // results to out_; the whole reply goes out after the loop.
    while (!r.atEnd() && r.ok()) {
        const quint16 nameLength = r.u16();
        quint16 id = 0;
        QString name;
        // 0xFFFF in place of a name length means that a procedure number follows.
        if (nameLength == 0xFFFF) {
            id = r.u16();
        } else {
            name = r.ucs2(nameLength);
            // The special procedures may come by name as well as by number.
            static const QStringList special = {QString(),
                                                QStringLiteral("sp_cursor"),
                                                QStringLiteral("sp_cursoropen"),
                                                QStringLiteral("sp_cursorprepare"),
                                                QStringLiteral("sp_cursorexecute"),
                                                QStringLiteral("sp_cursorprepexec"),
                                                QStringLiteral("sp_cursorunprepare"),
                                                QStringLiteral("sp_cursorfetch"),
                                                QStringLiteral("sp_cursoroption"),
                                                QStringLiteral("sp_cursorclose"),
                                                QStringLiteral("sp_executesql"),
                                                QStringLiteral("sp_prepare"),
                                                QStringLiteral("sp_execute"),
                                                QStringLiteral("sp_prepexec"),
                                                QStringLiteral("sp_prepexecrpc"),
                                                QStringLiteral("sp_unprepare")};
            // The index in the list is the procedure's id: sp_executesql is at 10, like
            // SpExecuteSql. The empty entry at 0 keeps the numbering, and requiring more than 0
            // leaves an ordinary name with id 0, which leads to runProcedure() below.
            const qsizetype known = special.indexOf(name.toLower());
            if (known > 0)
                id = quint16(known);
        }
        r.u16(); // option flags
        QList<Param> params;
        QString readError;
        bool readable = true;
        while (!r.atEnd() && r.ok()) {
            // Looked at without consuming it: if it is no separator it is the name length of the
            // next parameter, which readParam() must still see.
            const quint8 next = quint8(payload.at(r.pos()));
            // The batch flag between calls of one request (0x80 in 7.2+, 0xFF before).
            if (next == 0x80 || next == 0xFF) {
                r.skip(1);
                break;
            }
            Param p;
            if (!readParam(r, server_.codePage(), &p, &readError) || !r.ok()) {
                // readParam() leaves the text empty when the data ran out, so that case gets its
                // wording here.
                if (readError.isEmpty())
                    readError = QStringLiteral("The parameters of the call end too early");
                readable = false;
                break;
            }
            params.append(p);
        }
        // Values sent without names take those of the call's declaration.
        const auto declared = [&params](qsizetype first, qsizetype declaration) {
            if (declaration < params.size())
                params =
                    params.mid(0, first) +
                    namedByDeclaration(params.mid(first), params.at(declaration).value.toString());
        };
        // The first number is the index of the first real value, the second that of the
        // declaration text. sp_executesql has statement, declaration, values, hence 2 and 1; the
        // prepare calls have the handle in front, hence 3 and 1.
        if (id == SpExecuteSql)
            declared(2, 1);
        else if (id == SpPrepExec || id == SpPrepare)
            declared(3, 1);
        else if (id == SpCursorOpen)
            declared(6, 5);
        else if (id == SpExecute && !params.isEmpty() &&
                 prepared_.contains(params.at(0).value.toInt()))
            params = params.mid(0, 1) +
                     namedByDeclaration(params.mid(1),
                                        prepared_.value(params.at(0).value.toInt()).first);
        const QString procedure = id == SpCursorOpen        ? QStringLiteral("sp_cursoropen")
                                  : id == SpCursorUnprepare ? QStringLiteral("sp_cursorunprepare")
                                  : id == SpCursorClose     ? QStringLiteral("sp_cursorclose")
                                  : id == SpExecuteSql      ? QStringLiteral("sp_executesql")
                                  : id == SpPrepare         ? QStringLiteral("sp_prepare")
                                  : id == SpExecute         ? QStringLiteral("sp_execute")
                                  : id == SpPrepExec        ? QStringLiteral("sp_prepexec")
                                  : id == SpUnprepare       ? QStringLiteral("sp_unprepare")
                                  : id != 0 ? QStringLiteral("procedure id %1").arg(id)
                                            : name;
        QStringList described;
        for (const Param& p : std::as_const(params))
            described.append(describe(p));
        server_.log(QStringLiteral("session %1: rpc %2 %3")
                        .arg(number_)
                        .arg(procedure, described.join(QStringLiteral(", "))));

        bool ok = true;
        int handle = -1;
        // A missing argument reads as an empty variant, which turns into empty text or 0, so short
        // calls need no checks of their own.
        auto value = [&params](int i) {
            return i < params.size() ? params.at(i).value : QVariant();
        };
        if (!readable) {
            server_.log(QStringLiteral("session %1: %2").arg(number_).arg(readError));
            error(readError.startsWith(QStringLiteral("Error converting")) ? 2402 : 8016, 1,
                  readError);
            ok = false;
            // The rest of the request cannot be found once one parameter is not understood.
            out_.done(TdsTokenWriter::DoneProc, TdsTokenWriter::DoneError, CmdExecute, 0);
            // Results of earlier calls in the same request are already in out_ and go out together
            // with this error.
            send(out_.bytes());
            return;
        }
        // Output parameters answered after the status: ordinal, value.
        QList<QPair<int, qint32>> outputs;
        switch (id) {
        case SpCursorOpen:
            // As SQL Server does for a statement it makes no cursor for: it runs directly.
            out_.message(false, 16954, 1, 10, QStringLiteral("Executing SQL directly; no cursor."));
            ok = runStatement(value(1).toString(), params.mid(6), true);
            // No cursor is made, so its handle is 0. The two options are echoed as they came, and
            // -1 is given for the row count. This is also why closing or unpreparing a cursor has
            // nothing to do and succeeds.
            outputs = {{0, 0}, {2, value(2).toInt()}, {3, value(3).toInt()}, {4, -1}};
            break;
        case SpCursorUnprepare:
        case SpCursorClose:
            break;
        case SpExecuteSql:
            ok = runStatement(value(0).toString(), params.mid(2), true);
            break;
        case SpPrepare:
        case SpPrepExec:
            // The handle is kept with the declaration first and the statement second. Nothing is
            // checked at this point, so a faulty statement shows its error when it runs.
            // sp_prepexec returns its handle even if that first run fails.
            handle = nextHandle_++;
            prepared_.insert(handle, {value(1).toString(), value(2).toString()});
            if (id == SpPrepExec)
                ok = runStatement(value(2).toString(), params.mid(3), true);
            break;
        case SpExecute: {
            const int h = value(0).toInt();
            if (!prepared_.contains(h)) {
                error(8179, 4,
                      QStringLiteral("Could not find prepared statement with handle %1.").arg(h));
                ok = false;
            } else {
                ok = runStatement(prepared_.value(h).second, params.mid(1), true);
            }
            break;
        }
        case SpUnprepare:
            // Removing a handle that is not there changes nothing and counts as success.
            prepared_.remove(value(0).toInt());
            break;
        case 0:
            ok = runProcedure(name, params, true);
            break;
        default:
            error(2812, 62, QStringLiteral("Could not find stored procedure '%1'.").arg(procedure));
            ok = false;
            break;
        }
        // The order is fixed: the status, then the output values, then the DoneProc that ends the
        // call.
        out_.returnStatus(ok ? 0 : -6);
        if (handle >= 0)
            outputs.append({0, handle});
        for (const auto& [ordinal, v] : std::as_const(outputs)) {
            // Only parameters that the client marked as output get a value back.
            if (ordinal < params.size() && params.at(ordinal).output)
                out_.returnIntValue(quint16(ordinal), params.at(ordinal).name, v);
        }
        // A separator has been consumed by now, so bytes left over mean another call, and the
        // client is told to read on.
        const bool more = !r.atEnd();
        out_.done(
            TdsTokenWriter::DoneProc,
            quint16((more ? TdsTokenWriter::DoneMore : 0) | (ok ? 0 : TdsTokenWriter::DoneError)),
            CmdExecute, 0);
    }
    send(out_.bytes());
}

// Decides how a text is run: settings succeed without any token, an EXEC of a procedure goes to
// runProcedure(), and everything else to runQuery(). When it returns false the error is already in
// out_, and the caller adds only the status and the done tokens.
bool TdsSession::runStatement(const QString& text, const QList<Param>& params, bool inProc) {
    // Takes an optional dbo prefix, brackets, a version number and a final semicolon: "EXEC
    // dbo.[Foo];1 @A = 5;" gives Foo and "@A = 5". Line breaks between the arguments are allowed.
    static const QRegularExpression exec(
        QStringLiteral("^\\s*EXEC(?:UTE)?\\s+(?:\\[?dbo\\]?\\.)?\\[?([A-Za-z_]\\w*)\\]?(?:;\\d+)?"
                       "(?:\\s+(.*?))?\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression setting(
        QStringLiteral("^\\s*(SET\\s|IF\\s+@@TRANCOUNT|BEGIN\\s+TRAN|COMMIT|ROLLBACK)"),
        QRegularExpression::CaseInsensitiveOption);
    if (setting.match(text).hasMatch())
        return true;
    const QRegularExpressionMatch m = exec.match(text);
    if (!m.hasMatch())
        return runQuery(text, params, inProc);
    QList<Param> args;
    QString parseError;
    // Variables in the argument list are looked up among the call's own parameters and replaced by
    // their values, so the procedure receives values only.
    if (!parseArguments(m.captured(2), params, &args, &parseError)) {
        error(102, 1, parseError);
        return false;
    }
    return runProcedure(m.captured(1), args, inProc);
}

bool TdsSession::runProcedure(const QString& name, const QList<Param>& args, bool inProc) {
    const QString* body = db::ProcedureCatalog::builtIn().find(name);
    // A test can list a procedure as missing; it then fails just like one the catalogue does not
    // have.
    if (body == nullptr ||
        server_.options().missingProcedures.contains(name, Qt::CaseInsensitive)) {
        error(2812, 62, QStringLiteral("Could not find stored procedure '%1'.").arg(name));
        return false;
    }
    // Arguments without names (an ODBC call) go in the order the procedure first names them.
    QStringList declaredNames;
    static const QRegularExpression at(QStringLiteral("@\\w+"));
    // Lists each name once, at its first mention: a body that uses @ID, @Name and @ID again gives
    // @ID, @Name. An unnamed argument gets the name at its own position.
    for (auto it = at.globalMatch(*body); it.hasNext();) {
        const QString found = it.next().captured(0);
        if (!declaredNames.contains(found, Qt::CaseInsensitive))
            declaredNames.append(found);
    }
    QList<Param> named = args;
    for (qsizetype i = 0; i < named.size(); ++i) {
        if (named[i].name.isEmpty() && i < declaredNames.size())
            named[i].name = declaredNames.at(i);
    }
    db::Command command(*database_, db::Command::Kind::StoredProc);
    command.setCommandText(name);
    for (const Param& a : std::as_const(named)) {
        static const QRegularExpression word(QStringLiteral("\\w"));
        const qsizetype at = body->indexOf(a.name, 0, Qt::CaseInsensitive);
        // The character after the match must not continue the name, or @ID would be accepted
        // because the body mentions @IDs.
        const bool declared = at >= 0 && (at + a.name.size() >= body->size() ||
                                          !word.match(body->at(at + a.name.size())).hasMatch());
        if (!declared) {
            error(8145, 2,
                  QStringLiteral("%1 is not a parameter for procedure %2.").arg(a.name, name),
                  name);
            return false;
        }
        // A NULL has no value to judge by, so it is bound by its type alone, which paramType()
        // gives as String when the variant is empty.
        if (a.value.isNull() || !a.value.isValid())
            command.addNullParameter(a.name, paramType(a.value));
        else
            command.addParameter(a.name, paramType(a.value), a.value);
    }
    // Decided from the text before running, because open() and execute() are different calls and
    // only the first leaves rows to read.
    const bool rows = answersRows(*body);
    try {
        if (rows)
            command.open();
        else
            command.execute();
    } catch (const db::DbError& e) {
        // The missing argument is recognised by the wording of the database layer's message.
        // Changing that wording would turn error 201 into the general 50000.
        static const QRegularExpression missing(
            QStringLiteral("^Parameter (@\\w+) was not supplied"));
        const QRegularExpressionMatch m = missing.match(e.message());
        if (m.hasMatch())
            error(201, 4,
                  QStringLiteral("Procedure or function '%1' expects parameter '%2', which was "
                                 "not supplied.")
                      .arg(name, m.captured(1)),
                  name);
        else
            error(50000, 1, e.message(), name);
        // Ends the failed statement inside the call; the caller still adds the status and the
        // DoneProc.
        if (inProc)
            out_.done(TdsTokenWriter::DoneInProc,
                      TdsTokenWriter::DoneMore | TdsTokenWriter::DoneError, 0, 0);
        return false;
    }
    if (!rows)
        return true;
    // All rows are read before any is written: the column types go out first, and they are worked
    // out from the values.
    QList<QVariantList> values;
    for (command.first(); !command.eof(); command.next()) {
        QVariantList row;
        for (int i = 0; i < command.fieldCount(); ++i)
            row.append(command.field(i).value());
        values.append(row);
    }
    const QList<TdsColumn> columns = columnTypes(command.fieldNames(), values);
    out_.columns(columns, server_.collationBytes());
    for (const QVariantList& row : std::as_const(values))
        out_.row(columns, row);
    // Inside a call the result set is not the end of the reply, so the token says that more
    // follows.
    out_.done(inProc ? TdsTokenWriter::DoneInProc : TdsTokenWriter::Done,
              quint16(TdsTokenWriter::DoneCount | (inProc ? TdsTokenWriter::DoneMore : 0)),
              CmdSelect, quint64(values.size()));
    return true;
}

// Rewrites a Transact-SQL text for SQLite, binds the parameters and writes the result with its
// closing token. It returns false after an error, whose message and done token are then both in
// out_.
bool TdsSession::runQuery(const QString& sql, const QList<Param>& params, bool inProc) {
    // SQLite has no such view, so any text that mentions it gets the fixed two-column list,
    // whatever else it asks for.
    if (sql.contains(QStringLiteral("sys.procedures"), Qt::CaseInsensitive))
        return answerProcedureCatalogue(inProc);
    QString text = sql;
    // The catalogue view kestrelctl init looks at, from SQLite's own.
    text.replace(QStringLiteral("INFORMATION_SCHEMA.TABLES"),
                 QStringLiteral("(SELECT name AS TABLE_NAME, 'BASE TABLE' AS TABLE_TYPE FROM "
                                "sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%')"),
                 Qt::CaseInsensitive);
    // Transact-SQL's table definitions and nvarchar literals, as SQLite takes them: an identity
    // key becomes SQLite's row id, so rows inserted without one are numbered as on SQL Server.
    static const QRegularExpression identity(
        QStringLiteral("\\bINT\\s+IDENTITY\\s*\\(\\s*1\\s*,\\s*1\\s*\\)\\s+NOT\\s+NULL\\s+"
                       "PRIMARY\\s+KEY"),
        QRegularExpression::CaseInsensitiveOption);
    // Turns NVARCHAR(MAX) into plain NVARCHAR. A call such as MAX(x) does not match, because the
    // word itself must be in the parentheses.
    static const QRegularExpression max(QStringLiteral("\\(\\s*MAX\\s*\\)"),
                                        QRegularExpression::CaseInsensitiveOption);
    // The character before the N must not be part of a word, so the end of 'JOHN' is left alone.
    // That character is captured and put back by the replacement.
    static const QRegularExpression nationalText(QStringLiteral("(^|[^\\w'])N'"));
    text.replace(identity, QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"));
    text.replace(max, QString());
    text.replace(nationalText, QStringLiteral("\\1'"));
    // The same number that send() puts in the packet header: session 3 is 53 in both places.
    text.replace(QStringLiteral("@@SPID"), QString::number(50 + number_), Qt::CaseInsensitive);
    // Always 0, since transaction commands are acknowledged and not carried out.
    text.replace(QStringLiteral("@@TRANCOUNT"), QStringLiteral("0"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("@@VERSION"),
                 QStringLiteral("'Microsoft SQL Server 2008 (tds-double)'"), Qt::CaseInsensitive);
    db::ParameterList list;
    for (const Param& p : params)
        list.append(db::Parameter{p.name, paramType(p.value), p.value});
    // Both error exits below close the statement with these flags. Inside a call DoneMore is added
    // because the caller's tokens follow.
    const quint16 errorDone =
        quint16(TdsTokenWriter::DoneError | (inProc ? TdsTokenWriter::DoneMore : 0));
    const auto doneToken = inProc ? TdsTokenWriter::DoneInProc : TdsTokenWriter::Done;
    db::PreparedStatement statement;
    try {
        // Turns the named parameters into a statement with values in order. A name it cannot
        // supply comes back as an exception and is reported as an undeclared variable.
        statement = db::bindNamedPlaceholders(text, list);
    } catch (const db::DbError& e) {
        error(137, 2, QStringLiteral("Must declare the scalar variable: %1").arg(e.message()));
        out_.done(doneToken, errorDone, 0, 0);
        return false;
    }
    QSqlQuery query(database_->database());
    // Has to be set before the query runs. The rows are read once from front to back, so the
    // driver need not keep them.
    query.setForwardOnly(true);
    bool ok = query.prepare(statement.sql);
    for (qsizetype i = 0; ok && i < statement.values.size(); ++i)
        query.bindValue(int(i), statement.values.at(i));
    // Runs only if preparing worked, so that lastError() still speaks of the first failure.
    if (ok)
        ok = query.exec();
    if (!ok) {
        error(50000, 1, query.lastError().text());
        out_.done(doneToken, errorDone, 0, 0);
        return false;
    }
    if (!query.isSelect()) {
        // Qt gives -1 when the number is unknown; without the lower bound it would become a huge
        // unsigned count.
        const int affected = query.numRowsAffected();
        out_.done(doneToken,
                  quint16(TdsTokenWriter::DoneCount | (inProc ? TdsTokenWriter::DoneMore : 0)),
                  0xC5, quint64(qMax(0, affected)));
        return true;
    }
    const QSqlRecord record = query.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    QList<QVariantList> values;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < record.count(); ++i)
            row.append(query.value(i));
        values.append(row);
    }
    // The columns are announced even when there are no rows, so the client still learns their
    // names.
    const QList<TdsColumn> columns = columnTypes(names, values);
    out_.columns(columns, server_.collationBytes());
    for (const QVariantList& row : std::as_const(values))
        out_.row(columns, row);
    out_.done(doneToken,
              quint16(TdsTokenWriter::DoneCount | (inProc ? TdsTokenWriter::DoneMore : 0)),
              CmdSelect, quint64(values.size()));
    return true;
}

// Answers one row for each procedure and parameter, leaving out what the test options declare
// missing, so that a client's check of the installation can be made to find gaps.
bool TdsSession::answerProcedureCatalogue(bool inProc) {
    const db::ProcedureCatalog& catalogue = db::ProcedureCatalog::builtIn();
    QStringList names = catalogue.names();
    names.sort(Qt::CaseInsensitive);
    QList<QVariantList> values;
    static const QRegularExpression at(QStringLiteral("@\\w+"));
    for (const QString& name : std::as_const(names)) {
        if (server_.options().missingProcedures.contains(name, Qt::CaseInsensitive))
            continue;
        // A real server knows a procedure's parameters from its head, never its comments.
        static const QRegularExpression comment(QStringLiteral("--[^\\n]*"));
        QStringList declared;
        for (auto it = at.globalMatch(QString(*catalogue.find(name)).remove(comment));
             it.hasNext();) {
            const QString found = it.next().captured(0);
            if (!declared.contains(found, Qt::CaseInsensitive))
                declared.append(found);
        }
        // A procedure without parameters still needs a row to be seen; its second column is a NULL
        // of string type.
        if (declared.isEmpty())
            values.append({name, QVariant(QMetaType(QMetaType::QString))});
        for (const QString& parameter : std::as_const(declared)) {
            // The option names a parameter as procedure.@parameter. It hides it from this list
            // only; runProcedure() still accepts it.
            if (!server_.options().missingParameters.contains(name + u'.' + parameter,
                                                              Qt::CaseInsensitive))
                values.append({name, parameter});
        }
    }
    const QList<TdsColumn> columns =
        columnTypes({QStringLiteral("procedure_name"), QStringLiteral("parameter_name")}, values);
    out_.columns(columns, server_.collationBytes());
    for (const QVariantList& row : std::as_const(values))
        out_.row(columns, row);
    out_.done(inProc ? TdsTokenWriter::DoneInProc : TdsTokenWriter::Done,
              quint16(TdsTokenWriter::DoneCount | (inProc ? TdsTokenWriter::DoneMore : 0)),
              CmdSelect, quint64(values.size()));
    return true;
}

// Logs the error and appends its message, but no done token: the caller must still close the
// statement or call, or the client would go on waiting.
void TdsSession::error(quint32 number, quint8 state, const QString& text,
                       const QString& procedure) {
    server_.log(QStringLiteral("session %1: error %2: %3").arg(number_).arg(number).arg(text));
    out_.message(true, number, state, 16, text, procedure);
}

void TdsSession::send(const QByteArray& tokens) {
    // The packet size includes the header. With 4096 there is room for 4088, so 5000 bytes go out
    // as 4088 and 912, and only the second packet has the final status bit.
    const qsizetype room = packetSize_ - 8;
    qsizetype at = 0;
    // The body runs at least once, so an empty reply still sends a header with the final bit and
    // the client is not left waiting.
    do {
        const QByteArray chunk = tokens.mid(at, room);
        at += chunk.size();
        const bool last = at >= tokens.size();
        char header[8];
        header[0] = char(PacketReply);
        header[1] = char(last ? 0x01 : 0x00);
        // Length and session number are big-endian, and the length counts the header as well.
        qToBigEndian(quint16(chunk.size() + 8), header + 2);
        qToBigEndian(quint16(50 + number_), header + 4);
        // Counts on across replies; the header keeps only the low byte, so it starts over after
        // 255.
        header[6] = char(++packetId_);
        header[7] = 0;
        socket_->write(header, 8);
        socket_->write(chunk);
    } while (at < tokens.size());
    socket_->flush();
}

void TdsSession::close() {
    // Bytes already written are still delivered before the socket closes, so a refusal sent just
    // before reaches the client. The disconnected signal then deletes the session.
    socket_->disconnectFromHost();
}

} // namespace kestrel::test
