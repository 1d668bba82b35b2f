// The module functions clock_time and step_clock: the chart clock for Python,
// converting between an instant and its chart time and stepping both.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "ziwei_astrology/bindings/registered_type_caster.hpp"

namespace morvek::ziwei::bindings {

// (converted value, bridge word): the instant of a chart time when
// `to_instant` is set, else the chart time of an instant.
pybind11::tuple clock_time(pybind11::handle calendar, bool to_instant, pybind11::handle value,
                           std::int32_t clock_mode, double longitude);

// (new instant, new local time, rat-hour segment, bridge word). Clock mode -1
// steps the caller's local time; the others step the clock's chart time.
pybind11::tuple step_clock(pybind11::handle calendar, const SplitJulianDate& instant,
                           const CalendarDateTime& local_time, std::int32_t clock_mode,
                           double longitude, bool by_hour, std::int32_t rat_hour_mode,
                           std::int32_t direction);

}  // namespace morvek::ziwei::bindings
