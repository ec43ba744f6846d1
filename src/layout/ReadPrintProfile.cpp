/*
 * Runs the print line's stored procedure and copies its columns into the caller's profile one
 * value at a time. Two layers of exception handling share one list of problems: the inner one,
 * around each value, lets the next column go on, while the outer one ends the reading when the
 * query or a row step fails. Both paths meet at the close, after which the list is handed back as
 * one text.
 */
#include "layout/ReadPrintProfile.h"

#include "db/DbError.h"
#include "db/TDM.h"

#include <QStringList>

#include <exception>
#include <functional>

namespace kestrel {

void ReadPrintProfile(db::TDM& dm, std::int32_t PrintLineID, TMyReport& Profile, QString* problem) {
    QStringList problems;
    auto cmd = dm.NewStoredProc();
    // Each value on its own: one that does not convert costs only itself.
    auto read = [&](const char* column, const std::function<void()>& take) {
        // The conversion throws before the assignment inside take runs, so a failed column leaves
        // its profile field as it was. With several rows that can be the value of an earlier row.
        try {
            take();
        } catch (const db::DbError& e) {
            problems.append(QStringLiteral("%1: %2").arg(QLatin1String(column), e.message()));
        } catch (const std::exception& e) {
            problems.append(QStringLiteral("%1: %2").arg(QLatin1String(column),
                                                         QString::fromLocal8Bit(e.what())));
        }
    };
    try {
        cmd->close();
        cmd->setCommandText(QStringLiteral("PTL_SearchID;1"));
        cmd->clearParameters();
        cmd->addParameter(QStringLiteral("@PTL_ID"), db::ParamType::Integer, PrintLineID);
        cmd->open();
        // A null first column counts as no print line: the loop is skipped and Profile stays
        // untouched.
        if (cmd->firstColumnIsNull()) {
            problems.append(QStringLiteral("there is no print line %1").arg(PrintLineID));
        } else {
            while (!cmd->eof()) {
                auto field = [&](const char* name) {
                    return cmd->field(QString::fromLatin1(name));
                };
                read("PTL_TitleFont",
                     [&] { Profile.Title_FontName = field("PTL_TitleFont").asString(); });
                read("PTL_Font", [&] { Profile.FontName = field("PTL_Font").asString(); });
                read("PTL_FontStyle",
                     [&] { Profile.FontStyle = field("PTL_FontStyle").asString(); });
                read("PTL_FontSize", [&] {
                    Profile.FontSize = static_cast<std::uint8_t>(field("PTL_FontSize").asInteger());
                });
                // One column sets both fields, and a failed conversion changes neither. Type 2
                // gives state 1 and type 4 gives state 3; a negative type such as -1 turns into a
                // huge unsigned number and also gives 3.
                read("PTL_Type", [&] {
                    const auto type = field("PTL_Type").asInteger();
                    Profile.PaperType = static_cast<std::uint8_t>(type);
                    Profile.ReportTypeState = static_cast<std::uint32_t>(type) >= 4 ? 3 : 1;
                });
                read("PTL_TitleFontSize", [&] {
                    Profile.TitleFontSize =
                        static_cast<std::uint8_t>(field("PTL_TitleFontSize").asInteger());
                });
                read("PTL_RightMargin",
                     [&] { Profile.RightMargin = field("PTL_RightMargin").asFloat(); });
                read("PTL_LeftMargin",
                     [&] { Profile.LeftMargin = field("PTL_LeftMargin").asFloat(); });
                read("PTL_TopMargin",
                     [&] { Profile.TopMargin = field("PTL_TopMargin").asFloat(); });
                read("PTL_BottomMargin",
                     [&] { Profile.BottomMargin = field("PTL_BottomMargin").asFloat(); });
                cmd->next();
            }
        }
    } catch (const db::DbError& e) {
        // A missing or unreadable profile does not stop the print.
        problems.append(e.message());
    } catch (const std::exception& e) {
        problems.append(QString::fromLocal8Bit(e.what()));
    }
    cmd->close();
    // The caller's text is overwritten even on success, then with an empty string. simplified()
    // folds line breaks in driver messages into spaces, so the result fits one log line.
    if (problem != nullptr)
        *problem = problems.join(QStringLiteral("; ")).simplified();
}

} // namespace kestrel
