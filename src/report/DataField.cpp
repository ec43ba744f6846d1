#include "report/DataField.h"

#include "report/DataSource.h"

#include <stdexcept>

namespace kestrel::report {

QString DataField::displayText() const {
    // No row, nothing to show: a closed or empty source prints no detail row anyway.
    if (!source_ || column_.isEmpty() || source_->eof())
        return {};
    if (!source_->hasField(column_))
        throw std::runtime_error("data field " + name().toStdString() +
                                 ": the data has no column '" + column_.toStdString() + "'");
    return source_->fieldText(column_);
}

} // namespace kestrel::report
