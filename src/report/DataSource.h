#pragma once

#include <QString>

namespace kestrel::report {

// The rows a report walks: the detail band prints once per row. The engine walks it from
// first() in every pass. fieldText() may throw std::exception; the engine turns that into a
// failed pass.
class DataSource {
public:
    virtual ~DataSource() = default;

    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    virtual int recordCount() const = 0;
    virtual bool hasField(const QString& name) const = 0;
    // Of the current row, as display text.
    virtual QString fieldText(const QString& name) const = 0;
};

} // namespace kestrel::report
