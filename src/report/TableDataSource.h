#pragma once

#include "report/DataSource.h"

#include <QList>
#include <QStringList>

namespace kestrel::report {

// An in-memory table of texts: for tests, benchmarks and reports built from plain lists.
class TableDataSource final : public DataSource {
public:
    TableDataSource() = default;
    explicit TableDataSource(QStringList columns) : columns_(std::move(columns)) {}

    void setColumns(QStringList columns) { columns_ = std::move(columns); }
    // Missing trailing cells read as empty text.
    void addRow(QStringList cells) { rows_.append(std::move(cells)); }
    void clearRows() {
        rows_.clear();
        row_ = 0;
    }

    void first() override { row_ = 0; }
    void next() override;
    bool eof() const override { return row_ >= rows_.size(); }
    int recordCount() const override { return static_cast<int>(rows_.size()); }
    bool hasField(const QString& name) const override { return columnIndex(name) >= 0; }
    QString fieldText(const QString& name) const override;

private:
    int columnIndex(const QString& name) const;

    QStringList columns_;
    QList<QStringList> rows_;
    qsizetype row_ = 0;
};

} // namespace kestrel::report
