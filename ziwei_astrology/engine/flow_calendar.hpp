// The flows in force at a flow time: its calendar coordinates relative to the
// birth (effective years, the flow month counted by lunar months or by
// solar-term months, the day, the hour and its rat-hour segment), the limits
// and the five flow positions; and the rebuild of a chart's flow layers from
// them, all or nothing.
//
// Statuses: 0, -1 invalid argument, -2 out of memory, -3 internal, or a
// status of the calendar bridge unchanged. Outputs are written only on 0.
// Runs inside the base package's calendar callback; the bridge's auxiliary
// record is always passed to it as null.
#pragma once

#include <array>
#include <cstdint>

#include "morvek/calendar_api.hpp"
#include "morvek/time_types.hpp"
#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/engine/chart_clock.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"
#include "ziwei_astrology/engine/flow_coordinates.hpp"
#include "ziwei_astrology/engine/flow_layers.hpp"
#include "ziwei_astrology/engine/flow_limits.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei {

// How flow months are counted.
enum FlowMode : std::uint8_t {
    kSolarFlowMonths = 0,  // the solar-term months of the month pillar
    kLunarFlowMonths = 1,
};

struct FlowOptions {
    std::uint8_t flow_mode = kLunarFlowMonths;  // 0..1
    std::int32_t rat_hour_mode = 0;  // 0..2, for the flow time's lunar date, pillars and day count
    std::uint8_t childhood_mode = 0;  // 0..1, see childhood_limit
    // Lunar flow months only: 1 counts a month by its effective month, 0 by
    // its sequence in its year.
    std::uint8_t month_numbering = 0;
};

constexpr FlowOptions default_flow_options() noexcept { return FlowOptions{}; }

// The flow time read against the birth. The fields up to target_month_is_leap
// are those the flow summary shows; layer k is built from the position of the
// k-th flow record, in the order decade, year, month, day, hour.
struct FlowFacts {
    std::int32_t effective_birth_year = 0;  // the year ages and limits count from
    std::int32_t effective_target_year = 0;
    std::uint8_t target_month = 0;  // 1..12
    std::uint8_t target_month_sequence = 0;
    std::uint8_t target_month_name = 0;  // lunar month name code; 0 for solar months
    std::uint8_t target_month_building_branch = 0;
    // Lunar day 1..30, or for solar months the day count 1..33 from the last jie.
    std::uint8_t target_day = 0;
    std::uint8_t target_hour_index = 0;  // branch of the hour pillar
    std::uint8_t target_rat_hour_segment = 0;  // a RatHourSegment
    bool target_month_is_leap = false;  // false for solar months
    DecadeLimit decade;
    SmallLimit small_limit;
    YearlyFlow year_flow;
    MonthlyFlow month_flow;
    DailyFlow day_flow;
    HourlyFlow hour_flow;
};

// The positions of the five flow records, layer k's at index k.
std::array<FlowPosition, kFlowLevelCount> flow_positions(const FlowFacts& facts) noexcept;

// The natal facts of `chart` as the flow operations take them: the stored
// facts, anchors and body palace of the chart as first built (its `original`
// when set), with the leap-month strategy the chart was cast under.
ChartFacts flow_natal_facts(const NatalChart& chart, std::uint8_t leap_month_strategy) noexcept;

// The facts of the flow at `instant` with local time `local_time` for `chart`,
// whose birth `natal_facts` must restate (facts, leap-month strategy, gender,
// body palace and the anchors of the chart as first built). A flow instant
// before the birth gives -1. `clock` (may be null) serves only the jie day
// count of solar flow months; the auxiliary record is not used.
std::int32_t compute_flow_facts(const ChineseCalendarContext* context,
                                const ChartFacts& natal_facts, const NatalChart& chart,
                                const SplitJulianDate& instant,
                                const CalendarDateTime& local_time, const FlowOptions& options,
                                FlowFacts* facts, void* auxiliary,
                                const ChartClock* clock) noexcept;

std::int32_t compute_flow_facts_local(const ChineseCalendarContext* context,
                                      const ChartFacts& natal_facts, const NatalChart& chart,
                                      const SplitJulianDate& instant,
                                      const CalendarDateTime& local_time,
                                      const FlowOptions& options, FlowFacts* facts,
                                      void* auxiliary) noexcept;

// The local time is the clock's chart time of the instant.
std::int32_t compute_flow_facts_clocked(const ChineseCalendarContext* context,
                                        const ChartFacts& natal_facts, const NatalChart& chart,
                                        const SplitJulianDate& instant, const ChartClock& clock,
                                        const FlowOptions& options, FlowFacts* facts,
                                        void* auxiliary) noexcept;

// Replaces the state's flow layers by layers 0..level (level 0..4) of the flow
// time, built on a work copy: on any failure the state is left as it was.
// `facts` (may be null) receives the flow facts on success.
std::int32_t apply_flow_calendar(const ChineseCalendarContext* context,
                                 const ChartFacts& natal_facts, const SplitJulianDate& instant,
                                 const CalendarDateTime& local_time, const FlowOptions& options,
                                 std::uint8_t level, const CompiledTables& tables,
                                 ChartFlowState* state, FlowFacts* facts, void* auxiliary,
                                 const ChartClock* clock) noexcept;

std::int32_t apply_flow_calendar_local(const ChineseCalendarContext* context,
                                       const ChartFacts& natal_facts,
                                       const SplitJulianDate& instant,
                                       const CalendarDateTime& local_time,
                                       const FlowOptions& options, std::uint8_t level,
                                       const CompiledTables& tables, ChartFlowState* state,
                                       FlowFacts* facts, void* auxiliary) noexcept;

std::int32_t apply_flow_calendar_clocked(const ChineseCalendarContext* context,
                                         const ChartFacts& natal_facts,
                                         const SplitJulianDate& instant, const ChartClock& clock,
                                         const FlowOptions& options, std::uint8_t level,
                                         const CompiledTables& tables, ChartFlowState* state,
                                         FlowFacts* facts, void* auxiliary) noexcept;

// All five layers, without a clock.
std::int32_t apply_flow_calendar_all(const ChineseCalendarContext* context,
                                     const ChartFacts& natal_facts,
                                     const SplitJulianDate& instant,
                                     const CalendarDateTime& local_time,
                                     const FlowOptions& options, const CompiledTables& tables,
                                     ChartFlowState* state, FlowFacts* facts,
                                     void* auxiliary) noexcept;

}  // namespace morvek::ziwei
