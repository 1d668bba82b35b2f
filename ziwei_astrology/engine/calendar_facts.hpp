// A birth read in the Chinese calendar: lunar date, solar and lunar pillars,
// effective year and month under the leap-month strategy, days since the last
// jie, and the anchors derived from them; with the smaller calendar steps that
// flows and the reverse search reuse.
//
// Statuses: 0, -1 invalid argument, -3 an answer of the calendar bridge that
// cannot be used, or a bridge status unchanged. Outputs are written only on 0
// unless an operation says otherwise. Runs inside the base package's calendar
// callback.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "morvek/calendar_api.hpp"
#include "morvek/time_types.hpp"
#include "ziwei_astrology/engine/chart_clock.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {

class CompiledTables;
struct NatalChart;

using chinese_calendar::LunarDate;

constexpr BirthOptions default_birth_options() noexcept { return BirthOptions{}; }

// The facts of the birth at `instant` with local chart time `local_time`;
// `clock` is passed on to the jie count and may be null (no clock).
std::int32_t compute_calendar_facts(const ChineseCalendarContext* context,
                                    const SplitJulianDate& instant,
                                    const CalendarDateTime& local_time, std::uint8_t gender,
                                    const BirthOptions& options, const ChartClock* clock,
                                    ChartFacts* facts) noexcept;

// What a CalendarFactsSeries keeps from one birth for the next.
struct FactsSeriesMemo {
    // The jie a birth counted from, and the civil day number of the day it
    // counts as, with the rat-hour mode and the local offset (no clock) it
    // was found for.
    std::optional<SplitJulianDate> jie;
    std::optional<std::int64_t> jie_day;
    std::int32_t jie_day_rat_hour_mode = 0;
    double jie_day_offset_days = 0.0;
    // A civil day (year, month, day) and its lunar date.
    std::optional<CalendarDateTime> civil_day;
    LunarDate lunar_date{};
};

// The facts of births one after another under one calendar context and one
// clock (null: none), each as compute_calendar_facts gives it. What births
// near one another share is looked up once: the jie that opens their solar
// month with the day it counts as, and the lunar date of their civil day.
class CalendarFactsSeries {
public:
    CalendarFactsSeries(const ChineseCalendarContext* context, const ChartClock* clock) noexcept;

    std::int32_t compute(const SplitJulianDate& instant, const CalendarDateTime& local_time,
                         std::uint8_t gender, const BirthOptions& options,
                         ChartFacts* facts) noexcept;

private:
    const ChineseCalendarContext* context_;
    std::optional<ChartClock> clock_;
    FactsSeriesMemo memo_;
};

std::int32_t compute_calendar_facts_local(const ChineseCalendarContext* context,
                                          const SplitJulianDate& instant,
                                          const CalendarDateTime& local_time, std::uint8_t gender,
                                          const BirthOptions& options, ChartFacts* facts) noexcept;

// The local time is the clock's chart time of the instant.
std::int32_t compute_calendar_facts_clocked(const ChineseCalendarContext* context,
                                            const SplitJulianDate& instant,
                                            const ChartClock& clock, std::uint8_t gender,
                                            const BirthOptions& options,
                                            ChartFacts* facts) noexcept;

// The facts of a birth, then its natal chart from them: without a clock
// (null) from the given local time, with one from the clock's chart time of
// the instant (the local time is then not used).
std::int32_t compute_natal_chart(const ChineseCalendarContext* context,
                                 const SplitJulianDate& instant,
                                 const CalendarDateTime& local_time, const ChartClock* clock,
                                 std::uint8_t gender, const BirthOptions& options,
                                 const CompiledTables& tables, NatalChart* chart) noexcept;

// The four pillars of an instant and its local time from the bridge; a byte
// that is no pillar (0xFF, stem above 9, branch above 11, parities that
// differ) is the bridge's fault: -3.
std::int32_t four_pillars_of(const ChineseCalendarContext* context, const SplitJulianDate& instant,
                             const CalendarDateTime& local_time, std::int32_t rat_hour_mode,
                             std::array<Pillar, 4>* pillars) noexcept;

// The lunar date of a local time; under rat_hour_mode 0 the hour 23 already
// belongs to the next day.
std::int32_t local_time_to_lunar_date(const ChineseCalendarContext* context,
                                      const CalendarDateTime& local_time,
                                      std::int32_t rat_hour_mode, LunarDate* lunar_date) noexcept;

// 1-based count of local civil days from the jie that opens the instant's
// solar month to the birth; `clock` may be null.
std::int32_t count_days_from_previous_jie(const ChineseCalendarContext* context,
                                          const SplitJulianDate& instant,
                                          const CalendarDateTime& local_time,
                                          std::int32_t rat_hour_mode, const ChartClock* clock,
                                          std::uint16_t* day_count) noexcept;

// The year (the date's `year` field) and month 1..12 a lunar date counts as:
// strategy 0 keeps every month, 1 moves a leap month to the next month, 2
// moves a leap month's days after the 15th. Month 13 counts as 12.
std::int32_t compute_effective_lunar_month(const LunarDate& date, std::uint8_t strategy,
                                           std::int32_t* year, std::uint8_t* month) noexcept;

// The solar year number whose pillar is `year_pillar`: `year` itself or the
// year before it (the pillar changes at the spring jie, not on 1 January).
std::int32_t effective_year_from_year_pillar(std::int32_t year, Pillar year_pillar,
                                             std::int32_t* effective_year) noexcept;

// The 1-based ordinal of lunar month `target` among the months of its group
// year, with that group year, the month's name code and its month branch.
// All four outputs are required.
std::int32_t month_sequence_in_year(const ChineseCalendarContext* context,
                                    const SplitJulianDate& instant, const LunarDate& target,
                                    std::uint8_t* ordinal, std::int32_t* group_year,
                                    std::uint8_t* name_code, std::uint8_t* month_branch) noexcept;

bool pillars_equal(const std::array<Pillar, 4>& a, const std::array<Pillar, 4>& b) noexcept;

// Equal births: the leap-month strategy, the anchors and the body palace are
// not compared.
bool chart_facts_equal(const ChartFacts& a, const ChartFacts& b) noexcept;

}  // namespace morvek::ziwei
