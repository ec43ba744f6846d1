/*
 * Stands in for the screen by writing each message, balloon and tray text to the log. Questions do
 * not block: ShowMsg takes its answer from DefaultAnswer, logs it beside the text and returns it
 * at once. Texts supplied by the caller pass through OneLine before they are logged.
 */
#include "app/HeadlessOperator.h"

#include "app/OperatorTexts.h"
#include "common/Log.h"
#include "common/Text.h"

namespace kestrel {

namespace {

// A kind without a caption is still identifiable in the log, for example as "kind 9".
QString KindLabel(const QString& caption, std::uint8_t kind) {
    return caption.isEmpty() ? QStringLiteral("kind %1").arg(kind) : caption;
}

QString BalloonKindName(std::uint8_t Kind) {
    switch (Kind) {
    case BalloonKind::Information:
        return QStringLiteral("information");
    case BalloonKind::Error:
        return QStringLiteral("error");
    // Any kind other than information and error is logged as a warning.
    default:
        return QStringLiteral("warning");
    }
}

} // namespace

HeadlessOperator::HeadlessOperator(const Log& log) : log_(log) {}

int HeadlessOperator::DefaultAnswer(std::uint8_t Buttons) {
    switch (Buttons) {
    case MsgButtons::Ok:
        return MsgAnswer::Ok;
    case MsgButtons::YesNo:
        return MsgAnswer::Yes;
    case MsgButtons::YesNoCancel:
        return MsgAnswer::Cancel;
    // An unknown button set ends here too, so it is not taken for a yes.
    default:
        return MsgAnswer::None;
    }
}

int HeadlessOperator::ShowMsg(const QString& Text, std::uint8_t Kind, std::uint8_t Buttons,
                              std::uint8_t Layout) {
    const int answer = DefaultAnswer(Buttons);
    log_.write(
        QStringLiteral("message [%1]: %2 -> %3")
            .arg(KindLabel(MsgCaption(Kind), Kind), OneLine(Trim(Text)), MsgAnswerName(answer)));
    return answer;
}

void HeadlessOperator::ShowBalloonMsg(int X, int Y, const QString& Text, std::uint8_t Kind) {
    // Logs where the balloon's arrow would land, not the point passed in: X 1879 and Y 1019 are
    // logged as 1887,1049. Text is inserted last because a later arg() would replace a place
    // marker such as %2 occurring inside it.
    log_.write(QStringLiteral("balloon [%1] at %2,%3: %4")
                   .arg(BalloonKindName(Kind))
                   .arg(X + 8)
                   .arg(Y + 30)
                   .arg(OneLine(Text)));
}

void HeadlessOperator::ShowTrayMsg(const QString& Text, std::uint8_t Kind) {
    // Both values go into one arg() call, which substitutes them in a single pass, so a % sequence
    // in the title is left alone.
    log_.write(
        QStringLiteral("tray [%1]: %2").arg(KindLabel(TrayMsgTitle(Kind), Kind), OneLine(Text)));
}

void HeadlessOperator::ClearTrayMsg() {
    log_.write(QStringLiteral("tray cleared"));
}

void HeadlessOperator::StartBusyIndicator() {
    log_.write(QStringLiteral("tray [%1]: %2").arg(BusyHintTitle(), BusyHintText()));
}

void HeadlessOperator::StopBusyIndicator() {
    log_.write(QStringLiteral("busy indicator off"));
}

void HeadlessOperator::ShowDebugMsg(const QString& Text) {
    log_.write(QStringLiteral("debug: %1").arg(OneLine(Text)));
}

void HeadlessOperator::SetCloseHandler(std::function<void()> handler) {
    // There is no menu to pick it from; kept so the owner can hand it over the same way.
    closeHandler_ = std::move(handler);
}

} // namespace kestrel
