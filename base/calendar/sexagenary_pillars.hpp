// The four pillars of the sexagenary (stem and branch) cycle: the year from
// lichun, the month from each jie (five-tigers rule), the day from the civil
// date and the double hour (five-rats rule), under the three rat-hour modes.
#pragma once

#include <cstdint>

#include "morvek/calendar_api.hpp"

namespace morvek::calendar {

struct Pillar {
    int stem;    // 0..9, jia..gui
    int branch;  // 0..11, zi..hai
};

// The pillar byte of the calendar records: stem * 16 + branch.
std::uint8_t pack_pillar(Pillar pillar);

// The solar year that begins at the lichun of `solar_year`.
Pillar year_pillar(std::int64_t solar_year);

// The solar month opened by jie number n of a year (0 lichun, the yin month,
// ... 11 xiaohan, the chou month).
Pillar month_pillar(int year_stem, int jie_number);

Pillar day_pillar(std::int64_t julian_day_number);

// The double hour holding a civil hour 0..23 on a day of the given stem.
Pillar hour_pillar(int day_stem, int hour);

// Rat-hour modes: 0, hour 23 belongs wholly to the next day; 1, the day stays
// and hour 23 takes its stem from the next day; 2, both stay on the civil day.
inline constexpr std::int32_t kRatHourModeCount = 3;

// The pillars for an instant whose latest jie is number jie_number of
// solar_year, at a valid local civil time.
chinese_calendar::FourPillars four_pillars_at(std::int64_t solar_year, int jie_number,
                                              const CalendarDateTime& local,
                                              std::int32_t rat_hour_mode);

}  // namespace morvek::calendar
