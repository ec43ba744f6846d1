#pragma once

#include "report/Control.h"

namespace kestrel::report {

class DataSource;

// Shows one column of the data source's current row. Without a source or a column it is
// empty; a column the source lacks fails the pass.
class DataField final : public Control {
public:
    DataField(QString name, Band* band) : Control(ControlKind::DataField, std::move(name), band) {}

    DataSource* dataSource() const { return source_; }
    void setDataSource(DataSource* source) { source_ = source; }
    const QString& column() const { return column_; }
    void setColumn(const QString& column) { column_ = column; }

    QString displayText() const override;
    std::unique_ptr<Control> clone() const override { return std::make_unique<DataField>(*this); }

private:
    DataSource* source_ = nullptr;
    QString column_;
};

} // namespace kestrel::report
