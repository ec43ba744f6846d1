#include "report/DataField.h"

#include "report/DataSource.h"

#include <stdexcept>

namespace kestrel::report {

QString DataField::displayText() const {
    if (!source_ || column_.isEmpty())
        return {};
    if (!source_->hasField(column_))
        throw std::runtime_error("data field " + name().toStdString() +
                                 ": the data has no column '" + column_.toStdString() + "'");
    if (source_->eof())
        return {};
    return source_->fieldText(column_);
}

} // namespace kestrel::report
