// NativeZiweiContext.reverse_calendar: the births within a time range whose
// charts put the target stars in the requested branches, with the length of
// each found lunar month.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "ziwei_astrology/bindings/context_class.hpp"
#include "ziwei_astrology/bindings/int_list_argument.hpp"
#include "ziwei_astrology/bindings/registered_type_caster.hpp"

namespace morvek::ziwei::bindings {

// (matches in time order, bridge word); each match is (instant, local time,
// lunar date dict, hour branch, rat-hour segment).
pybind11::tuple context_reverse_calendar(const ZiweiContext& context, pybind11::handle calendar,
                                         const SplitJulianDate& start, const SplitJulianDate& end,
                                         const CalendarDateTime& local_start,
                                         std::int32_t clock_mode, double longitude,
                                         std::int32_t gender,
                                         const IntListArgument& birth_options,
                                         const IntListArgument& targets);

}  // namespace morvek::ziwei::bindings
