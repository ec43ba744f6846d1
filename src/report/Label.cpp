/*
 * Stores new text, then lets an autosized label refit.
 */
#include "report/Label.h"

namespace kestrel::report {

void Label::setText(const QString& text) {
    text_ = text;
    contentChanged();
}

} // namespace kestrel::report
