/*
 * Turns a natal chart and calendar values into the FlowPosition of a yearly, monthly, daily or
 * hourly flow: a stem, a branch, and the palace that flow_position finds for that branch. A year
 * comes straight from its pillar. A month is counted on from a first-month branch that
 * placed_month derives from the year's branch and the birth month and hour. A day counts on from
 * its month's branch, and an hour from its day's branch, so each needs the record of the level
 * above it. Every entry checks its pointer, the chart and its ranges before it writes the output.
 */
#include "ziwei_astrology/engine/flow_coordinates.hpp"

#include "morvek/status.hpp"
#include "ziwei_astrology/engine/chart_clock.hpp"

namespace morvek::ziwei {
namespace {

// The pillar of year y: the year 4 is jia-zi.
std::uint8_t year_stem_of(std::int32_t year) noexcept {
    // floor_mod keeps the stem in 0..9 for negative years, and widening to 64 bits keeps year + 6
    // from overflowing near the int32 limit. Example: 2024 + 6 = 2030 gives stem 0.
    return static_cast<std::uint8_t>(floor_mod(std::int64_t{year} + 6, 10));
}
std::uint8_t year_branch_of(std::int32_t year) noexcept {
    // Example: 2024 + 8 = 2032 gives branch 4, and year -1 gives floor_mod(7, 12) = 7.
    return static_cast<std::uint8_t>(floor_mod(std::int64_t{year} + 8, 12));
}

// Item `count` (1-based) of a run of branches that starts at `first`.
std::uint8_t counted_branch(std::uint8_t first, std::int64_t count) noexcept {
    // Callers pass a count of at least 1, so (count - 1) % 12 is never negative and the sum stays
    // at most 22. Counts wrap every twelve: first 3 with count 13 gives 3, and with count 14 gives
    // 4.
    return static_cast<std::uint8_t>((first + (count - 1) % 12) % 12);
}

bool is_birth_month_and_hour(std::uint8_t birth_month, std::uint8_t birth_hour_branch) noexcept {
    return birth_month >= 1 && birth_month <= 12 && birth_hour_branch <= 11;
}

bool is_calendar_month(std::uint8_t month) noexcept { return month >= 1 && month <= 12; }

// Places a flow month whose recorded fields are set. The months of its
// effective year y start in the branch reached from the year's branch by
// N - 1 steps back to the birth month and then h steps on to the birth hour;
// the month placed by count u stands u - 1 branches on, and month index i
// (0 for the first month) gives its stem by the five tigers of y's stem.
MonthlyFlow placed_month(const NatalChart& chart, MonthlyFlow flow, std::uint8_t count,
                         std::int64_t month_index, std::uint8_t birth_month,
                         std::uint8_t birth_hour_branch) noexcept {
    const std::int32_t year = flow.effective_year;
    // Start branch: the year's branch, back birth_month - 1 steps, then on birth_hour_branch
    // steps. Example: year 2024 (branch 4), birth month 3 and hour branch 2 give 4 - 2 + 2 = 4.
    const auto first = static_cast<std::uint8_t>(
        floor_mod(std::int64_t{year_branch_of(year)} - (birth_month - 1) + birth_hour_branch, 12));
    // A year stem s puts month index 0 at stem 2 + 2 * (s mod 5). For a jia year (stem 0), index 0
    // gives stem 2 and index 12 gives 14 mod 10 = 4.
    const auto stem =
        static_cast<std::uint8_t>(floor_mod(month_index + 2 + 2 * (year_stem_of(year) % 5), 10));
    flow.position = flow_position(chart, kMonthFlow, stem, counted_branch(first, count));
    flow.palace_month_index = count;
    flow.first_month_branch = first;
    return flow;
}

// Checks the level as well as the ranges, so daily_flow and hourly_flow refuse a record of another
// flow level.
bool is_flow_record(const FlowPosition& position, std::uint8_t level) noexcept {
    return position.level == level && position.stem <= 9 && position.branch <= 11;
}

// The zi hour stands in the day's palace, every later hour one branch on.
HourlyFlow placed_hour(const NatalChart& chart, const DailyFlow& day, std::uint8_t stem,
                       std::uint8_t hour_branch, std::uint8_t rat_segment) noexcept {
    // Both branches are at most 11, so one % 12 suffices. Example: day branch 9 with hour branch 5
    // gives 2.
    const auto branch = static_cast<std::uint8_t>((day.position.branch + hour_branch) % 12);
    return {flow_position(chart, kHourFlow, stem, branch), hour_branch, rat_segment};
}

}  // namespace

std::int32_t yearly_flow(const NatalChart& chart, std::int32_t year, YearlyFlow* flow) noexcept {
    if (flow == nullptr || !is_usable_chart(chart)) return MORVEK_ERROR_INVALID_ARGUMENT;
    *flow = {flow_position(chart, kYearFlow, year_stem_of(year), year_branch_of(year)), year};
    return MORVEK_OK;
}

std::int32_t monthly_flow(const NatalChart& chart, std::int32_t year, std::uint8_t month,
                          std::uint8_t month_count, std::uint8_t is_leap,
                          std::uint8_t birth_month, std::uint8_t birth_hour_branch,
                          MonthlyFlow* flow) noexcept {
    if (flow == nullptr || !is_usable_chart(chart)) return MORVEK_ERROR_INVALID_ARGUMENT;
    // month is only range-checked and recorded; the placement uses month_count alone.
    if (!is_calendar_month(month) || month_count < 1 || month_count > 13 ||
        !is_birth_month_and_hour(birth_month, birth_hour_branch)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    // The building branch follows the count: count 1 gives 2, count 11 gives 0, and count 13 gives
    // 2 again, like count 1.
    const MonthlyFlow recorded{.position = {},
                               .year = year,
                               .month = month,
                               .month_sequence = month_count,
                               .effective_year = year,
                               .effective_month = month,
                               .is_leap = is_leap,
                               .building_branch = static_cast<std::uint8_t>((month_count + 1) % 12)};
    // The month index s - 1 is not reduced: count 13 stands where month 1
    // does, with a stem two steps on.
    *flow = placed_month(chart, recorded, month_count, month_count - 1, birth_month,
                         birth_hour_branch);
    return MORVEK_OK;
}

std::int32_t lunar_monthly_flow(const NatalChart& chart, std::int32_t lunar_year,
                                std::int32_t effective_year, std::uint8_t month,
                                std::uint8_t effective_month, std::uint8_t sequence,
                                std::uint8_t is_leap, std::uint8_t building_branch,
                                std::uint8_t month_numbering, std::uint8_t birth_month,
                                std::uint8_t birth_hour_branch, MonthlyFlow* flow) noexcept {
    // A building branch above 11, or a numbering other than 0 or 1, fails before any other check.
    if (building_branch > 11 || month_numbering > 1) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (flow == nullptr || !is_usable_chart(chart)) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (!is_calendar_month(month) || !is_calendar_month(effective_month) || sequence < 1 ||
        sequence > 15 || !is_birth_month_and_hour(birth_month, birth_hour_branch)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    // Numbering 1 counts by the effective month, and numbering 0 by the sequence. The sequence may
    // reach 15 and wraps in counted_branch, so 14 stands one branch after 1.
    const std::uint8_t count = month_numbering == 1 ? effective_month : sequence;
    // A leap month has no building branch of its own to count from the yin month.
    const std::int64_t month_index =
        (is_leap & 1) != 0 ? effective_month - 1 : floor_mod(building_branch - 2, 12);
    const MonthlyFlow recorded{.position = {},
                               .year = lunar_year,
                               .month = month,
                               .month_sequence = sequence,
                               .effective_year = effective_year,
                               .effective_month = effective_month,
                               .is_leap = is_leap,
                               .building_branch = building_branch};
    *flow = placed_month(chart, recorded, count, month_index, birth_month, birth_hour_branch);
    return MORVEK_OK;
}

std::int32_t daily_flow(const NatalChart& chart, const MonthlyFlow& month, std::uint8_t day,
                        std::uint8_t day_stem, DailyFlow* flow) noexcept {
    if (flow == nullptr || !is_usable_chart(chart)) return MORVEK_ERROR_INVALID_ARGUMENT;
    // The month must carry level kMonthFlow. The day stem is taken as given and is only
    // range-checked.
    if (!is_flow_record(month.position, kMonthFlow) || day < 1 || day > 33 || day_stem > 9) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    // Day 1 stands in the month's branch and day d stands d - 1 branches on. Example: month branch
    // 4 with day 15 gives 4 + 2 = 6.
    const std::uint8_t branch = counted_branch(month.position.branch, day);
    *flow = {flow_position(chart, kDayFlow, day_stem, branch), day};
    return MORVEK_OK;
}

std::int32_t hourly_flow(const NatalChart& chart, const DailyFlow& day, std::uint8_t hour_stem,
                         std::uint8_t hour_branch, std::uint8_t rat_segment,
                         HourlyFlow* flow) noexcept {
    if (flow == nullptr || !is_usable_chart(chart)) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (!is_valid_pillar({hour_stem, hour_branch}) || !is_flow_record(day.position, kDayFlow) ||
        rat_segment > kLateRatHour) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    const bool is_rat_hour = hour_branch == 0;
    // The zi hour needs a segment other than kNotRatHour, and every other hour needs exactly
    // kNotRatHour.
    if (is_rat_hour != (rat_segment != kNotRatHour)) return MORVEK_ERROR_INVALID_ARGUMENT;
    *flow = placed_hour(chart, day, hour_stem, hour_branch, rat_segment);
    return MORVEK_OK;
}

std::int32_t hourly_flow_from_branch(const NatalChart& chart, const DailyFlow& day,
                                     std::uint8_t hour_branch, HourlyFlow* flow) noexcept {
    if (flow == nullptr || !is_usable_chart(chart)) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (hour_branch > 11 || !is_flow_record(day.position, kDayFlow)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    // Day stem s puts the zi hour at stem 2 * (s mod 5). A jia day (0) starts at stem 0. A geng
    // day (6) starts at stem 2, so its branch-3 hour gets stem 5.
    const auto stem = static_cast<std::uint8_t>((hour_branch + 2 * (day.position.stem % 5)) % 10);
    // No segment is given here, so the zi hour is recorded as a whole rat hour and every other
    // hour as kNotRatHour.
    const std::uint8_t segment = hour_branch == 0 ? kWholeRatHour : kNotRatHour;
    *flow = placed_hour(chart, day, stem, hour_branch, segment);
    return MORVEK_OK;
}

}  // namespace morvek::ziwei
