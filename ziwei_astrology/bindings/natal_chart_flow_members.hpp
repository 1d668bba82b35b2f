// The flow members of NativeZiweiChart: the layers are rebuilt from a flow
// time through the calendar, built from explicit limit data, truncated and
// read. Only set_flow_calendar, _oracle_limits and truncate_flow change a
// chart object, and only its flow layers.
#pragma once

#include <pybind11/pybind11.h>

#include "ziwei_astrology/bindings/natal_chart_class.hpp"

namespace morvek::ziwei::bindings {

// NativeZiweiChart rows 14 to 20, in their registration order.
void define_chart_set_flow_calendar(NatalChartClass& chart_class);
void define_chart_oracle_limits(NatalChartClass& chart_class);
void define_chart_truncate_flow(NatalChartClass& chart_class);
void define_chart_flow_layer_count(NatalChartClass& chart_class);
void define_chart_flow_star_position(NatalChartClass& chart_class);
void define_chart_flow_layer_summary(NatalChartClass& chart_class);
void define_chart_flow_palace_stars(NatalChartClass& chart_class);

}  // namespace morvek::ziwei::bindings
