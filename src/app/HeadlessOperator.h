#pragma once

#include "common/Operator.h"

namespace kestrel {

class Log;

// For a machine without a screen: every text goes to the log and a question is answered at
// once with its safe default.
class HeadlessOperator final : public Operator {
public:
    explicit HeadlessOperator(const Log& log);

    // OK for the OK button; Yes (keep trying) for yes/no; Cancel for yes/no/cancel;
    // no button (-1) when no buttons are shown.
    static int DefaultAnswer(std::uint8_t Buttons);

    int ShowMsg(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons,
                std::uint8_t Layout) override;
    void ShowBalloonMsg(int X, int Y, const QString& Text, std::uint8_t Kind) override;
    void ShowTrayMsg(const QString& Text, std::uint8_t Kind) override;
    void ClearTrayMsg() override;
    void StartBusyIndicator() override;
    void StopBusyIndicator() override;
    void ShowDebugMsg(const QString& Text) override;
    void SetCloseHandler(std::function<void()> handler) override;

private:
    const Log& log_;
    std::function<void()> closeHandler_;
};

} // namespace kestrel
