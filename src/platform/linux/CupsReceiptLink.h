#pragma once

#include "platform/ReceiptLink.h"

namespace kestrel::platform {

// A raw CUPS queue: the job's bytes are gathered and handed to CUPS as one raw job, which CUPS
// spools and retries. Sent means CUPS accepted the job.
class CupsReceiptLink final : public ReceiptLink {
public:
    explicit CupsReceiptLink(ReceiptPrinter printer) : printer_(std::move(printer)) {}

    bool open(QString* error) override;
    bool write(const QByteArray& bytes, QString* error) override;
    bool finish(QString* error) override;
    void close() override { job_.clear(); }

private:
    ReceiptPrinter printer_;
    QByteArray job_;
};

} // namespace kestrel::platform
