#pragma once

#include "layout/LayoutContext.h"

namespace kestrel {

class TRep_Form;

// Lays the line table out right to left: the row-number block, one caption and one cell per
// column with widths in proportion to ColumnWeights, the separators, and the comment cell of
// the comment rows. False with an English reason in error when the columns cannot be laid
// out (more than 12, more than the lists hold, no width to share out).
bool LayoutLineTable(TRep_Form& form, const LayoutContext& context, QString* error);

// The data column whose text the comment rows print.
inline const QString& CommentColumnName() {
    static const QString name = QStringLiteral("FCI_Comment");
    return name;
}

} // namespace kestrel
