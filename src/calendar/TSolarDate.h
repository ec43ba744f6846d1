#pragma once

#include <cstdint>

namespace kestrel {

// A date of the solar (Jalali) calendar.
struct TSolarDate {
    std::uint16_t Year = 0;
    std::uint16_t Month = 0; // 1 to 12
    std::uint16_t Day = 0;   // 1 to 31
};

} // namespace kestrel
