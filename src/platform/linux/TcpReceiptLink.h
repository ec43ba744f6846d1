#pragma once

#include "platform/ReceiptLink.h"

namespace kestrel::platform {

// Raw TCP (port 9100), non-blocking with poll. A ticket counts as sent only when the printer's
// TCP stack acknowledged its last byte (the socket's send queue is empty): bytes still in our
// kernel when the printer drops the connection would otherwise pass for printed.
class TcpReceiptLink final : public ReceiptLink {
public:
    explicit TcpReceiptLink(ReceiptPrinter printer) : printer_(std::move(printer)) {}
    ~TcpReceiptLink() override { close(); }

    bool open(QString* error) override;
    bool write(const QByteArray& bytes, QString* error) override;
    bool finish(QString* error) override;
    void close() override;
    bool canRead() const override;
    bool read(QByteArray* bytes, int waitMs, QString* error) override;
    qint64 unsentBytes() const override;

    // How long a printer has, after the last byte, to close or reset the connection.
    static constexpr int CloseWaitSecs = 2;

private:
    QString where() const;
    QString socketError(const QString& doing) const;

    ReceiptPrinter printer_;
    int fd_ = -1;
    qint64 written_ = 0;
};

} // namespace kestrel::platform
