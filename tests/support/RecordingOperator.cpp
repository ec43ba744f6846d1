/*
 * Notes each message, tray and busy call by name in Calls and keeps its details in a list or
 * counter of its own. Only ShowMsg has to answer: OnShowMsg decides first, then the Answers queue,
 * then the headless default. The close handler is held until TriggerClose runs it, and neither
 * step is noted in Calls.
 */
#include "support/RecordingOperator.h"

#include "app/HeadlessOperator.h"

namespace kestrel::fake {

int RecordingOperator::ShowMsg(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons,
                               std::uint8_t Layout) {
    Calls << QStringLiteral("ShowMsg");
    Msgs.push_back({Text, Kind, Buttons, Layout});
    // A copy, because a handler that leads to another ShowMsg makes Msgs grow, which can move its
    // elements.
    const Msg msg = Msgs.back();
    // While a handler is set, queued Answers stay unused.
    if (OnShowMsg)
        return OnShowMsg(msg);
    if (!Answers.empty()) {
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    return HeadlessOperator::DefaultAnswer(Buttons);
}

void RecordingOperator::ShowBalloonMsg(int X, int Y, const QString& Text, std::uint8_t Kind) {
    Calls << QStringLiteral("ShowBalloonMsg");
    Balloons.push_back({X, Y, Text, Kind});
}

void RecordingOperator::ShowTrayMsg(const QString& Text, std::uint8_t Kind) {
    Calls << QStringLiteral("ShowTrayMsg");
    TrayMsgs.push_back({Text, Kind});
}

void RecordingOperator::ClearTrayMsg() {
    Calls << QStringLiteral("ClearTrayMsg");
    ++TrayClears;
}

void RecordingOperator::StartBusyIndicator() {
    Calls << QStringLiteral("StartBusyIndicator");
    ++BusyStarts;
    Busy = true;
}

void RecordingOperator::StopBusyIndicator() {
    Calls << QStringLiteral("StopBusyIndicator");
    ++BusyStops;
    // A flag, not a depth: two starts and one stop leave Busy false with BusyStarts at 2.
    Busy = false;
}

void RecordingOperator::ShowDebugMsg(const QString& Text) {
    Calls << QStringLiteral("ShowDebugMsg");
    DebugMsgs << Text;
}

void RecordingOperator::SetCloseHandler(std::function<void()> handler) {
    closeHandler_ = std::move(handler);
}

void RecordingOperator::TriggerClose() {
    if (closeHandler_)
        closeHandler_();
}

} // namespace kestrel::fake
