/*
 * Converts between instants (split Julian dates) and chart times under three clocks: zone time
 * adds the context's UTC offset, local mean time adds the longitude as a fraction of a day, and
 * true solar time also applies the bridge's mean-to-true correction. Going back from a chart time
 * under true solar time inverts the correction approximately, then refine_true_solar nudges and
 * bisects until the chart time is not before the target. Clocked steps turn the instant into a
 * chart time, move that by civil hours and convert back, so instant and chart time stay tied by
 * the clock. Local steps move both by the same elapsed hours, and civil_add_hours does the
 * calendar arithmetic for both.
 */
#include "ziwei_astrology/engine/chart_clock.hpp"

#include <cmath>
#include <optional>

#include "morvek/status.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"

namespace morvek::ziwei {
namespace {

// kPi bounds a longitude in radians; kTwoPi turns it into a fraction of a day, so a longitude of
// pi/2 east gives an offset of 0.25 day, six hours.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSecondsPerHour = 3600.0;

// True-solar refinement: a candidate whose chart time misses the target by
// more than kMaxResidualDays fails; a nudge moves a candidate whose chart time
// is early past the target by kNudgePastDays.
constexpr double kMaxResidualDays = 4e-11;
// A nudge adds kNudgePastDays minus the negative residual, so a chart time 2e-11 days early moves
// the candidate 3e-11 days later, aiming just past the target.
constexpr double kNudgePastDays = 1e-11;
// kMaxNudges caps the forward nudges; kMaxBisectionRounds caps the halvings that follow.
constexpr int kMaxNudges = 8;
constexpr int kMaxBisectionRounds = 20;

// Zone time ignores the longitude, so any value passes there; the two solar modes need a finite
// longitude within plus or minus pi, and any other mode fails.
bool is_valid_clock(const ChartClock& clock) noexcept {
    if (clock.mode == kZoneTime) return true;
    if (clock.mode != kLocalMeanTime && clock.mode != kTrueSolarTime) return false;
    return std::isfinite(clock.longitude) && std::fabs(clock.longitude) <= kPi;
}

// East longitudes are positive, so they put the local time later than universal time.
double clock_offset_days(const ChineseCalendarContext& context, const ChartClock& clock) noexcept {
    if (clock.mode == kZoneTime) return context_utc_offset_days(context);
    return clock.longitude / kTwoPi;
}

bool is_direction(std::int32_t direction) noexcept { return direction == 1 || direction == -1; }

bool is_rat_hour_mode(std::int32_t rat_hour_mode) noexcept {
    return rat_hour_mode >= 0 && rat_hour_mode <= 2;
}

// Signed hours of one Chinese-hour step from civil hour `hour`. Under modes 1
// and 2 the late (23) and early (0) rat hours are steps of their own.
std::int32_t hour_step(std::int32_t rat_hour_mode, std::int32_t direction,
                       std::int32_t hour) noexcept {
    // Mode 0 always steps two hours. Under modes 1 and 2, going forward from 21 gives 23 (+2), 23
    // gives 0 (+1), 0 gives 1 (+1) and 1 gives 3 (+2); going backward, 1 gives 0 and 0 gives 23,
    // one hour each.
    bool two_hours = true;
    if (rat_hour_mode != 0) {
        two_hours = direction > 0 ? hour >= 1 && hour <= 21 : hour >= 2 && hour <= 22;
    }
    return (two_hours ? 2 : 1) * direction;
}

// How far the chart time of `candidate` lies after `target`, in days, and
// that chart time.
std::int32_t chart_time_residual(const ChineseCalendarContext* context, const ChartClock& clock,
                                 const SplitJulianDate& candidate, const SplitJulianDate& target,
                                 double* residual_days, CalendarDateTime* chart_time) noexcept {
    // A positive residual means the candidate's chart time lies after the target; a negative one
    // means it is still early.
    std::int32_t status = instant_to_chart_time(context, clock, candidate, chart_time);
    if (status != MORVEK_OK) return status;
    SplitJulianDate reached;
    // A chart time just produced by the bridge should convert back, so a failure here is reported
    // as internal, not as bad input.
    if (!calendar_bridge_civil_to_julian(chart_time, &reached)) return MORVEK_ERROR_INTERNAL;
    *residual_days = calendar_bridge_difference_days(&reached, &target);
    // Written so that a NaN residual fails too.
    if (!(std::fabs(*residual_days) <= kMaxResidualDays)) return MORVEK_EPHEMERIS_ERROR_EVAL_FAILED;
    return MORVEK_OK;
}

// The two solar-time conversions need not be exact inverses. Nudge the
// candidate forward until its chart time is not before the target, then
// bisect back toward the earliest such instant. The first evaluation is not a
// nudge: up to eight nudges follow it, each evaluated, and a residual still
// negative after the eighth fails. The candidate found was evaluated, so its
// chart time comes with it.
std::int32_t refine_true_solar(const ChineseCalendarContext* context, const ChartClock& clock,
                               const SplitJulianDate& target, SplitJulianDate* candidate,
                               CalendarDateTime* candidate_time) noexcept {
    // `late` is the candidate being moved. `early` is only set once a nudge happens, so it always
    // holds the last evaluated instant whose chart time was still before the target.
    SplitJulianDate late = *candidate;
    CalendarDateTime late_time;
    SplitJulianDate early{};
    double residual = 0.0;
    std::int32_t status = chart_time_residual(context, clock, late, target, &residual, &late_time);
    int nudges = 0;
    while (status == MORVEK_OK && residual < 0.0) {
        // The check comes before the move, so the eighth nudge is still evaluated; only a residual
        // that stays negative after it fails.
        if (nudges == kMaxNudges) return MORVEK_EPHEMERIS_ERROR_EVAL_FAILED;
        early = late;
        late = calendar_bridge_add_days_value(&late, kNudgePastDays - residual);
        ++nudges;
        status = chart_time_residual(context, clock, late, target, &residual, &late_time);
    }
    // Any evaluation failure, including a first residual already beyond kMaxResidualDays, ends the
    // search with that status.
    if (status != MORVEK_OK) return status;

    // Bisection keeps `early` with a negative residual and `late` with a non-negative one; it is
    // skipped when no nudge happened, because then the first candidate already qualified.
    for (int round = 0; nudges > 0 && round < kMaxBisectionRounds; ++round) {
        const SplitJulianDate middle =
            calendar_bridge_add_days_value(&early, 0.5 * calendar_bridge_difference_days(&late, &early));
        // A midpoint equal to either end means the split representation cannot separate them any
        // further.
        if (calendar_bridge_equal(&middle, &early) || calendar_bridge_equal(&middle, &late)) break;
        CalendarDateTime middle_time;
        status = chart_time_residual(context, clock, middle, target, &residual, &middle_time);
        if (status != MORVEK_OK) return status;
        // Only `late` takes the midpoint's chart time, so the chart time that is returned always
        // belongs to the returned instant.
        if (residual >= 0.0) {
            late = middle;
            late_time = middle_time;
        } else {
            early = middle;
        }
    }
    *candidate = late;
    *candidate_time = late_time;
    return MORVEK_OK;
}

// The clocked steps: move the chart time by `hours_from(hour)` civil hours
// and tie a new instant to it.
template <class HoursFrom>
std::int32_t step_clocked(const ChineseCalendarContext* context, const SplitJulianDate& instant,
                          const ChartClock& clock, bool valid_step, HoursFrom hours_from,
                          SplitJulianDate* new_instant, CalendarDateTime* new_chart_time) noexcept {
    // The instant is converted before `valid_step` is checked, so a context, clock or bridge
    // failure is reported ahead of a bad rat-hour mode or direction.
    CalendarDateTime chart_time;
    std::int32_t status = instant_to_chart_time(context, clock, instant, &chart_time);
    if (status != MORVEK_OK) return status;
    if (!valid_step) return MORVEK_ERROR_INVALID_ARGUMENT;
    CalendarDateTime normalized;
    // Normalizing first makes the hour read by `hours_from` a value in 0..23, which
    // civil_add_hours requires.
    status = calendar_bridge_normalize_civil(&chart_time, &normalized);
    if (status != MORVEK_OK) return status;
    const std::int32_t hours = hours_from(normalized.hour);
    CalendarDateTime stepped;
    status = civil_add_hours(normalized, hours, &stepped);
    if (status != MORVEK_OK) return status;
    // Elapsed time only proves that the instant can move; the clock, not the
    // elapsed time, gives the instant of the new chart time.
    SplitJulianDate moved;
    if (!calendar_bridge_add_seconds(&instant, &moved, hours * kSecondsPerHour)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    SplitJulianDate tied;
    // Under true solar time this yields the earliest instant whose chart time is not before
    // `stepped`, so the new instant need not lie exactly `hours` after the old one.
    status = chart_time_to_instant(context, clock, stepped, &tied);
    if (status != MORVEK_OK) return status;
    *new_instant = tied;
    *new_chart_time = stepped;
    return MORVEK_OK;
}

// The clockless steps after their argument checks: the local time moves by
// civil hours, the instant by the same elapsed time.
std::int32_t step_local(const SplitJulianDate& instant, const CalendarDateTime& normalized,
                        std::int32_t hours, SplitJulianDate* new_instant,
                        CalendarDateTime* new_local_time) noexcept {
    // The local time and the instant move by the same signed number of hours, so both outputs stay
    // exactly that far apart.
    CalendarDateTime stepped;
    const std::int32_t status = civil_add_hours(normalized, hours, &stepped);
    if (status != MORVEK_OK) return status;
    SplitJulianDate moved;
    if (!calendar_bridge_add_seconds(&instant, &moved, hours * kSecondsPerHour)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    *new_instant = moved;
    *new_local_time = stepped;
    return MORVEK_OK;
}

// Rounds toward negative infinity: -1 / 24 gives 0 with remainder -1, so the result is -1; 25 / 24
// gives 1.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) noexcept {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

std::int32_t instant_to_chart_time(const ChineseCalendarContext* context, const ChartClock& clock,
                                   const SplitJulianDate& instant,
                                   CalendarDateTime* chart_time) noexcept {
    // The context is required even in the solar modes, because clock_offset_days reads it only for
    // zone time but the true-solar correction reads it too.
    if (context == nullptr || chart_time == nullptr || !is_valid_clock(clock)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    if (!calendar_bridge_is_valid(&instant)) return MORVEK_ERROR_INVALID_ARGUMENT;
    // Both the zone offset and the longitude offset are added here; chart_time_to_instant
    // subtracts the same offset.
    SplitJulianDate local = calendar_bridge_add_days_value(&instant, clock_offset_days(*context, clock));
    if (clock.mode == kTrueSolarTime) {
        SplitJulianDate true_solar;
        const std::int32_t status =
            calendar_bridge_mean_to_true_solar(context, local, &true_solar, clock.longitude, nullptr);
        if (status != MORVEK_OK) return status;
        local = true_solar;
    }
    CalendarDateTime civil;
    if (!calendar_bridge_julian_to_civil(&local, &civil)) return MORVEK_ERROR_INVALID_ARGUMENT;
    CalendarDateTime normalized;
    const std::int32_t status = calendar_bridge_normalize_civil(&civil, &normalized);
    if (status != MORVEK_OK) return status;
    *chart_time = normalized;
    return MORVEK_OK;
}

std::int32_t chart_time_to_instant(const ChineseCalendarContext* context, const ChartClock& clock,
                                   const CalendarDateTime& chart_time,
                                   SplitJulianDate* instant) noexcept {
    std::optional<CalendarDateTime> unused_own_time;
    return chart_time_to_instant(context, clock, chart_time, instant, &unused_own_time);
}

std::int32_t chart_time_to_instant(const ChineseCalendarContext* context, const ChartClock& clock,
                                   const CalendarDateTime& chart_time, SplitJulianDate* instant,
                                   std::optional<CalendarDateTime>* own_time) noexcept {
    // The chart time is normalized, turned into a Julian target, corrected from true to mean solar
    // time when needed, shifted back by the clock offset, and under true solar time refined.
    if (context == nullptr || instant == nullptr || own_time == nullptr || !is_valid_clock(clock)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    CalendarDateTime normalized;
    std::int32_t status = calendar_bridge_normalize_civil(&chart_time, &normalized);
    if (status != MORVEK_OK) return status;
    SplitJulianDate target;
    if (!calendar_bridge_civil_to_julian(&normalized, &target)) return MORVEK_ERROR_INVALID_ARGUMENT;
    SplitJulianDate mean_time = target;
    if (clock.mode == kTrueSolarTime) {
        status = calendar_bridge_true_to_mean_solar(context, target, &mean_time, clock.longitude,
                                                    nullptr);
        if (status != MORVEK_OK) return status;
    }
    SplitJulianDate candidate =
        calendar_bridge_subtract_days_value(&mean_time, clock_offset_days(*context, clock));
    if (!calendar_bridge_is_valid(&candidate)) return MORVEK_ERROR_INVALID_ARGUMENT;
    std::optional<CalendarDateTime> candidate_time;
    if (clock.mode == kTrueSolarTime) {
        CalendarDateTime refined_time;
        status = refine_true_solar(context, clock, target, &candidate, &refined_time);
        if (status != MORVEK_OK) return status;
        candidate_time = refined_time;
    }
    *instant = candidate;
    *own_time = candidate_time;
    return MORVEK_OK;
}

std::int32_t step_hour_clocked(const ChineseCalendarContext* context,
                               const SplitJulianDate& instant, const ChartClock& clock,
                               std::int32_t rat_hour_mode, std::int32_t direction,
                               SplitJulianDate* new_instant, CalendarDateTime* new_chart_time,
                               std::uint8_t* segment) noexcept {
    // Only the output pointers are checked here; mode and direction travel as `valid_step` and are
    // judged after the instant converts.
    if (new_instant == nullptr || new_chart_time == nullptr || segment == nullptr) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    const bool valid_step = is_rat_hour_mode(rat_hour_mode) && is_direction(direction);
    // The lambda receives the normalized chart hour, so the rat-hour rule applies to the time the
    // clock gives, not to the civil time of the instant.
    const auto hours_from = [&](std::int32_t hour) { return hour_step(rat_hour_mode, direction, hour); };
    SplitJulianDate stepped_instant;
    CalendarDateTime stepped_time;
    const std::int32_t status = step_clocked(context, instant, clock, valid_step, hours_from,
                                             &stepped_instant, &stepped_time);
    if (status != MORVEK_OK) return status;
    *new_instant = stepped_instant;
    *new_chart_time = stepped_time;
    *segment = rat_hour_segment(rat_hour_mode, stepped_time.hour);
    return MORVEK_OK;
}

std::int32_t step_day_clocked(const ChineseCalendarContext* context,
                              const SplitJulianDate& instant, const ChartClock& clock,
                              std::int32_t direction, SplitJulianDate* new_instant,
                              CalendarDateTime* new_chart_time) noexcept {
    if (new_instant == nullptr || new_chart_time == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    // A day step is always 24 hours whatever the starting hour, so the rat-hour mode plays no
    // part.
    const auto hours_from = [&](std::int32_t) { return 24 * direction; };
    return step_clocked(context, instant, clock, is_direction(direction), hours_from, new_instant,
                        new_chart_time);
}

std::int32_t step_hour_local(const SplitJulianDate& instant, const CalendarDateTime& local_time,
                             std::int32_t rat_hour_mode, std::int32_t direction,
                             SplitJulianDate* new_instant, CalendarDateTime* new_local_time,
                             std::uint8_t* segment) noexcept {
    if (!is_rat_hour_mode(rat_hour_mode) || !is_direction(direction) || new_instant == nullptr ||
        new_local_time == nullptr || segment == nullptr) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    CalendarDateTime normalized;
    std::int32_t status = calendar_bridge_normalize_civil(&local_time, &normalized);
    if (status != MORVEK_OK) return status;
    SplitJulianDate stepped_instant;
    CalendarDateTime stepped_time;
    status = step_local(instant, normalized, hour_step(rat_hour_mode, direction, normalized.hour),
                        &stepped_instant, &stepped_time);
    if (status != MORVEK_OK) return status;
    *new_instant = stepped_instant;
    *new_local_time = stepped_time;
    *segment = rat_hour_segment(rat_hour_mode, stepped_time.hour);
    return MORVEK_OK;
}

std::int32_t step_day_local(const SplitJulianDate& instant, const CalendarDateTime& local_time,
                            std::int32_t direction, SplitJulianDate* new_instant,
                            CalendarDateTime* new_local_time) noexcept {
    if (!is_direction(direction)) return MORVEK_ERROR_INVALID_ARGUMENT;
    CalendarDateTime normalized;
    const std::int32_t status = calendar_bridge_normalize_civil(&local_time, &normalized);
    if (status != MORVEK_OK) return status;
    // The time is normalized before the instant is checked, so a normalization failure reports the
    // bridge's status instead of an invalid argument.
    if (new_instant == nullptr || new_local_time == nullptr || !calendar_bridge_is_valid(&instant)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return step_local(instant, normalized, 24 * direction, new_instant, new_local_time);
}

std::int32_t civil_add_hours(const CalendarDateTime& civil, std::int32_t hours,
                             CalendarDateTime* out) noexcept {
    // The sum is taken in 64 bits so that no 32-bit `hours` can overflow it. For example, hour 22
    // plus 5 is 27, which gives 1 day and hour 3; hour 1 minus 2 is -1, which gives -1 day and
    // hour 23.
    if (out == nullptr || civil.hour < 0 || civil.hour > 23) return MORVEK_ERROR_INVALID_ARGUMENT;
    const std::int64_t total_hours = std::int64_t{civil.hour} + hours;
    const std::int64_t days = floor_div(total_hours, 24);
    // The whole days are added to midnight of the same date, so month and year rollovers come from
    // the Julian bridge rather than from field arithmetic.
    CalendarDateTime midnight{civil.year, civil.month, civil.day, 0, 0, 0.0};
    SplitJulianDate day_start;
    SplitJulianDate moved;
    CalendarDateTime date;
    if (!calendar_bridge_civil_to_julian(&midnight, &day_start) ||
        !calendar_bridge_add_days(&day_start, &moved, static_cast<double>(days)) ||
        !calendar_bridge_julian_to_civil(&moved, &date)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    *out = CalendarDateTime{date.year, date.month, date.day,
                            static_cast<std::int32_t>(total_hours - 24 * days), civil.minute,
                            civil.second};
    return MORVEK_OK;
}

}  // namespace morvek::ziwei
