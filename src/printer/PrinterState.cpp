/*
 * Words a printer's state for people to read: a ready printer gets no reason, and an unknown one
 * shows its reason only when it has one.
 */
#include "printer/PrinterState.h"

namespace kestrel::print {

QString PrinterState::describe() const {
    switch (level) {
    case Level::Ready:
        return QStringLiteral("ready");
    case Level::Warning:
        return QStringLiteral("warning: ") + reason;
    case Level::Fault:
        return QStringLiteral("fault: ") + reason;
    case Level::Unknown:
        break;
    }
    return reason.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("unknown: ") + reason;
}

} // namespace kestrel::print
