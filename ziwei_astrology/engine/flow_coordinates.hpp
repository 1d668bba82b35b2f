// The coordinates of the year, month, day and hour flows of a natal chart:
// each stands in one palace and carries a stem. The yearly flow follows the
// year's pillar; the months of a flow year count on from a start branch set by
// the year, the birth month and the birth hour; day 1 stands in its month's
// palace and the zi hour in its day's palace.
//
// Pure functions of the chart and their arguments, with the preconditions of
// the limits (flow_limits.hpp): status 0, or -1 for an unusable chart, a
// missing output or a value out of range; the output is written only on 0.
#pragma once

#include <cstdint>

#include "ziwei_astrology/engine/flow_limits.hpp"

namespace morvek::ziwei {

struct YearlyFlow {
    FlowPosition position;  // level 1
    std::int32_t year = 0;
};

// Filled from a lunar flow month (lunar_monthly_flow) or from a count of
// solar-term months (monthly_flow).
struct MonthlyFlow {
    FlowPosition position;  // level 2
    std::int32_t year = 0;  // lunar year of the flow date, or the year given
    std::uint8_t month = 0;  // 1..12
    std::uint8_t month_sequence = 0;  // ordinal of the month in its year
    std::int32_t effective_year = 0;
    std::uint8_t effective_month = 0;
    std::uint8_t is_leap = 0;  // as given
    std::uint8_t building_branch = 0;
    std::uint8_t palace_month_index = 0;  // the month count that placed the month
    std::uint8_t first_month_branch = 0;  // branch of flow month 1 of the year
};

struct DailyFlow {
    FlowPosition position;  // level 3
    std::uint8_t day = 0;   // 1..33
};

struct HourlyFlow {
    FlowPosition position;  // level 4
    std::uint8_t hour_branch = 0;
    std::uint8_t rat_segment = 0;  // a RatHourSegment
};

// The flow of year y, at the branch of the year's pillar.
std::int32_t yearly_flow(const NatalChart& chart, std::int32_t year, YearlyFlow* flow) noexcept;

// The flow month placed by month count s 1..13 of year y (13 stands where 1
// does, two stems on); m 1..12 is only recorded, the leap flag not examined.
// N is the birth's effective month 1..12, h the branch of its hour.
std::int32_t monthly_flow(const NatalChart& chart, std::int32_t year, std::uint8_t month,
                          std::uint8_t month_count, std::uint8_t is_leap,
                          std::uint8_t birth_month, std::uint8_t birth_hour_branch,
                          MonthlyFlow* flow) noexcept;

// A lunar flow month of effective year y: month m, effective month E,
// sequence q in its year, building branch bb. Numbering 1 places it by E, 0
// by q; a leap month takes the stem of month E, any other that of its
// building branch.
std::int32_t lunar_monthly_flow(const NatalChart& chart, std::int32_t lunar_year,
                                std::int32_t effective_year, std::uint8_t month,
                                std::uint8_t effective_month, std::uint8_t sequence,
                                std::uint8_t is_leap, std::uint8_t building_branch,
                                std::uint8_t month_numbering, std::uint8_t birth_month,
                                std::uint8_t birth_hour_branch, MonthlyFlow* flow) noexcept;

// Day d 1..33 of a flow month, counted on from the month's palace.
std::int32_t daily_flow(const NatalChart& chart, const MonthlyFlow& month, std::uint8_t day,
                        std::uint8_t day_stem, DailyFlow* flow) noexcept;

// The hour of a flow day by its hour pillar; the rat-hour segment must be
// 1..3 for the zi hour and 0 for every other hour.
std::int32_t hourly_flow(const NatalChart& chart, const DailyFlow& day, std::uint8_t hour_stem,
                         std::uint8_t hour_branch, std::uint8_t rat_segment,
                         HourlyFlow* flow) noexcept;

// The hour of a flow day by its branch alone; its stem follows from the day
// stem (five rats), and the zi hour counts as one whole rat hour.
std::int32_t hourly_flow_from_branch(const NatalChart& chart, const DailyFlow& day,
                                     std::uint8_t hour_branch, HourlyFlow* flow) noexcept;

}  // namespace morvek::ziwei
