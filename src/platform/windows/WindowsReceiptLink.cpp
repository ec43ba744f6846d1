#include "platform/ReceiptLink.h"

namespace kestrel::platform {

namespace {

// Receipt printers on Windows (raw TCP, the spooler, a COM port) come with Windows printing;
// until then a ticket for one fails with this reason instead of vanishing.
class UnsupportedReceiptLink final : public ReceiptLink {
public:
    bool open(QString* error) override {
        *error = QStringLiteral("receipt printers are not supported on Windows yet");
        return false;
    }
    bool write(const QByteArray& bytes, QString* error) override {
        (void)bytes;
        return open(error);
    }
    bool finish(QString* error) override { return open(error); }
    void close() override {}
};

} // namespace

std::unique_ptr<ReceiptLink> ReceiptLink::make(const ReceiptPrinter& printer) {
    (void)printer;
    return std::make_unique<UnsupportedReceiptLink>();
}

} // namespace kestrel::platform
