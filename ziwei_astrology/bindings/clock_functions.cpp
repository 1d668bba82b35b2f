/*
 * Gives Python the chart clock: clock_time converts between an instant and its chart time, and
 * step_clock moves both by an hour or a day. Each function builds a ChartClock from the mode and
 * longitude and fills zeroed output values. It then runs the engine call inside
 * with_calendar_context, which supplies the calendar context and yields a bridge word. The outputs
 * and that word are returned as one tuple.
 */
#include "ziwei_astrology/bindings/clock_functions.hpp"

#include <cstdint>

#include "morvek/time_types.hpp"
#include "ziwei_astrology/bindings/calendar_context_runner.hpp"
#include "ziwei_astrology/bindings/cast_failure.hpp"
#include "ziwei_astrology/engine/chart_clock.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// The value as a T. None would pass the caster's load and fail afterwards as
// a reference cast, which the dispatcher reports as a TypeError; it is refused
// here with the same cast failure as any other wrong value.
template <class T>
T cast_value(py::handle value) {
    if (value.is_none()) throw cast_failure<T>(value);
    return value.cast<T>();
}

}  // namespace

py::tuple clock_time(py::handle calendar, bool to_instant, py::handle value,
                     std::int32_t clock_mode, double longitude) {
    const ChartClock clock = make_chart_clock(clock_mode, longitude);
    // The check runs before `value` is cast, so a missing clock is reported even when the value is
    // also wrong.
    if (clock.mode == kNoClock) throw py::value_error("explicit clock required");
    SplitJulianDate instant{};
    CalendarDateTime local_time{};
    // Only the input side is cast; the other side stays zeroed as the output the engine writes.
    if (to_instant) {
        local_time = cast_value<CalendarDateTime>(value);
    } else {
        instant = cast_value<SplitJulianDate>(value);
    }
    // The lambda captures both sides by reference and writes into whichever side the cast above
    // did not fill.
    auto convert = [&](const ChineseCalendarContext* context) {
        return to_instant ? chart_time_to_instant(context, clock, local_time, &instant)
                          : instant_to_chart_time(context, clock, instant, &local_time);
    };
    const std::uint32_t word = with_calendar_context(calendar, "Ziwei chart time", convert);
    // The tuple carries only the side that was written, followed by the bridge word.
    return to_instant ? py::make_tuple(instant, word) : py::make_tuple(local_time, word);
}

py::tuple step_clock(py::handle calendar, const SplitJulianDate& instant,
                     const CalendarDateTime& local_time, std::int32_t clock_mode, double longitude,
                     bool by_hour, std::int32_t rat_hour_mode, std::int32_t direction) {
    const ChartClock clock = make_chart_clock(clock_mode, longitude);
    SplitJulianDate new_instant{};
    CalendarDateTime new_local_time{};
    // Day steps never write the segment, so their tuples always carry kNotRatHour.
    std::uint8_t segment = kNotRatHour;
    auto step = [&](const ChineseCalendarContext* context) {
        // With no clock the context is never used, and the step works only on the values the
        // caller passed.
        if (clock.mode == kNoClock) {
            return by_hour ? step_hour_local(instant, local_time, rat_hour_mode, direction,
                                             &new_instant, &new_local_time, &segment)
                           : step_day_local(instant, local_time, direction, &new_instant,
                                            &new_local_time);
        }
        return by_hour ? step_hour_clocked(context, instant, clock, rat_hour_mode, direction,
                                           &new_instant, &new_local_time, &segment)
                       : step_day_clocked(context, instant, clock, direction, &new_instant,
                                          &new_local_time);
    };
    // The label names this call in any failure with_calendar_context reports.
    const std::uint32_t word = with_calendar_context(calendar, "Ziwei clock navigation", step);
    return py::make_tuple(new_instant, new_local_time, segment, word);
}

}  // namespace morvek::ziwei::bindings
