/*
 * Works out the flow facts for a flow time against a natal chart, and rebuilds a chart's flow
 * layers from them. compute_flow_facts first checks its arguments and that the natal facts restate
 * the chart's birth. It then normalises the local time, takes its four pillars and reads the month
 * either by lunar months or by solar-term months, which also fixes both effective years.
 * place_flows then derives the decade, small limit and year, day and hour flows, each later flow
 * built on an earlier one. Everything goes into a local record that is copied out only on success,
 * and apply_flow_calendar hands the first level+1 positions to replace_flow_layers.
 */
#include "ziwei_astrology/engine/flow_calendar.hpp"

#include <cstring>
#include <limits>
#include <span>

#include "morvek/status.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"
#include "ziwei_astrology/engine/calendar_facts.hpp"

namespace morvek::ziwei {
namespace {

// Upper bound on the jie day count of a solar flow month; a larger count is reported as an
// internal status instead of being narrowed into target_day.
constexpr std::uint16_t kMaxJieDayCount = 33;
// Ages count from 1, so the year difference must leave room for one more.
constexpr std::int64_t kMaxYearDifference = std::numeric_limits<std::int32_t>::max() - 1;

// rat_hour_mode is cast to unsigned so a negative value fails the same test as a large one: -1
// becomes 4294967295, which is not <= 2.
bool are_valid_options(const FlowOptions& options) noexcept {
    return options.childhood_mode <= 1 && options.month_numbering <= 1 &&
           options.flow_mode <= 1 && static_cast<std::uint32_t>(options.rat_hour_mode) <= 2;
}

// Compares the whole object representation with memcmp, padding included, not field by field.
bool same_anchor_bytes(const ChartAnchors& a, const ChartAnchors& b) noexcept {
    return std::memcmp(&a, &b, sizeof(ChartAnchors)) == 0;
}

// Follows `original` one step only; a chart with no original is taken as its own first-built
// chart.
const NatalChart& first_built(const NatalChart& chart) noexcept {
    return chart.original != nullptr ? *chart.original : chart;
}

// The natal facts describe the chart's birth: the chart's own facts, those of
// the chart as first built, and the anchors that chart was laid out with.
bool restates_birth(const ChartFacts& natal, const NatalChart& chart) noexcept {
    // The facts must equal both the chart's own facts and its first-built chart's, so facts
    // matching only one of the two are refused.
    const NatalChart& base = first_built(chart);
    // The pillars are checked against the chart's own anchors, while the whole anchor record must
    // match the first-built chart's byte for byte; a strategy above 2 is refused here, before the
    // lunar reading passes it on.
    return chart_facts_equal(natal, chart.facts) && chart_facts_equal(natal, base.facts) &&
           natal.leap_month_strategy <= 2 && natal.gender == chart.gender &&
           natal.body_palace == chart.body_palace &&
           pillars_equal(natal.anchors.solar_pillars, chart.anchors.solar_pillars) &&
           pillars_equal(natal.anchors.lunar_pillars, chart.anchors.lunar_pillars) &&
           same_anchor_bytes(natal.anchors, copy_anchors(base));
}

// The flow time as the month readings need it.
struct FlowTime {
    // Every member points or refers into the caller's arguments and locals, so a FlowTime must not
    // outlive the compute_flow_facts call that builds it.
    const ChineseCalendarContext* context;
    const SplitJulianDate& instant;
    const CalendarDateTime& local;  // normalised
    const std::array<Pillar, 4>& pillars;
    const FlowOptions& options;
    // May be null; only the jie day count of solar flow months reads it.
    const ChartClock* clock;
};

// Lunar flow months: the flow date's lunar month, its ordinal in its group
// year and its effective month under the birth's leap-month strategy; years
// count as effective lunar years.
std::int32_t read_lunar_flow_month(const FlowTime& time, const ChartFacts& natal,
                                   const NatalChart& chart, FlowFacts* facts) noexcept {
    // The lunar path takes the birth year stored in the natal facts, whereas the solar path
    // derives it from the birth year pillar.
    facts->effective_birth_year = natal.effective_lunar_year;
    LunarDate lunar;
    calendar_bridge_init_lunar_date(&lunar);
    std::int32_t status =
        local_time_to_lunar_date(time.context, time.local, time.options.rat_hour_mode, &lunar);
    if (status != MORVEK_OK) return status;
    // A month reported as 13 is folded to 12 so that target_month stays in 1..12; any other month
    // passes unchanged.
    facts->target_month = lunar.month == 13 ? 12 : lunar.month;
    facts->target_day = lunar.day;
    facts->target_month_name = lunar.month_name;
    facts->target_month_is_leap = lunar.is_leap != 0;

    // The month name is an output here too, so this call can replace the name just taken from the
    // lunar date; it also yields the group year used below.
    std::int32_t group_year = 0;
    status = month_sequence_in_year(time.context, time.instant, lunar,
                                    &facts->target_month_sequence, &group_year,
                                    &facts->target_month_name,
                                    &facts->target_month_building_branch);
    if (status != MORVEK_OK) return status;

    // A copy of the lunar date restated with the group year and the adjusted month, leap flag and
    // name, so the effective month is computed from the same values the facts report.
    LunarDate counted = lunar;
    counted.year = group_year;
    counted.group_year = group_year;
    counted.month = facts->target_month;
    counted.is_leap = facts->target_month_is_leap ? 1 : 0;
    counted.month_name = facts->target_month_name;
    std::uint8_t effective_month = 0;
    // Applies the birth's leap-month strategy to give the effective target year and month.
    status = compute_effective_lunar_month(counted, natal.leap_month_strategy,
                                           &facts->effective_target_year, &effective_month);
    if (status != MORVEK_OK) return status;

    // Both the effective month and the sequence go in together with month_numbering, along with
    // the unadjusted lunar year and the birth's effective month and hour branch.
    return lunar_monthly_flow(chart, lunar.year, facts->effective_target_year,
                              facts->target_month, effective_month,
                              facts->target_month_sequence, counted.is_leap,
                              facts->target_month_building_branch, time.options.month_numbering,
                              natal.effective_lunar_month,
                              natal.solar_pillars[kHourPillar].branch, &facts->month_flow);
}

// Solar flow months: the months of the month pillar, the yin month first, and
// the days counted from the jie that opened the month; years change at the
// spring jie.
std::int32_t read_solar_flow_month(const FlowTime& time, const ChartFacts& natal,
                                   const NatalChart& chart, FlowFacts* facts) noexcept {
    // The natal facts may come from the caller rather than the calendar: a
    // year pillar that belongs neither to the birth's civil year nor to the
    // year before is a bad argument, not a calendar fault.
    if (effective_year_from_year_pillar(natal.virtual_time.year, natal.solar_pillars[kYearPillar],
                                        &facts->effective_birth_year) != MORVEK_OK) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    // Unlike the birth year pillar check above, a failure for the flow year is a calendar status
    // and is returned as it came.
    std::int32_t status = effective_year_from_year_pillar(
        time.local.year, time.pillars[kYearPillar], &facts->effective_target_year);
    if (status != MORVEK_OK) return status;

    const std::uint8_t month_branch = time.pillars[kMonthPillar].branch;
    // Maps the month branch to a month 1..12 with the yin branch first: branch 2 gives
    // floor_mod(0, 12) + 1 = 1, and branch 1 gives floor_mod(-1, 12) + 1 = 12.
    facts->target_month = static_cast<std::uint8_t>(floor_mod(month_branch - 2, 12) + 1);
    // Solar months have no separate ordinal, so the sequence equals the month; the month name and
    // leap flag keep the zeros of the caller's zero-initialised record.
    facts->target_month_sequence = facts->target_month;
    facts->target_month_building_branch = month_branch;

    std::uint16_t day_count = 0;
    status = count_days_from_previous_jie(time.context, time.instant, time.local,
                                          time.options.rat_hour_mode, time.clock, &day_count);
    if (status != MORVEK_OK) return status;
    // Checked before narrowing to uint8_t, so an out-of-range count never wraps.
    if (day_count > kMaxJieDayCount) return MORVEK_ERROR_INTERNAL;
    facts->target_day = static_cast<std::uint8_t>(day_count);

    return monthly_flow(chart, facts->effective_target_year, facts->target_month,
                        facts->target_month_sequence, 0, natal.effective_lunar_month,
                        natal.solar_pillars[kHourPillar].branch, &facts->month_flow);
}

// Decade, small limit and the year, day and hour flows of facts whose years
// and month are read.
std::int32_t place_flows(const NatalChart& chart, const ChartFacts& natal,
                         const std::array<Pillar, 4>& pillars, std::uint8_t childhood_mode,
                         FlowFacts* facts) noexcept {
    // Computed in 64 bits so the difference of two int32_t years cannot overflow; e.g. target 2030
    // and birth 1990 give 40, and the small limit is then read at age 41.
    const std::int64_t years_since_birth =
        std::int64_t{facts->effective_target_year} - facts->effective_birth_year;
    // A negative difference, or one too large for the age to fit in int32_t, is an invalid
    // argument.
    if (years_since_birth < 0 || years_since_birth > kMaxYearDifference) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    std::int32_t status = limit_for_year(chart, facts->effective_birth_year,
                                         facts->effective_target_year, childhood_mode,
                                         &facts->decade);
    if (status != MORVEK_OK) return status;
    status = compute_small_limit(chart, natal.solar_pillars[kYearPillar].branch,
                                 static_cast<std::int32_t>(years_since_birth + 1),
                                 &facts->small_limit);
    if (status != MORVEK_OK) return status;
    // The year flow depends only on the effective target year.
    status = yearly_flow(chart, facts->effective_target_year, &facts->year_flow);
    if (status != MORVEK_OK) return status;
    // The day flow is built on the month flow and the hour flow on the day flow, so the month must
    // be read before place_flows runs; target_day is the lunar day or the jie day count, depending
    // on the flow mode.
    status = daily_flow(chart, facts->month_flow, facts->target_day, pillars[kDayPillar].stem,
                        &facts->day_flow);
    if (status != MORVEK_OK) return status;
    return hourly_flow(chart, facts->day_flow, pillars[kHourPillar].stem,
                       pillars[kHourPillar].branch, facts->target_rat_hour_segment,
                       &facts->hour_flow);
}

}  // namespace

// Anchors and body palace come from the first-built chart rather than from `chart` itself, so a
// derived chart yields its origin's values.
ChartFacts flow_natal_facts(const NatalChart& chart, std::uint8_t leap_month_strategy) noexcept {
    const NatalChart& base = first_built(chart);
    ChartFacts natal = base.facts;
    natal.leap_month_strategy = leap_month_strategy;
    natal.anchors = base.anchors;
    natal.body_palace = base.body_palace;
    return natal;
}

// The order decade, year, month, day, hour gives each record its layer index, so a prefix of
// length level+1 picks the layers up to the requested one.
std::array<FlowPosition, kFlowLevelCount> flow_positions(const FlowFacts& facts) noexcept {
    return {facts.decade.position, facts.year_flow.position, facts.month_flow.position,
            facts.day_flow.position, facts.hour_flow.position};
}

std::int32_t compute_flow_facts(const ChineseCalendarContext* context,
                                const ChartFacts& natal_facts, const NatalChart& chart,
                                const SplitJulianDate& instant,
                                const CalendarDateTime& local_time, const FlowOptions& options,
                                FlowFacts* facts, void* /*auxiliary*/,
                                const ChartClock* clock) noexcept {
    // Null pointers, an invalid instant and out-of-range options are refused before any calendar
    // work.
    if (context == nullptr || facts == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (!calendar_bridge_is_valid(&instant) || !are_valid_options(options)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    // Refused before the calendar is asked anything.
    if (!restates_birth(natal_facts, chart)) return MORVEK_ERROR_INVALID_ARGUMENT;
    // A flow instant earlier than the stored birth instant is an invalid argument.
    if (calendar_bridge_before(&instant, &natal_facts.instant_utc)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }

    CalendarDateTime local;
    // Normalised once, so the pillars, the lunar date and the rat-hour part all read the same
    // civil time.
    std::int32_t status = calendar_bridge_normalize_civil(&local_time, &local);
    if (status != MORVEK_OK) return status;
    std::array<Pillar, 4> pillars{};
    status = four_pillars_of(context, instant, local, options.rat_hour_mode, &pillars);
    if (status != MORVEK_OK) return status;

    // Built in a local record and copied to *facts only after every step succeeds, so a failed
    // call leaves the caller's facts untouched.
    FlowFacts result{};
    result.target_hour_index = pillars[kHourPillar].branch;
    // The hour pillar, not the local hour, says whether the flow hour is the rat hour.
    result.target_rat_hour_segment =
        pillars[kHourPillar].branch == 0 ? rat_hour_part(options.rat_hour_mode, local.hour)
                                         : std::uint8_t{kNotRatHour};
    // Refers to locals and arguments that live until this call returns.
    const FlowTime time{context, instant, local, pillars, options, clock};
    // Only flow_mode 1 reads lunar months; after the options check the other value, 0, reads solar
    // months.
    status = options.flow_mode == kLunarFlowMonths
                 ? read_lunar_flow_month(time, natal_facts, chart, &result)
                 : read_solar_flow_month(time, natal_facts, chart, &result);
    if (status != MORVEK_OK) return status;
    // Needs the years, month and day that the month reading just set.
    status = place_flows(chart, natal_facts, pillars, options.childhood_mode, &result);
    if (status != MORVEK_OK) return status;
    *facts = result;
    return MORVEK_OK;
}

std::int32_t compute_flow_facts_local(const ChineseCalendarContext* context,
                                      const ChartFacts& natal_facts, const NatalChart& chart,
                                      const SplitJulianDate& instant,
                                      const CalendarDateTime& local_time,
                                      const FlowOptions& options, FlowFacts* facts,
                                      void* auxiliary) noexcept {
    // No clock is passed, so the solar jie day count runs without one.
    return compute_flow_facts(context, natal_facts, chart, instant, local_time, options, facts,
                              auxiliary, nullptr);
}

std::int32_t compute_flow_facts_clocked(const ChineseCalendarContext* context,
                                        const ChartFacts& natal_facts, const NatalChart& chart,
                                        const SplitJulianDate& instant, const ChartClock& clock,
                                        const FlowOptions& options, FlowFacts* facts,
                                        void* auxiliary) noexcept {
    CalendarDateTime chart_time;
    // The chart time is derived from the instant with the clock, and the clock then also reaches
    // the jie day count.
    const std::int32_t status = instant_to_chart_time(context, clock, instant, &chart_time);
    if (status != MORVEK_OK) return status;
    return compute_flow_facts(context, natal_facts, chart, instant, chart_time, options, facts,
                              auxiliary, &clock);
}

std::int32_t apply_flow_calendar(const ChineseCalendarContext* context,
                                 const ChartFacts& natal_facts, const SplitJulianDate& instant,
                                 const CalendarDateTime& local_time, const FlowOptions& options,
                                 std::uint8_t level, const CompiledTables& tables,
                                 ChartFlowState* state, FlowFacts* facts, void* auxiliary,
                                 const ChartClock* clock) noexcept {
    // level counts from 0, so level 4 rebuilds all five layers and anything larger is refused.
    if (state == nullptr || level >= kFlowLevelCount) return MORVEK_ERROR_INVALID_ARGUMENT;
    FlowFacts computed;
    // The facts are computed against the chart held in the state.
    std::int32_t status = compute_flow_facts(context, natal_facts, state->chart, instant,
                                             local_time, options, &computed, auxiliary, clock);
    if (status != MORVEK_OK) return status;
    const auto positions = flow_positions(computed);
    // first(level + 1) takes layers 0..level; e.g. level 2 passes the decade, year and month
    // positions.
    status = replace_flow_layers(state, std::span(positions).first(level + 1u), tables);
    if (status != MORVEK_OK) return status;
    // Optional, and written only after the layers were replaced.
    if (facts != nullptr) *facts = computed;
    return MORVEK_OK;
}

std::int32_t apply_flow_calendar_local(const ChineseCalendarContext* context,
                                       const ChartFacts& natal_facts,
                                       const SplitJulianDate& instant,
                                       const CalendarDateTime& local_time,
                                       const FlowOptions& options, std::uint8_t level,
                                       const CompiledTables& tables, ChartFlowState* state,
                                       FlowFacts* facts, void* auxiliary) noexcept {
    return apply_flow_calendar(context, natal_facts, instant, local_time, options, level, tables,
                               state, facts, auxiliary, nullptr);
}

std::int32_t apply_flow_calendar_clocked(const ChineseCalendarContext* context,
                                         const ChartFacts& natal_facts,
                                         const SplitJulianDate& instant, const ChartClock& clock,
                                         const FlowOptions& options, std::uint8_t level,
                                         const CompiledTables& tables, ChartFlowState* state,
                                         FlowFacts* facts, void* auxiliary) noexcept {
    CalendarDateTime chart_time;
    const std::int32_t status = instant_to_chart_time(context, clock, instant, &chart_time);
    if (status != MORVEK_OK) return status;
    return apply_flow_calendar(context, natal_facts, instant, chart_time, options, level, tables,
                               state, facts, auxiliary, &clock);
}

std::int32_t apply_flow_calendar_all(const ChineseCalendarContext* context,
                                     const ChartFacts& natal_facts,
                                     const SplitJulianDate& instant,
                                     const CalendarDateTime& local_time,
                                     const FlowOptions& options, const CompiledTables& tables,
                                     ChartFlowState* state, FlowFacts* facts,
                                     void* auxiliary) noexcept {
    // kHourFlow as the level selects every layer from decade to hour, with no clock.
    return apply_flow_calendar_local(context, natal_facts, instant, local_time, options,
                                     kHourFlow, tables, state, facts, auxiliary);
}

}  // namespace morvek::ziwei
