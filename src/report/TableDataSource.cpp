/*
 * One cursor walks the rows and rests just past the last, where every field reads as empty.
 */
#include "report/TableDataSource.h"

namespace kestrel::report {

void TableDataSource::next() {
    if (row_ < rows_.size())
        ++row_;
}

int TableDataSource::columnIndex(const QString& name) const {
    // Of names differing only in case, the leftmost wins.
    for (qsizetype i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QString TableDataSource::fieldText(const QString& name) const {
    const int column = columnIndex(name);
    // eof() must be ruled out before rows_ is indexed.
    if (column < 0 || eof())
        return {};
    const QStringList& cells = rows_[row_];
    return column < cells.size() ? cells[column] : QString();
}

} // namespace kestrel::report
