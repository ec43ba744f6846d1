/*
 * Sets up a wrapping memo and refits an autosized one when its lines change.
 */
#include "report/Memo.h"

namespace kestrel::report {

Memo::Memo(QString name, Band* band) : Control(ControlKind::Memo, std::move(name), band) {
    setWordWrap(true);
}

void Memo::setLines(const QStringList& lines) {
    lines_ = lines;
    contentChanged();
}

} // namespace kestrel::report
