#pragma once

#include <QPoint>

namespace kestrel {

// Where the print operations' error balloons point: near the notification area, at the
// bottom right of the primary screen's work area; the origin without a screen.
QPoint NotificationAreaPoint();

} // namespace kestrel
