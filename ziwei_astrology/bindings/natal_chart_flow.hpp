// The flow members of NativeZiweiChart: the layers are rebuilt from a flow
// time through the calendar, built from explicit limit data, truncated and
// read. Only set_flow_calendar, _oracle_limits and truncate_flow change a
// chart object, and only its flow layers.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ziwei_astrology/bindings/int_list_argument.hpp"
#include "ziwei_astrology/bindings/natal_chart_class.hpp"
#include "ziwei_astrology/bindings/registered_type_caster.hpp"

namespace morvek::ziwei::bindings {

// (flow summary, bridge word). The layers are built on a work state and
// replace the chart's only once the whole calendar run has succeeded.
pybind11::tuple chart_set_flow_calendar(NatalChartObject& object, pybind11::handle calendar,
                                        const SplitJulianDate& instant,
                                        const CalendarDateTime& local_time,
                                        std::int32_t clock_mode, double longitude,
                                        std::int32_t flow_mode, std::int32_t rat_hour_mode,
                                        std::int32_t childhood_mode, std::int32_t month_numbering,
                                        std::int32_t level);
// All five layers from a limit record of 25 ints instead of the calendar;
// they replace the chart's layers only once all five are built.
pybind11::dict chart_oracle_limits(NatalChartObject& object, const IntListArgument& record);
void chart_truncate_flow(NatalChartObject& object, std::int32_t first_removed_level);

std::size_t chart_flow_layer_count(const NatalChartObject& object);
int chart_flow_star_position(const NatalChartObject& object, std::int32_t layer, std::uint16_t star);
pybind11::dict chart_flow_layer_summary(const NatalChartObject& object, std::int32_t layer);
pybind11::list chart_flow_palace_stars(const NatalChartObject& object, std::int32_t layer,
                                       std::uint8_t branch);

}  // namespace morvek::ziwei::bindings
