/*
 * Shows a balloon for a message kind and hands back a guarded pointer to it.
 */
#include "app/Notifications.h"

#include "app/TBalloon.h"

namespace kestrel {

QPointer<TBalloon> ShowBalloonMsg(int X, int Y, const QString& Text, std::uint8_t Kind) {
    auto* balloon = new TBalloon(nullptr);
    // The test uses X before the shift by 8: 149 takes the first position, 150 the second.
    const TBalloonPosition position =
        X < 150 ? TBalloonPosition::blnArrowTopRight : TBalloonPosition::blnArrowTopLeft;
    // The number before position counts half seconds, so 3 is 1.5 s.
    switch (Kind) {
    case 0:
        balloon->ShowBalloon(X + 8, Y + 30, QString(), Text, TBalloonType::blnInfo, 2, position);
        break;
    case 1:
        balloon->ShowBalloon(X + 8, Y + 30, QString(), Text, TBalloonType::blnError, 4, position);
        break;
    default:
        balloon->ShowBalloon(X + 8, Y + 30, QString(), Text, TBalloonType::blnWarning, 3, position);
        break;
    }
    return balloon;
}

} // namespace kestrel
