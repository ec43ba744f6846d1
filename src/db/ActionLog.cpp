/*
 * Reads lookups and quotes from the database and writes action-log rows, calling stored procedures
 * through commands obtained from the shared TDM. Read failures come back as sentinel ids or an
 * empty text, while a failed insert returns false and keeps its reason in lastInsertError_. An
 * inserted row joins the caller's ids with the current user, the clock's date and time and the
 * host's name and address. Times are rendered as text here from the program's own pattern, not by
 * a Qt format string.
 */
#include "db/ActionLog.h"

#include "common/Text.h"
#include "db/DbError.h"
#include "db/TDM.h"

#include <exception>
#include <stdexcept>

namespace kestrel::db {

namespace {

// The width is a minimum filled with zeros, so longer numbers are never cut: 7 at width 2 gives
// "07", 123 at width 1 gives "123".
QString padded(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Length of the run of c starting at i.
qsizetype runLength(const QString& text, qsizetype i, QChar c) {
    qsizetype n = 0;
    // Only the text is lowered, so c must already be lower case. Mixed case such as "Hh" counts as
    // one run of 2.
    while (i + n < text.size() && text.at(i + n).toLower() == c)
        ++n;
    return n;
}

} // namespace

// Scans the pattern once from left to right, each branch consuming its characters before the next
// round. With the pattern "h:nn:ss" and "." as separator, 09:05:07 becomes "9.05.07".
QString formatLongTime(const QTime& time, const FormatSettings& format) {
    const QString pattern =
        format.LongTimeFormat.isEmpty() ? QStringLiteral("hh:mm:ss") : format.LongTimeFormat;
    const QString separator =
        format.TimeSeparator.isEmpty() ? QStringLiteral(":") : format.TimeSeparator;
    QString out;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        const QChar lower = c.toLower();
        if (c == u'\'' || c == u'"') {
            // Without a closing quote the rest of the pattern is literal: stop becomes the
            // pattern's size, i moves one past it and the loop ends. The quotes themselves are
            // dropped.
            const qsizetype end = pattern.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? pattern.size() : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (c == u':') {
            out += separator;
            ++i;
            continue;
        }
        // An m means minutes wherever it stands, since the pattern holds no date parts. Runs
        // longer than two still give two digits, so "hhh" at 9 o'clock prints "09" once.
        if (lower == u'h' || lower == u'n' || lower == u'm' || lower == u's') {
            const qsizetype n = runLength(pattern, i, lower);
            const int value = lower == u'h'   ? time.hour()
                              : lower == u's' ? time.second()
                                              : time.minute();
            out += padded(value, n >= 2 ? 2 : 1);
            i += n;
            continue;
        }
        // Only a run of three or more pads: 7 ms prints as "007" for "zzz" but as "7" for "z" or
        // "zz".
        if (lower == u'z') {
            const qsizetype n = runLength(pattern, i, lower);
            out += padded(time.msec(), n >= 3 ? 3 : 1);
            i += n;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// The four references are kept, not copied, so their objects must outlive this one; host is moved
// in and owned here.
ActionLog::ActionLog(TDM& dm, AppState& state, const Clock& clock, const RegionalSettings& regional,
                     HostIdentity host)
    : dm_(dm), state_(state), clock_(clock), regional_(regional), host_(std::move(host)) {}

// The two failure values differ on purpose: 0 comes from a result with no row, -1 from an
// exception anywhere in the call. Callers should test for both before using the id.
std::int32_t ActionLog::GetLookupID(const QString& Caption) {
    try {
        auto cmd = dm_.NewStoredProc();
        cmd->close();
        cmd->setCommandText(QStringLiteral("LKP_GetIDByCaption;1"));
        cmd->clearParameters();
        cmd->addParameter(QStringLiteral("@LKP_Caption"), ParamType::String, Caption);
        cmd->open();
        const std::int32_t id = cmd->eof() ? 0 : cmd->field(QStringLiteral("LKP_ID")).asInteger();
        cmd->close();
        return id;
    } catch (const std::exception&) {
        return -1;
    }
}

void ActionLog::LoadActionTypeIDs() {
    // The result is stored unchecked, so ac_PrintID can hold 0 or -1 after this.
    state_.ac_PrintID = GetLookupID(QStringLiteral("ac_Print"));
}

std::int32_t ActionLog::LookupFormID(const QString& Caption) {
    try {
        auto cmd = dm_.NewStoredProc();
        cmd->close();
        cmd->setCommandText(QStringLiteral("LKP_SelectForm;1"));
        cmd->clearParameters();
        cmd->addParameter(QStringLiteral("@LKP_Caption"), ParamType::String, Caption);
        cmd->open();
        // Tests the first column for null and falls back to 1, where GetLookupID tests for the end
        // of the rows and falls back to 0. The two are not interchangeable.
        const std::int32_t id =
            cmd->firstColumnIsNull() ? 1 : cmd->field(QStringLiteral("LKP_ID")).asInteger();
        cmd->close();
        return id;
    } catch (const std::exception&) {
        return -1;
    }
}

void ActionLog::SelectRandomQuote(QString& QuoteValue, QString& QuoteSecondPart,
                                  QString& QuoteText) {
    try {
        auto cmd = dm_.NewStoredProc();
        cmd->close();
        cmd->setCommandText(QStringLiteral("QTE_SelectRandom;1"));
        cmd->clearParameters();
        // Read once, so the type sent to the procedure and the branch that picks the columns
        // agree.
        const bool famous = state_.FamousSentence;
        cmd->addParameter(QStringLiteral("@QTE_Type"), ParamType::Boolean, famous);
        cmd->open();
        if (cmd->firstColumnIsNull()) {
            QuoteText.clear();
        } else if (famous) {
            // Both columns are read into locals before an output is assigned, so an exception
            // while reading the second leaves QuoteValue as it was. The parts "A" and "B" are
            // joined by a carriage return, giving "A\rB".
            const QString value = Trim(cmd->field(QStringLiteral("QTE_Value")).asString());
            const QString second = Trim(cmd->field(QStringLiteral("QTE_SecondPart")).asString());
            QuoteValue = value;
            QuoteSecondPart = second;
            QuoteText = value + u'\r' + second;
        } else {
            const QString value = Trim(cmd->field(QStringLiteral("QTE_Value")).asString());
            // This kind has no second part, and QuoteSecondPart keeps whatever the caller passed
            // in.
            QuoteValue = value;
            QuoteText = value;
        }
        cmd->close();
    } catch (const std::exception&) {
        QuoteText.clear();
    }
}

bool ActionLog::InsertActionLog(std::int32_t ActionTypeID, std::int32_t FormID,
                                const QString& Description, std::int32_t TableID,
                                std::int32_t ObjectID) {
    // Cleared first so that a success never leaves the reason of an earlier failure behind.
    lastInsertError_.clear();
    try {
        auto cmd = dm_.NewStoredProc();
        cmd->setCommandText(QStringLiteral("ALG_Insert;1"));
        cmd->clearParameters();
        // A user id of 0 or below is logged as user 1.
        cmd->addParameter(QStringLiteral("@ALG_UAC_ID"), ParamType::Integer,
                          state_.CurrentUserID > 0 ? state_.CurrentUserID : 1);
        // Date and time are read from the clock one after the other, as each is filled in.
        cmd->addParameter(QStringLiteral("@ALG_Date"), ParamType::String,
                          formatDateWithSeparator(clock_.now().date(), regional_.dateSeparator()));
        // The time takes its pattern and separator from the application state, while the date
        // takes its separator from the regional settings.
        cmd->addParameter(QStringLiteral("@ALG_Time"), ParamType::String,
                          formatLongTime(clock_.now().time(), state_.AppFormatSettings));
        cmd->addParameter(QStringLiteral("@ALG_ActionType"), ParamType::Integer, ActionTypeID);
        cmd->addParameter(QStringLiteral("@ALG_LKP_Form"), ParamType::Integer, FormID);
        cmd->addParameter(QStringLiteral("@ALG_TBL_ID"), ParamType::Integer, TableID);
        cmd->addParameter(QStringLiteral("@ALG_ObjectID"), ParamType::Integer, ObjectID);
        cmd->addParameter(QStringLiteral("@ALG_Description"), ParamType::String, Description);
        // This call may raise; the handlers below then turn it into a false return with its
        // message, and no row is written. A missing address, by contrast, comes back empty and the
        // row still goes in.
        cmd->addParameter(QStringLiteral("@ALG_ComputerName"), ParamType::String,
                          Trim(GetComputerNameText()));
        cmd->addParameter(QStringLiteral("@ALG_ComputerIP"), ParamType::String, Trim(GetLocalIP()));
        cmd->addParameter(QStringLiteral("@ALG_Section"), ParamType::Integer, 0);
        cmd->execute();
        return true;
    } catch (const DbError& e) {
        lastInsertError_ = e.message();
    } catch (const std::exception& e) {
        // what() gives plain bytes, hence the decoding from the local encoding, which the DbError
        // branch does not need.
        lastInsertError_ = QString::fromLocal8Bit(e.what());
    }
    return false;
}

QString ActionLog::GetLocalIP() const {
    if (!host_.localIP)
        return {};
    // Swallows the provider's exceptions, so that an address lookup cannot stop an insert.
    try {
        return host_.localIP();
    } catch (const std::exception&) {
        return {};
    }
}

QString ActionLog::GetComputerNameText() const {
    if (!host_.computerName)
        throw std::runtime_error("The computer name is not available");
    return host_.computerName();
}

} // namespace kestrel::db
