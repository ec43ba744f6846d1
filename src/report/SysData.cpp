/*
 * Formats the owning report's counters and clock afresh at each call, so the text depends on when
 * it is asked for.
 */
#include "report/SysData.h"

#include "report/Band.h"
#include "report/Report.h"

namespace kestrel::report {

QString SysData::displayText() const {
    const Report& report = band()->report();
    switch (data_) {
    case SysDataKind::DetailNo:
        return QString::number(report.detailNumber());
    case SysDataKind::Time:
        return report.now().time().toString(report.timeFormat());
    case SysDataKind::Date:
        // Fixed pattern: timeFormat() shapes the time only.
        return report.now().date().toString(QStringLiteral("yyyy/MM/dd"));
    case SysDataKind::PageNumber:
        return QString::number(report.pageNumber());
    }
    return {};
}

} // namespace kestrel::report
