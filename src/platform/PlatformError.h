#pragma once

#include <QString>

#include <stdexcept>

namespace kestrel::platform {

// Raised by a platform layer when the system refuses (an unreadable registry file, no host name).
class PlatformError final : public std::runtime_error {
public:
    explicit PlatformError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace kestrel::platform
