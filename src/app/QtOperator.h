#pragma once

#include "common/Operator.h"

#include <memory>

namespace kestrel {

class AnimatedTrayIcon;
class Log;
class Tfrm_MsgDlg;

// The operator on a screen: the message dialog, balloon windows and the tray icon.
// Needs a QApplication; the tray icon is shown from construction on.
class QtOperator final : public Operator {
public:
    explicit QtOperator(const Log& log);
    ~QtOperator() override;

    int ShowMsg(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons,
                std::uint8_t Layout) override;
    void ShowBalloonMsg(int X, int Y, const QString& Text, std::uint8_t Kind) override;
    void ShowTrayMsg(const QString& Text, std::uint8_t Kind) override;
    void ClearTrayMsg() override;
    void ShowNotice(const QString& Text, std::uint8_t Kind) override;
    void StartBusyIndicator() override;
    void StopBusyIndicator() override;
    void ShowDebugMsg(const QString& Text) override;
    void SetCloseHandler(std::function<void()> handler) override;

    Tfrm_MsgDlg& frm_MsgDlg() { return *frm_MsgDlg_; }
    AnimatedTrayIcon& TrayIcon() { return *TrayIcon_; }

private:
    int ShowDialog(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons,
                   std::uint8_t Layout);
    // Logged always; shown where a notification area exists.
    void TrayBalloon(const QString& Title, const QString& Text);

    const Log& log_;
    std::unique_ptr<Tfrm_MsgDlg> frm_MsgDlg_;
    std::unique_ptr<AnimatedTrayIcon> TrayIcon_;
    std::function<void()> closeHandler_;
};

} // namespace kestrel
