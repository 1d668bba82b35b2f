// How a chart's local time follows from its instant, and the steps of a chart
// time by one Chinese hour or one day under the rat-hour rules.
//
// Every operation reports a status (0, -1 invalid argument, -3 a bridge
// conversion that failed where it cannot fail, -1004 a true-solar time that
// does not settle, or a bridge status unchanged) and writes its outputs only
// on 0. The clocked operations run inside the base package's calendar callback.
#pragma once

#include <cstdint>
#include <optional>

#include "morvek/calendar_api.hpp"
#include "morvek/time_types.hpp"

namespace morvek::ziwei {

enum ChartClockMode : std::int32_t {
    kZoneTime = 0,
    kLocalMeanTime = 1,
    kTrueSolarTime = 2,
};

struct ChartClock {
    std::int32_t mode = kZoneTime;
    double longitude = 0.0;  // radians, east positive; used by modes 1 and 2
};

// Reported with every hour step.
enum RatHourSegment : std::uint8_t {
    kNotRatHour = 0,
    kWholeRatHour = 1,  // rat_hour_mode 0
    kEarlyRatHour = 2,  // hour 0 under rat_hour_mode 1 or 2
    kLateRatHour = 3,   // hour 23 under rat_hour_mode 1 or 2
};

// The segment of a civil hour that lies in the rat hour (23 or 0).
constexpr std::uint8_t rat_hour_part(std::int32_t rat_hour_mode, std::int32_t hour) noexcept {
    if (rat_hour_mode == 0) return kWholeRatHour;
    return hour > 22 ? kLateRatHour : kEarlyRatHour;
}

// The segment of civil hour `hour`: the rat hour covers 23 and 0.
constexpr std::uint8_t rat_hour_segment(std::int32_t rat_hour_mode, std::int32_t hour) noexcept {
    if (hour != 23 && hour != 0) return kNotRatHour;
    return rat_hour_part(rat_hour_mode, hour);
}

using chinese_calendar::ChineseCalendarContext;

std::int32_t instant_to_chart_time(const ChineseCalendarContext* context, const ChartClock& clock,
                                   const SplitJulianDate& instant,
                                   CalendarDateTime* chart_time) noexcept;

// The instant whose chart time is `chart_time`; under true solar time the
// earliest instant whose chart time is not before it.
std::int32_t chart_time_to_instant(const ChineseCalendarContext* context, const ChartClock& clock,
                                   const CalendarDateTime& chart_time,
                                   SplitJulianDate* instant) noexcept;

// The same, giving under true solar time also the instant's own chart time
// (what instant_to_chart_time gives for it), which the search for the instant
// computes on the way; `own_time` is emptied in the other modes.
std::int32_t chart_time_to_instant(const ChineseCalendarContext* context, const ChartClock& clock,
                                   const CalendarDateTime& chart_time, SplitJulianDate* instant,
                                   std::optional<CalendarDateTime>* own_time) noexcept;

// Direction +1 or -1. Instant and chart time stay tied by the clock.
std::int32_t step_hour_clocked(const ChineseCalendarContext* context,
                               const SplitJulianDate& instant, const ChartClock& clock,
                               std::int32_t rat_hour_mode, std::int32_t direction,
                               SplitJulianDate* new_instant, CalendarDateTime* new_chart_time,
                               std::uint8_t* segment) noexcept;
std::int32_t step_day_clocked(const ChineseCalendarContext* context,
                              const SplitJulianDate& instant, const ChartClock& clock,
                              std::int32_t direction, SplitJulianDate* new_instant,
                              CalendarDateTime* new_chart_time) noexcept;

// Without a clock: the instant moves by elapsed time, the local time by civil hours.
std::int32_t step_hour_local(const SplitJulianDate& instant, const CalendarDateTime& local_time,
                             std::int32_t rat_hour_mode, std::int32_t direction,
                             SplitJulianDate* new_instant, CalendarDateTime* new_local_time,
                             std::uint8_t* segment) noexcept;
std::int32_t step_day_local(const SplitJulianDate& instant, const CalendarDateTime& local_time,
                            std::int32_t direction, SplitJulianDate* new_instant,
                            CalendarDateTime* new_local_time) noexcept;

// Adds whole hours to a civil time whose hour is 0..23; minute and second stay.
std::int32_t civil_add_hours(const CalendarDateTime& civil, std::int32_t hours,
                             CalendarDateTime* out) noexcept;

}  // namespace morvek::ziwei
