/*
 * Builds the bytes of a TDS server answer by appending tokens to one buffer, which the caller
 * reads through bytes() and empties with clear(). Tokens go out in call order and no order is
 * checked, so columns() has to come before its rows, and row() needs the same column list because
 * row values carry no type of their own. Tokens with a length field reserve it, write their body
 * and then fill it in. Column types are declared by typeInfo() and encoded by value(), so the two
 * must agree on every type's size and NULL form.
 */
#include "support/TdsTokenWriter.h"

#include <QDateTime>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace kestrel::test {

namespace {

constexpr quint8 TokenEnvChange = 0xE3;
constexpr quint8 TokenError = 0xAA;
constexpr quint8 TokenInfo = 0xAB;
constexpr quint8 TokenLoginAck = 0xAD;
constexpr quint8 TokenColMetadata = 0x81;
constexpr quint8 TokenRow = 0xD1;
constexpr quint8 TokenReturnStatus = 0x79;
constexpr quint8 TokenReturnValue = 0xAC;

// The nullable forms of the types: each value carries its own length, which is what lets a NULL be
// sent in any column.
constexpr quint8 TypeIntN = 0x26;
constexpr quint8 TypeBitN = 0x68;
constexpr quint8 TypeFloatN = 0x6D;
constexpr quint8 TypeMoneyN = 0x6E;
constexpr quint8 TypeDateTimeN = 0x6F;
constexpr quint8 TypeNVarChar = 0xE7;

// Length-prefixed token bodies are written first and measured afterwards.
void prefixLength(QByteArray& out, qsizetype at) {
    // The two length bytes at `at` don't count themselves: with `at` 1 and a buffer of 10 bytes
    // the length is 7, written as 07 00.
    const quint16 size = quint16(out.size() - at - 2);
    out[at] = char(size & 0xFF);
    out[at + 1] = char(size >> 8);
}

} // namespace

