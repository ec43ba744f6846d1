/*
 * Turns one order's header row into a TFactorDetails whose amounts are already display text, and
 * words the log line for an order that gave no header. LoadFactorDetails runs the procedure and
 * hands the open command to ReadFactorDetails, which reads it through the small column helpers;
 * amounts go from the column through amountText to GroupThousands. FCT_ID doubles as the success
 * flag: it is -1 before the procedure runs and after any exception. Exceptions stop at
 * LoadFactorDetails, while a direct call of ReadFactorDetails lets them through.
 */
#include "order/FactorHeader.h"

#include "common/Text.h"
#include "db/DbError.h"
#include "db/Field.h"
#include "db/TDM.h"

#include <QMetaType>
#include <QRegularExpression>

#include <cmath>
#include <exception>

namespace kestrel {

namespace {

// The text form of an amount column as the grouping expects it: a whole amount as plain
// digits whatever type the engine returns it in ("5000", not "5000.00" or "5e3"); anything
// else is passed on as it is, so a fraction still gives an empty field.
QString amountText(const db::Field& field) {
    const QVariant& v = field.value();
    if (field.isNull())
        return {};
    if (db::Field::isIntegral(v))
        return QString::number(v.toLongLong());
    if (db::Field::isFloating(v)) {
        const double d = v.toDouble();
        // The bound keeps the cast inside qint64, which ends near 9.22e18; a cast from beyond it
        // is undefined. NaN and the infinities are turned away first.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
            return QString::number(static_cast<qint64>(d));
        // 12.5 becomes "12.5" and 1e19 becomes "1e+19"; GroupThousands parses neither, so both end
        // as an empty field.
        return QString::number(d, 'g', 17);
    }
    const QString text = Trim(v.toString());
    // Accepts a point followed by zeros alone: "-20.00" and "-20." give "-20", while "20.50" does
    // not match and is passed on whole.
    static const QRegularExpression wholeDecimal(QStringLiteral("^([+-]?[0-9]+)\\.0*$"));
    const QRegularExpressionMatch match = wholeDecimal.match(text);
    return match.hasMatch() ? match.captured(1) : text;
}

// Rule A: any non-zero balance is shown, a debt with its trailing minus.
QString nonZeroAmount(const db::Command& cmd, const QString& column) {
    // The test uses the number, the output the text: -1500 comes out as "1,500-", and 0.5 passes
    // the test but still groups to an empty text.
    const db::Field field = cmd.field(column);
    return field.asFloat() != 0.0 ? GroupThousands(amountText(field)) : QString();
}

// Rule B: only positive amounts are shown.
QString positiveAmount(const db::Command& cmd, const QString& column) {
    const db::Field field = cmd.field(column);
    return field.asFloat() > 0.0 ? GroupThousands(amountText(field)) : QString();
}

// ComposeAddressLine tests several of these fields with a plain isEmpty(), so a column of blanks
// has to become empty here.
QString trimmed(const db::Command& cmd, const QString& column) {
    return Trim(cmd.field(column).asString());
}

// Keeps surrounding blanks; ComposeCustomerLine trims such a value for its test and prints it as
// stored.
QString asStored(const db::Command& cmd, const QString& column) {
    return cmd.field(column).asString();
}

// Bits above the lowest eight are dropped, so 258 is read as 2 and -1 as 255.
std::uint8_t lowByte(const db::Command& cmd, const QString& column) {
    return static_cast<std::uint8_t>(cmd.field(column).asInteger() & 0xFF);
}

} // namespace

// FCT_ID is filled first, so an exception on a later column leaves a usable-looking id behind;
// LoadFactorDetails puts it back to -1 for that reason.
void ReadFactorDetails(const db::Command& cmd, TFactorDetails& d) {
    d.FCT_ID = cmd.field(QStringLiteral("FCT_ID")).asInteger();
    d.FCT_No = trimmed(cmd, QStringLiteral("FCT_No"));
    d.FCT_Comment = trimmed(cmd, QStringLiteral("FCT_Comment"));
    d.FCT_Status = lowByte(cmd, QStringLiteral("FCT_Status"));
    d.FCT_Date = trimmed(cmd, QStringLiteral("FCT_Date"));
    d.FCT_Time = trimmed(cmd, QStringLiteral("FCT_Time"));
    d.FCT_IsGuest = cmd.field(QStringLiteral("FCT_IsGuest")).asBoolean();
    d.FCT_CST_Name = asStored(cmd, QStringLiteral("FCT_CST_Name"));
    d.FCT_CST_Code = asStored(cmd, QStringLiteral("FCT_CST_Code"));
    d.FCT_Style = lowByte(cmd, QStringLiteral("FCT_Style"));
    d.FCT_IsChanged = cmd.field(QStringLiteral("FCT_IsChanged")).asBoolean();
    d.FCT_CustomerCount = asStored(cmd, QStringLiteral("FCT_CustomerCount"));
    d.FCT_IsCashPayment = cmd.field(QStringLiteral("FCT_IsCashPayment")).asBoolean();
    d.FCT_IsBankCard = cmd.field(QStringLiteral("FCT_IsBankCard")).asBoolean();
    d.PPT_CPN_ID = cmd.field(QStringLiteral("PPT_CPN_ID")).asInteger();
    d.CST_Name = trimmed(cmd, QStringLiteral("CST_Name"));
    d.CST_Code = trimmed(cmd, QStringLiteral("CST_Code"));
    d.CST_LKP_Title = trimmed(cmd, QStringLiteral("CST_LKP_Title"));
    d.CST_Address1 = trimmed(cmd, QStringLiteral("CST_Address1"));
    d.CST_Mobile = trimmed(cmd, QStringLiteral("CST_Mobile"));
    d.CST_Fax = trimmed(cmd, QStringLiteral("CST_Fax"));
    d.CST_Phone1 = trimmed(cmd, QStringLiteral("CST_Phone1"));
    d.CST_IsCredit = cmd.field(QStringLiteral("CST_IsCredit")).asBoolean();
    d.CST_BirthDate = trimmed(cmd, QStringLiteral("CST_BirthDate"));
    d.CST_Description = trimmed(cmd, QStringLiteral("CST_Description"));
    d.FCT_TempPhone = trimmed(cmd, QStringLiteral("FCT_TempPhone"));
    d.FCT_TempAddress = trimmed(cmd, QStringLiteral("FCT_TempAddress"));
    d.CST_NationCode = trimmed(cmd, QStringLiteral("CST_NationCode"));
    d.CST_CommercialCode = trimmed(cmd, QStringLiteral("CST_CommercialCode"));
    d.CST_PostalCode = trimmed(cmd, QStringLiteral("CST_PostalCode"));
    d.CST_HTypePersion = cmd.field(QStringLiteral("CST_HTypePersion")).asInteger();
    d.FCT_Hostess = cmd.field(QStringLiteral("FCT_Hostess")).asInteger();
    d.FCT_HostessName = trimmed(cmd, QStringLiteral("FCT_HostessName"));
    d.FCT_CourierName = trimmed(cmd, QStringLiteral("CourierName"));
    // The balance alone keeps negative values; the amounts below come out empty at zero or less.
    d.ACN_CurrentAmount = nonZeroAmount(cmd, QStringLiteral("ACN_CurrentAmount"));
    d.FCT_Disount = positiveAmount(cmd, QStringLiteral("FCT_Disount"));
    d.FCT_TransferCost = positiveAmount(cmd, QStringLiteral("FCT_TransferCost"));
    d.FCT_ServiceCost = positiveAmount(cmd, QStringLiteral("FCT_ServiceCost"));
    d.FCT_Tax = positiveAmount(cmd, QStringLiteral("FCT_Tax"));
    d.FCT_Toll = positiveAmount(cmd, QStringLiteral("FCT_Toll"));
    d.FCT_Sum = positiveAmount(cmd, QStringLiteral("FCT_Sum"));
}

// Apart from FCT_ID the fields are not reset, so a reused Details still holds the previous order's
// values when no row is found.
void LoadFactorDetails(db::TDM& dm, std::int32_t FactorID, TFactorDetails& Details,
                       QString* error) {
    Details.FCT_ID = -1;
    // FactorHeaderProblem reads an empty error as "no such order", so text from an earlier call
    // must not survive.
    if (error != nullptr)
        error->clear();
    try {
        auto cmd = dm.NewStoredProc();
        cmd->close();
        cmd->setCommandText(QStringLiteral("FCT_Details"));
        cmd->clearParameters();
        cmd->addParameter(QStringLiteral("@FCT_ID"), db::ParamType::Integer, FactorID);
        cmd->open();
        // A NULL first column counts as no order: nothing is read, FCT_ID stays -1 and no error is
        // set.
        if (!cmd->firstColumnIsNull())
            ReadFactorDetails(*cmd, Details);
        cmd->close();
    } catch (const db::DbError& e) {
        // The fields read so far stay; FCT_ID tells the caller not to use them.
        Details.FCT_ID = -1;
        if (error != nullptr)
            *error = e.message();
    } catch (const std::exception& e) {
        Details.FCT_ID = -1;
        if (error != nullptr)
            *error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        Details.FCT_ID = -1;
        if (error != nullptr)
            *error = QStringLiteral("unknown error");
    }
}

QString FactorHeaderProblem(std::int32_t FactorID, const QString& error) {
    if (error.isEmpty())
        return QStringLiteral("order %1 does not exist").arg(FactorID);
    // simplified() folds line breaks and runs of blanks, which keeps a multi-line message on one
    // log line. The error goes in last, so a "%1" inside it is not replaced.
    return QStringLiteral("order %1: its header could not be read: %2")
        .arg(FactorID)
        .arg(error.simplified());
}

QString GroupThousands(const QString& Text) {
    if (Text.isEmpty())
        return {};
    bool ok = false;
    // Also fails on a fraction, an overflow or a text that already has commas: grouping twice
    // gives an empty result.
    const qlonglong value = Text.toLongLong(&ok, 10);
    if (!ok)
        return {};
    // The digits come from the parsed value, so "+5", " 5" or "007" group like 5 and 7, and
    // the smallest 64-bit value keeps its magnitude.
    const bool negative = value < 0;
    // Subtracting as unsigned avoids the overflow of negating the smallest value:
    // -9223372036854775808 gives 9223372036854775808.
    const quint64 magnitude =
        negative ? quint64(0) - static_cast<quint64>(value) : static_cast<quint64>(value);
    const QString digits = QString::number(magnitude);

    const qsizetype length = digits.size();
    // The first group has one to three digits. "1234567" has 7, so lead is 1 and the pieces are
    // "1", ",234", ",567"; "100000" has 6, where a lead of 0 would start the result with a comma.
    qsizetype lead = length % 3;
    if (lead == 0)
        lead = 3;
    QString result = digits.left(lead);
    for (qsizetype i = lead; i < length; i += 3)
        result += QLatin1Char(',') + digits.mid(i, 3);
    if (negative)
        result += QLatin1Char('-');
    return result;
}

} // namespace kestrel
