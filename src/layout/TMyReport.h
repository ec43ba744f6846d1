#pragma once

#include <QString>

#include <cstdint>

namespace kestrel {

// The print profile of one print line, read once per print job. Created empty (empty texts,
// all numbers 0): a print line without a profile is laid out from these values as they are.
struct TMyReport final {
    QString Title_FontName;
    QString FontName;
    // "[fsBold]", "[fsItalic]" or "[fsUnderline]"; any other text means regular.
    QString FontStyle;
    std::uint8_t FontSize = 0;
    std::uint8_t TitleFontSize = 0;
    // 0 A4, 1 A4 landscape, 2 A5, 3 A5 landscape, 4 roll 56 mm, 5 and above roll 78 mm.
    std::uint8_t PaperType = 0;
    // 3 when the print line's type is 4 or more, else 1.
    std::uint8_t ReportTypeState = 0;
    // Millimetres.
    double RightMargin = 0;
    double LeftMargin = 0;
    double TopMargin = 0;
    double BottomMargin = 0;
};

} // namespace kestrel
