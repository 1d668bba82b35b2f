// The Chinese-calendar side of the calendar table: the context's life cycle,
// the context run and the calendar entries. Each entry reckons lunar months in
// UTC+8 whatever the context's zone, and returns a status: -1 for a missing or
// foreign pointer, an invalid date, instant or civil time, a non-finite
// longitude or a rat-hour mode outside 0..2; -1002 outside the range, the
// instants whose UTC date lies in 1800-01-01..2200-12-31: four_pillars and the
// jie refuse any other instant, solar_to_lunar a date other than those and the
// two days either side (a covered instant's local date, or the day after it),
// lunar_to_solar a date whose lunar month holds none of those;
// lunar_year_table and the solar-time entries reach a year further for what
// charts and flows look up around a covered instant, and refuse an instant whose UTC date is not in
// 1799-01-01..2201-12-31: for mean_to_true_solar the UT instant behind the
// local mean time, for true_to_mean_solar those behind the true solar time and
// behind its mean time; -1004 should the inverse solar-time iteration not
// settle; -2 and -3 for allocation and internal failures.
// Outputs are written only on success. Each year's tables are computed on
// first use and cached in the context, which owns them.
#pragma once

#include <cstdint>
#include <memory>

#include "morvek/calendar_api.hpp"

namespace morvek::calendar {

using chinese_calendar::ChineseCalendarContext;

struct ChineseCalendarContextDeleter {
    void operator()(ChineseCalendarContext* context) const noexcept;
};
using ChineseCalendarContextHandle =
    std::unique_ptr<ChineseCalendarContext, ChineseCalendarContextDeleter>;

// A context for a zone given in minutes east of UTC. Throws std::bad_alloc.
ChineseCalendarContextHandle make_chinese_calendar_context(std::int32_t utc_offset_minutes);

// Runs callback(context, user_data) and writes into *word the number of
// yearly spans (solstice to solstice) the context had to compute during the run.
std::int32_t with_context(const ChineseCalendarContext* context, CalendarCallback callback,
                          void* user_data, std::uint32_t* word);

std::int32_t solar_to_lunar(const ChineseCalendarContext* context,
                            const chinese_calendar::SolarDate* date,
                            chinese_calendar::LunarDate* out, void* aux);
std::int32_t lunar_to_solar(const ChineseCalendarContext* context,
                            const chinese_calendar::LunarDate* date,
                            chinese_calendar::SolarDate* out, void* aux);
std::int32_t lunar_year_table(const ChineseCalendarContext* context, SplitJulianDate instant,
                              chinese_calendar::LunarYearTable* out, void* aux);
std::int32_t previous_jie(const ChineseCalendarContext* context, const SplitJulianDate* instant,
                          chinese_calendar::SolarTermInfo* info, SplitJulianDate* out, void* aux);
std::int32_t next_jie(const ChineseCalendarContext* context, const SplitJulianDate* instant,
                      chinese_calendar::SolarTermInfo* info, SplitJulianDate* out, void* aux);
std::int32_t four_pillars(const ChineseCalendarContext* context, const SplitJulianDate* instant,
                          const CalendarDateTime* local, std::int32_t rat_hour_mode,
                          chinese_calendar::FourPillars* out, void* aux);
std::int32_t mean_to_true_solar(const ChineseCalendarContext* context, SplitJulianDate instant,
                                SplitJulianDate* out, double longitude_rad, void* aux);
std::int32_t true_to_mean_solar(const ChineseCalendarContext* context, SplitJulianDate instant,
                                SplitJulianDate* out, double longitude_rad, void* aux);

}  // namespace morvek::calendar