// Works on UTF-16 code units, so the result is exactly twice text.size() bytes and a surrogate
// pair counts as two. The length prefixes rely on this.
QByteArray toUtf16Le(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QByteArray TdsTokenWriter::collation(quint32 lcid) {
    // Case-insensitive, accent-sensitive, kana- and width-insensitive (_CI_AS), sort id 0:
    // the client takes the code page from the locale.
    const quint32 info = lcid | (0x1u << 20) | (0x1u << 22) | (0x1u << 23);
    // The locale must stay within the low 20 bits or it would run into the flags. 0x0409 gives
    // 0x00D00409, sent as 09 04 D0 00, and the fifth byte stays 0 as the sort id.
    QByteArray out(5, '\0');
    qToLittleEndian(info, out.data());
    return out;
}

void TdsTokenWriter::u16(quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out_.append(b, 2);
}

void TdsTokenWriter::u32(quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out_.append(b, 4);
}

void TdsTokenWriter::u64(quint64 v) {
    char b[8];
    qToLittleEndian(v, b);
    out_.append(b, 8);
}

// The prefix counts UTF-16 units, not bytes: nine characters give a 9 and 18 bytes. Cutting at 255
// keeps the count within its byte.
void TdsTokenWriter::bVarchar(const QString& text) {
    const QString cut = text.left(255);
    u8(quint8(cut.size()));
    out_.append(toUtf16Le(cut));
}

void TdsTokenWriter::usVarchar(const QString& text) {
    const QString cut = text.left(32767);
    u16(quint16(cut.size()));
    out_.append(toUtf16Le(cut));
}

void TdsTokenWriter::envChange(quint8 type, const QString& newValue, const QString& oldValue) {
    u8(TokenEnvChange);
    // An offset rather than a pointer, since later appends may reallocate the buffer.
    const qsizetype at = out_.size();
    u16(0);
    u8(type);
    bVarchar(newValue);
    bVarchar(oldValue);
    prefixLength(out_, at);
}

// A collation is raw bytes with a length in bytes, so it can't go through envChange(), which would
// send it as UTF-16 text. The closing 0 is an empty old value.
void TdsTokenWriter::envChangeCollation(const QByteArray& collation) {
    u8(TokenEnvChange);
    const qsizetype at = out_.size();
    u16(0);
    u8(7);
    u8(quint8(collation.size()));
    out_.append(collation);
    u8(0);
    prefixLength(out_, at);
}

void TdsTokenWriter::message(bool error, quint32 number, quint8 state, quint8 severity,
                             const QString& text, const QString& procedure, quint32 line) {
    u8(error ? TokenError : TokenInfo);
    const qsizetype at = out_.size();
    u16(0);
    u32(number);
    u8(state);
    u8(severity);
    usVarchar(text);
    bVarchar(QStringLiteral("TDSDOUBLE"));
    bVarchar(procedure);
    u32(line);
    prefixLength(out_, at);
}

void TdsTokenWriter::loginAck(quint32 tdsVersion) {
    u8(TokenLoginAck);
    const qsizetype at = out_.size();
    u16(0);
    u8(1); // T-SQL
    char v[4];
    // The version is big-endian, unlike the integers written by u16(), u32() and u64().
    qToBigEndian(tdsVersion, v);
    out_.append(v, 4);
    bVarchar(QStringLiteral("Microsoft SQL Server"));
    // 10.0.4000: SQL Server 2008.
    u8(10);
    u8(0);
    // The build number goes high byte first: 0x0FA0 is 4000.
    u8(0x0F);
    u8(0xA0);
    prefixLength(out_, at);
}

// The size given here is the column's maximum. It also tells Int from BigInt, which share one type
// byte. Only NVarChar uses the collation.
void TdsTokenWriter::typeInfo(TdsColumnType type, const QByteArray& collation) {
    switch (type) {
    case TdsColumnType::Int:
        u8(TypeIntN);
        u8(4);
        break;
    case TdsColumnType::BigInt:
        u8(TypeIntN);
        u8(8);
        break;
    case TdsColumnType::Bit:
        u8(TypeBitN);
        u8(1);
        break;
    case TdsColumnType::Float:
        u8(TypeFloatN);
        u8(8);
        break;
    case TdsColumnType::Money:
        u8(TypeMoneyN);
        u8(8);
        break;
    case TdsColumnType::DateTime:
        u8(TypeDateTimeN);
        u8(8);
        break;
    case TdsColumnType::NVarChar:
        u8(TypeNVarChar);
        u16(8000);
        out_.append(collation);
        break;
    }
}

void TdsTokenWriter::columns(const QList<TdsColumn>& columns, const QByteArray& collation) {
    u8(TokenColMetadata);
    u16(quint16(columns.size()));
    for (const TdsColumn& c : columns) {
        u32(0);      // user type
        u16(0x0001); // nullable
        typeInfo(c.type, collation);
        bVarchar(c.name);
    }
}

void TdsTokenWriter::value(TdsColumnType type, const QVariant& v) {
    const bool null = v.isNull() || !v.isValid();
    // Cleared by a failed conversion too, so NULL and unconvertible values take the same
    // zero-length exit in the numeric cases.
    bool ok = !null;
    switch (type) {
    case TdsColumnType::Int:
    case TdsColumnType::BigInt: {
        const qlonglong n = ok ? v.toLongLong(&ok) : 0;
        if (!ok) {
            u8(0);
            return;
        }
        if (type == TdsColumnType::Int) {
            u8(4);
            u32(quint32(qint32(n)));
        } else {
            u8(8);
            u64(quint64(n));
        }
        return;
    }
    case TdsColumnType::Bit: {
        const qlonglong n = ok ? v.toLongLong(&ok) : 0;
        if (!ok) {
            u8(0);
            return;
        }
        u8(1);
        u8(n != 0 ? 1 : 0);
        return;
    }
    case TdsColumnType::Float: {
        const double d = ok ? v.toDouble(&ok) : 0;
        if (!ok) {
            u8(0);
            return;
        }
        u8(8);
        quint64 bits = 0;
        // Copies the bit pattern unchanged, so u64() can put it in little-endian order on any
        // host.
        std::memcpy(&bits, &d, 8);
        u64(bits);
        return;
    }
    case TdsColumnType::Money: {
        const double d = ok ? v.toDouble(&ok) : 0;
        if (!ok) {
            u8(0);
            return;
        }
        // Ten-thousandths, the high half first.
        const qint64 units = qint64(std::llround(d * 10000.0));
        u8(8);
        // 12.34 becomes 123400 units: a high half of 0, then 0x0001E208. Each half is
        // little-endian in itself.
        u32(quint32(quint64(units) >> 32));
        u32(quint32(quint64(units) & 0xFFFFFFFFu));
        return;
    }
    case TdsColumnType::DateTime: {
        QDateTime t;
        if (ok) {
            t = v.toDateTime();
            if (!t.isValid())
                t = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // Relabels the date and clock time as UTC without converting them, so they are sent as
            // they read.
            t.setTimeSpec(Qt::UTC);
        }
        if (!t.isValid()) {
            u8(0);
            return;
        }
        const QDate epoch(1900, 1, 1);
        const qint64 days = epoch.daysTo(t.date());
        const qint64 ms = t.time().msecsSinceStartOfDay();
        u8(8);
        // Days before 1900 are negative and keep their two's complement form.
        u32(quint32(qint32(days)));
        // Time counts in 1/300 second, rounded to the nearest: 10 ms gives (3000 + 500) / 1000 =
        // 3.
        u32(quint32((ms * 300 + 500) / 1000));
        return;
    }
    case TdsColumnType::NVarChar: {
        if (null) {
            // Length 0 already means an empty text, so NULL needs this separate mark.
            u16(0xFFFF);
            return;
        }
        // 4000 units are the 8000 bytes that typeInfo() declares.
        const QByteArray text = toUtf16Le(v.toString().left(4000));
        u16(quint16(text.size()));
        out_.append(text);
        return;
    }
    }
}

// The column list sets how many values are written: missing ones become NULL and surplus ones are
// ignored.
void TdsTokenWriter::row(const QList<TdsColumn>& columns, const QVariantList& values) {
    u8(TokenRow);
    for (qsizetype i = 0; i < columns.size(); ++i)
        value(columns.at(i).type, i < values.size() ? values.at(i) : QVariant());
}

void TdsTokenWriter::done(DoneToken token, quint16 status, quint16 command, quint64 rowCount) {
    u8(token);
    u16(status);
    u16(command);
    u64(rowCount);
}

void TdsTokenWriter::returnStatus(qint32 value) {
    u8(TokenReturnStatus);
    u32(quint32(value));
}

// Describes and encodes the value like an Int column, which is why an empty collation is enough.
void TdsTokenWriter::returnIntValue(quint16 ordinal, const QString& name, qint32 v) {
    u8(TokenReturnValue);
    u16(ordinal);
    bVarchar(name);
    u8(0x01); // an output parameter
    u32(0);
    u16(0x0001);
    typeInfo(TdsColumnType::Int, QByteArray());
    value(TdsColumnType::Int, v);
}

} // namespace kestrel::test
