#pragma once

#include <QString>

#include <stdexcept>

namespace kestrel::db {

// Raised by command objects, like the provider errors their callers are written to catch.
class DbError final : public std::runtime_error {
public:
    explicit DbError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace kestrel::db
