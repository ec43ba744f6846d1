#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace kestrel::test {

// The column types the installation's procedures answer with.
enum class TdsColumnType { Int, BigInt, Bit, Float, Money, DateTime, NVarChar };

struct TdsColumn {
    QString name;
    TdsColumnType type = TdsColumnType::NVarChar;
};

// The tokens of a server's answer, written little-endian as TDS 7.2 and later have them.
class TdsTokenWriter final {
public:
    enum DoneStatus : quint16 {
        DoneFinal = 0x0000,
        DoneMore = 0x0001,
        DoneError = 0x0002,
        DoneCount = 0x0010,
        DoneAttention = 0x0020,
    };
    enum DoneToken : quint8 { Done = 0xFD, DoneProc = 0xFE, DoneInProc = 0xFF };

    // The five collation bytes of a server collation.
    static QByteArray collation(quint32 lcid);

    void envChange(quint8 type, const QString& newValue, const QString& oldValue);
    void envChangeCollation(const QByteArray& collation);
    void message(bool error, quint32 number, quint8 state, quint8 severity, const QString& text,
                 const QString& procedure = QString(), quint32 line = 1);
    void loginAck(quint32 tdsVersion);
    void columns(const QList<TdsColumn>& columns, const QByteArray& collation);
    // One row; a value that does not fit its column's type is sent as NULL.
    void row(const QList<TdsColumn>& columns, const QVariantList& values);
    void done(DoneToken token, quint16 status, quint16 command, quint64 rowCount);
    void returnStatus(qint32 value);
    void returnIntValue(quint16 ordinal, const QString& name, qint32 value);

    const QByteArray& bytes() const { return out_; }
    void clear() { out_.clear(); }

private:
    void u8(quint8 v) { out_.append(char(v)); }
    void u16(quint16 v);
    void u32(quint32 v);
    void u64(quint64 v);
    void bVarchar(const QString& text);
    void usVarchar(const QString& text);
    void typeInfo(TdsColumnType type, const QByteArray& collation);
    void value(TdsColumnType type, const QVariant& v);

    QByteArray out_;
};

QByteArray toUtf16Le(const QString& text);

} // namespace kestrel::test
