#pragma once

#include "common/Operator.h"

#include <QStringList>

#include <deque>
#include <vector>

namespace kestrel::fake {

// Records everything shown to the operator; ShowMsg answers from a queue, else with the
// headless default, or through OnShowMsg, which runs where the modal dialog would.
class RecordingOperator final : public Operator {
public:
    struct Msg {
        QString Text;
        std::uint8_t Kind = 0;
        std::uint8_t Buttons = 0;
        std::uint8_t Layout = 0;
    };
    struct Balloon {
        int X = 0;
        int Y = 0;
        QString Text;
        std::uint8_t Kind = 0;
    };
    struct Tray {
        QString Text;
        std::uint8_t Kind = 0;
    };

    int ShowMsg(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons,
                std::uint8_t Layout) override;
    void ShowBalloonMsg(int X, int Y, const QString& Text, std::uint8_t Kind) override;
    void ShowTrayMsg(const QString& Text, std::uint8_t Kind) override;
    void ClearTrayMsg() override;
    void StartBusyIndicator() override;
    void StopBusyIndicator() override;
    void ShowDebugMsg(const QString& Text) override;
    void SetCloseHandler(std::function<void()> handler) override;

    // As if the operator picked the tray menu's close item.
    void TriggerClose();
    bool HasCloseHandler() const { return static_cast<bool>(closeHandler_); }

    std::vector<Msg> Msgs;
    std::vector<Balloon> Balloons;
    std::vector<Tray> TrayMsgs;
    int TrayClears = 0;
    QStringList DebugMsgs;
    int BusyStarts = 0;
    int BusyStops = 0;
    bool Busy = false;
    // Every call by name, in order ("ShowMsg", "ShowBalloonMsg", "ShowTrayMsg",
    // "ClearTrayMsg", "StartBusyIndicator", "StopBusyIndicator", "ShowDebugMsg").
    QStringList Calls;

    std::deque<int> Answers;
    std::function<int(const Msg&)> OnShowMsg;

private:
    std::function<void()> closeHandler_;
};

} // namespace kestrel::fake
