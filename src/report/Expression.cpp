/*
 * Evaluates an engine expression against the report its band belongs to, reading the report's
 * clock or page number at the moment of the call.
 */
#include "report/Expression.h"

#include "report/Band.h"
#include "report/Report.h"

#include <stdexcept>

namespace kestrel::report {

QString Expression::displayText() const {
    const Report& report = band()->report();
    // Blanks around the name are dropped as well, so " time " matches TIME.
    const QString e = expression_.trimmed().toUpper();
    if (e == u"TIME")
        return report.now().time().toString(report.timeFormat());
    if (e == u"DATE")
        return report.now().date().toString(QStringLiteral("yyyy/MM/dd"));
    if (e == u"PAGENUMBER")
        return QString::number(report.pageNumber());
    // An empty expression matches none of the names and throws too.
    throw std::runtime_error("expression " + name().toStdString() + ": cannot evaluate '" +
                             expression_.toStdString() + "'");
}

} // namespace kestrel::report
