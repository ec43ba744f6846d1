#pragma once

#include "platform/ReceiptLink.h"

namespace kestrel::platform {

// A device file: the kernel's USB printer class (/dev/usb/lpN), a serial port or a parallel
// port. Written without blocking, so an unplugged or paused printer fails its ticket in time.
// A terminal (a serial port) is put in raw mode first: the line discipline would turn the
// raster's 0x0A bytes into CR LF.
class DeviceReceiptLink final : public ReceiptLink {
public:
    explicit DeviceReceiptLink(ReceiptPrinter printer) : printer_(std::move(printer)) {}
    ~DeviceReceiptLink() override { close(); }

    bool open(QString* error) override;
    bool write(const QByteArray& bytes, QString* error) override;
    bool finish(QString* error) override;
    void close() override;
    bool canRead() const override;
    bool read(QByteArray* bytes, int waitMs, QString* error) override;
    qint64 unsentBytes() const override;

private:
    ReceiptPrinter printer_;
    int fd_ = -1;
    bool terminal_ = false;
    bool readable_ = false;
};

} // namespace kestrel::platform
