/*
 * Runs one stored procedure for a print line and copies the columns of its rows straight into the
 * caller's Profile. Values are assigned field by field with no intermediate copy, so an error
 * midway leaves the fields already read new and the rest as they were.
 */
#include "print/ReadPrintProfile.h"

#include "db/TDM.h"

#include <exception>

namespace kestrel {

void ReadPrintProfile(db::TDM& dm, std::int32_t PrintLineID, TMyReport& Profile) {
    auto cmd = dm.NewStoredProc();
    try {
        cmd->close();
        cmd->setCommandText(QStringLiteral("PTL_SearchID;1"));
        cmd->clearParameters();
        cmd->addParameter(QStringLiteral("@PTL_ID"), db::ParamType::Integer, PrintLineID);
        cmd->open();
        // A result whose first column is null is skipped whole, so the caller's values stand.
        if (!cmd->firstColumnIsNull()) {
            while (!cmd->eof()) {
                Profile.Title_FontName = cmd->field(QStringLiteral("PTL_TitleFont")).asString();
                Profile.FontName = cmd->field(QStringLiteral("PTL_Font")).asString();
                Profile.FontStyle = cmd->field(QStringLiteral("PTL_FontStyle")).asString();
                Profile.FontSize = static_cast<std::uint8_t>(
                    cmd->field(QStringLiteral("PTL_FontSize")).asInteger());
                Profile.PaperType =
                    static_cast<std::uint8_t>(cmd->field(QStringLiteral("PTL_Type")).asInteger());
                Profile.TitleFontSize = static_cast<std::uint8_t>(
                    cmd->field(QStringLiteral("PTL_TitleFontSize")).asInteger());
                const auto type =
                    static_cast<std::uint32_t>(cmd->field(QStringLiteral("PTL_Type")).asInteger());
                // The unsigned cast decides the negative case: types 0 to 3 give 1, 4 gives 3, and
                // -1 wraps to 4294967295 and so also gives 3.
                Profile.ReportTypeState = type >= 4 ? 3 : 1;
                Profile.RightMargin = cmd->field(QStringLiteral("PTL_RightMargin")).asFloat();
                Profile.LeftMargin = cmd->field(QStringLiteral("PTL_LeftMargin")).asFloat();
                Profile.TopMargin = cmd->field(QStringLiteral("PTL_TopMargin")).asFloat();
                Profile.BottomMargin = cmd->field(QStringLiteral("PTL_BottomMargin")).asFloat();
                cmd->next();
            }
        }
    } catch (const std::exception&) {
        // A missing or unreadable profile does not stop the print.
    }
    // Reached after a normal read and after a caught error alike.
    cmd->close();
}

} // namespace kestrel
