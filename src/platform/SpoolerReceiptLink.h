#pragma once

#include "platform/ReceiptLink.h"

namespace kestrel::platform {

class PrintSpooler;

// A raw queue of the spooler: the job's bytes are gathered and handed to the spooler as one raw
// job, which it spools and retries. Sent means the spooler accepted the job.
class SpoolerReceiptLink final : public ReceiptLink {
public:
    SpoolerReceiptLink(ReceiptPrinter printer, PrintSpooler& spooler)
        : printer_(std::move(printer)), spooler_(spooler) {}

    bool open(QString* error) override;
    bool write(const QByteArray& bytes, QString* error) override;
    bool finish(QString* error) override;
    void close() override { job_.clear(); }

private:
    ReceiptPrinter printer_;
    PrintSpooler& spooler_;
    QByteArray job_;
};

} // namespace kestrel::platform
