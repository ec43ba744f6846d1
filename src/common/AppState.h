#pragma once

#include "common/SettingsCatalog.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>

namespace kestrel {

// The program's own time format: ":" and "hh:mm:ss", whatever the machine shows.
struct FormatSettings {
    QString TimeSeparator;
    QString ShortTimeFormat;
    QString LongTimeFormat;
};

// The values that live for the whole process. main() makes exactly one; every component
// gets it by reference, so tests can build their own.
struct AppState : Settings {
    // The user whose per-user settings are loaded and who is logged as acting.
    std::int32_t CurrentUserID = 0;
    FormatSettings AppFormatSettings;

    // Ends with a path separator.
    QString DataFolder;
    bool DebugMode = false;

    // Created on the first connection, released at close.
    std::unique_ptr<QStringList> LineComments;

    // Relative column widths and alignments (0 left, 1 right, 2 centred) of the line table.
    std::array<double, 12> ColumnWeights{};
    std::array<std::uint8_t, 12> ColumnAlign{};

    // Counters shared by the report builder and the report form's band handlers.
    int ReportRowCount = 0;
    int ReportTailExtra = 0;
    int CommentRowIndex = 0;

    // Lookup id of the print action type; -1 after a failed lookup.
    std::int32_t ac_PrintID = 0;
};

} // namespace kestrel
