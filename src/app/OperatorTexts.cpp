/*
 * Maps kind and answer constants to fixed wording and flattens texts for the log. Message kinds
 * and tray kinds are separate sets of constants, so a number must go to the function of its own
 * set.
 */
#include "app/OperatorTexts.h"

#include "common/Operator.h"

#include <QRegularExpression>

namespace kestrel {

QString MsgCaption(std::uint8_t Kind) {
    switch (Kind) {
    case MsgKind::Warning:
        return QStringLiteral("هشدار");
    case MsgKind::Error:
        return QStringLiteral("خطا");
    case MsgKind::Information:
        return QStringLiteral("پيام");
    case MsgKind::Confirmation:
        return QStringLiteral("تاييد");
    default:
        return {};
    }
}

QString TrayMsgTitle(std::uint8_t Kind) {
    switch (Kind) {
    case TrayKind::Message:
        return QStringLiteral("پیام");
    case TrayKind::Error:
        return QStringLiteral("خطا");
    case TrayKind::Warning:
        return QStringLiteral("هشدار");
    default:
        return {};
    }
}

QString MsgAnswerName(int Answer) {
    switch (Answer) {
    case MsgAnswer::Ok:
        return QStringLiteral("OK");
    case MsgAnswer::Yes:
        return QStringLiteral("Yes");
    case MsgAnswer::No:
        return QStringLiteral("No");
    case MsgAnswer::Cancel:
        return QStringLiteral("Cancel");
    default:
        // A word rather than an empty string, so a log line about an unknown answer still says
        // something.
        return QStringLiteral("none");
    }
}

QString TrayIconHint() {
    return QStringLiteral("پرینت مهماندار -  نرم افزار Kestrel");
}

QString CloseMenuCaption() {
    return QStringLiteral("بستن برنامه");
}

QString BusyHintTitle() {
    return QStringLiteral("پيام");
}

QString BusyHintText() {
    return QStringLiteral("در حال انجام عملیات ارسالی از دستگاه مهماندار");
}

QString StartupRefusedText() {
    return QStringLiteral("برنامه اجرا نشد؛ علت آن در گزارش برنامه ثبت شده است");
}

QString OneLine(const QString& Text) {
    // The pair comes first because alternatives are tried in order: "a\r\nb" becomes "a / b",
    // where single characters first would give two separators. An empty line still yields two.
    // Being static, the pattern is built once.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QString line = Text;
    return line.replace(breaks, QStringLiteral(" / "));
}

} // namespace kestrel
