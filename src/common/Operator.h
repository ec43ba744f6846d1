#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace kestrel {

// Kinds of the message dialog; other values show no banner and keep the last caption.
namespace MsgKind {
inline constexpr std::uint8_t Warning = 0;
inline constexpr std::uint8_t Error = 1;
inline constexpr std::uint8_t Information = 2;
inline constexpr std::uint8_t Confirmation = 3;
} // namespace MsgKind

// Button sets of the message dialog; other values show no buttons.
namespace MsgButtons {
inline constexpr std::uint8_t Ok = 0;
inline constexpr std::uint8_t YesNo = 1;
inline constexpr std::uint8_t YesNoCancel = 2;
} // namespace MsgButtons

// Text layouts of the message dialog; other values keep the last layout.
namespace MsgLayout {
inline constexpr std::uint8_t LeftToRight = 0;
inline constexpr std::uint8_t RightToLeft = 1;
inline constexpr std::uint8_t CentredRightToLeft = 2;
} // namespace MsgLayout

// What ShowMsg returns: the button that closed the dialog, None for the close box.
namespace MsgAnswer {
inline constexpr int None = -1;
inline constexpr int Ok = 0;
inline constexpr int Yes = 1;
inline constexpr int No = 2;
inline constexpr int Cancel = 3;
} // namespace MsgAnswer

// Kinds of the balloon window: 0 information, 1 error, anything else warning.
namespace BalloonKind {
inline constexpr std::uint8_t Information = 0;
inline constexpr std::uint8_t Error = 1;
inline constexpr std::uint8_t Warning = 2;
} // namespace BalloonKind

// Kinds of the tray balloon: 0 message, 1 error, 2 warning, anything else has no title.
namespace TrayKind {
inline constexpr std::uint8_t Message = 0;
inline constexpr std::uint8_t Error = 1;
inline constexpr std::uint8_t Warning = 2;
} // namespace TrayKind

// Everything the agent shows the person at the machine goes through here, so the same
// code runs with real widgets, headless (log and answer at once) or under a test.
class Operator {
public:
    virtual ~Operator() = default;

    // Modal: returns only when the dialog is closed (timers keep firing meanwhile).
    virtual int ShowMsg(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons,
                        std::uint8_t Layout) = 0;

    // A message that needs no answer and must hold nothing up (a printer in fault while the
    // other printers go on): it stays until closed, the agent goes on meanwhile. Returns at once
    // where the platform can show it so; by default it is the modal message.
    virtual void ShowNotice(const QString& Text, std::uint8_t Kind) {
        ShowMsg(Text, Kind, MsgButtons::Ok, MsgLayout::CentredRightToLeft);
    }

    // A short-lived balloon whose arrow points at (X + 8, Y + 30). Returns at once.
    virtual void ShowBalloonMsg(int X, int Y, const QString& Text, std::uint8_t Kind) = 0;

    // The tray icon's balloon. Returns at once.
    virtual void ShowTrayMsg(const QString& Text, std::uint8_t Kind) = 0;
    // Takes back the tray's last balloon once what it said no longer holds (tickets waited,
    // none wait any more). Returns at once.
    virtual void ClearTrayMsg() {}

    // The busy sign on the tray icon while a remote action is handled.
    virtual void StartBusyIndicator() = 0;
    virtual void StopBusyIndicator() = 0;

    // The plain diagnostic message box of debug mode; modal like ShowMsg.
    virtual void ShowDebugMsg(const QString& Text) = 0;

    // Called when the operator picks the tray menu's close item.
    virtual void SetCloseHandler(std::function<void()> handler) = 0;
};

} // namespace kestrel
