#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>

namespace kestrel {

class TBalloon;

// A balloon whose arrow points at (X + 8, Y + 30): above and to the right of the point near
// the left edge of the screen, else above and to the left; 0 information for 1 s, 1 error for
// 2 s, anything else warning for 1.5 s. Nothing keeps the balloon; the pointer is only for
// looking at it and turns null once it is gone.
QPointer<TBalloon> ShowBalloonMsg(int X, int Y, const QString& Text, std::uint8_t Kind);

} // namespace kestrel
