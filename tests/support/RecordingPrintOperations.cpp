/*
 * Records print requests in place of printing them. Both entry points take the same path: fill a
 * Call, keep it in Calls, write a log line if there is a log, then hand the call to OnCall.
 * Kitchen and customer calls share one list, so their relative order can be checked.
 */
#include "support/RecordingPrintOperations.h"

#include "app/OperatorTexts.h"
#include "common/Log.h"
#include "print/RepeatMark.h"

namespace kestrel {

// The log is borrowed and must outlive this object; null turns logging off.
RecordingPrintOperations::RecordingPrintOperations(const Log* log) : log_(log) {}

QString RecordingPrintOperations::repeatNote() const {
    // The leading space belongs to the note, so a line that is no repeat ends right after its
    // closing bracket.
    return Repeat ? QLatin1Char(' ') + RepeatMarkText() : QString();
}

void RecordingPrintOperations::KitchenPrintSameAsButton(std::int32_t FactorID,
                                                        std::uint8_t FactorStyle,
                                                        const QString& PDA_Title,
                                                        bool IsChangedTable,
                                                        const QString& Description) {
    // UserID is not part of a kitchen call and keeps its default 0.
    Call call;
    call.kind = Call::Kind::Kitchen;
    call.FactorID = FactorID;
    call.FactorStyle = FactorStyle;
    call.PDA_Title = PDA_Title;
    call.IsChangedTable = IsChangedTable;
    call.Description = Description;
    // Kept before OnCall runs, so a handler that throws still leaves the call on record.
    Calls.push_back(call);
    // The three texts go into one arg() call, which fills their places in a single pass: a title
    // that itself contains %5 is logged as it stands and does not swallow the description.
    if (log_ != nullptr)
        log_->write(QStringLiteral("print: KitchenPrintSameAsButton(FactorID=%1, FactorStyle=%2, "
                                   "PDA_Title=\"%3\", IsChangedTable=%4, Description=\"%5\")")
                        .arg(FactorID)
                        .arg(FactorStyle)
                        .arg(PDA_Title,
                             IsChangedTable ? QStringLiteral("true") : QStringLiteral("false"),
                             OneLine(Description)) +
                    repeatNote());
    if (OnCall)
        OnCall(call);
}

void RecordingPrintOperations::CustomerPrintSameAsButton(std::int32_t FactorID, std::int32_t UserID,
                                                         const QString& PDA_Title) {
    // FactorStyle, IsChangedTable and Description keep their defaults, as a customer print has
    // none; kind tells the two sorts apart.
    Call call;
    call.kind = Call::Kind::Customer;
    call.FactorID = FactorID;
    call.UserID = UserID;
    call.PDA_Title = PDA_Title;
    Calls.push_back(call);
    if (log_ != nullptr)
        log_->write(QStringLiteral("print: CustomerPrintSameAsButton(FactorID=%1, UserID=%2, "
                                   "PDA_Title=\"%3\")")
                        .arg(FactorID)
                        .arg(UserID)
                        .arg(PDA_Title) +
                    repeatNote());
    if (OnCall)
        OnCall(call);
}

} // namespace kestrel
