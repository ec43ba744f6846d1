#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace kestrel::print {

// A value of the database that a request cannot go on without; ends the request and says
// which value it was.
class PrintRequestError final : public std::runtime_error {
public:
    explicit PrintRequestError(const QString& message);
};

// The decimal integer of a print line id or receipt group; raises PrintRequestError naming
// What and the text when it is not one.
std::int32_t StrictInteger(const QString& Text, const QString& What);

} // namespace kestrel::print
