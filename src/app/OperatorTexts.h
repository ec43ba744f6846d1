#pragma once

#include <QString>

#include <cstdint>

namespace kestrel {

// The fixed texts the operator sees; shared by the widget and headless operators.

// Dialog caption of a message kind; empty for a kind without one.
QString MsgCaption(std::uint8_t Kind);

// Title of a tray balloon; empty for a kind without one.
QString TrayMsgTitle(std::uint8_t Kind);

// Name of the button that gives an answer of ShowMsg, for logs ("OK", "Yes", ...).
QString MsgAnswerName(int Answer);

QString TrayIconHint();
QString CloseMenuCaption();
QString BusyHintTitle();
QString BusyHintText();
// The agent refused to start (another copy on the same data folder, a bad agent.ini); the
// log says why.
QString StartupRefusedText();

// One log line per text: line breaks become " / ".
QString OneLine(const QString& Text);

} // namespace kestrel
