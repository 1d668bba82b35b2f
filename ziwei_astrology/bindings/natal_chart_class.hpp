// NativeZiweiChart: a natal chart sharing the context it was computed from,
// the two members of NativeZiweiContext that create one, and the chart's
// reads. Its flow members are in natal_chart_flow.hpp, modify, shift and reset
// in chart_operations.hpp.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "ziwei_astrology/bindings/context_class.hpp"
#include "ziwei_astrology/bindings/converters.hpp"
#include "ziwei_astrology/bindings/int_list_argument.hpp"
#include "ziwei_astrology/bindings/registered_type_caster.hpp"
#include "ziwei_astrology/catalog/ziwei_context.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"
#include "ziwei_astrology/engine/flow_layers.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei::bindings {

// The state of one NativeZiweiChart object. It starts with an empty chart,
// which its maker builds in place.
struct NatalChartObject {
    NatalChartObject(std::shared_ptr<const ZiweiContext> shared_context,
                     std::uint8_t flow_leap_month_strategy, ChartOptions chart_options,
                     std::int32_t initial_update_bureau)
        : context(std::move(shared_context)),
          leap_month_strategy(flow_leap_month_strategy),
          options(chart_options),
          update_bureau(initial_update_bureau) {}

    std::shared_ptr<const ZiweiContext> context;  // never null
    std::uint8_t leap_month_strategy;  // kept for the flow calendar
    ChartOptions options;
    std::int32_t update_bureau;  // kUpdateBureauNotSet, 0 or 1; set by modify
    ChartFlowState state;        // the chart and its flow layers
};

// NativeZiweiContext.create_chart_calendar: (new chart, bridge word) for a
// birth read through the calendar.
pybind11::tuple context_create_chart_calendar(const SharedContext& context,
                                              pybind11::handle calendar,
                                              const SplitJulianDate& instant,
                                              const CalendarDateTime& local_time,
                                              std::int32_t clock_mode, double longitude,
                                              std::int32_t gender,
                                              const IntListArgument& birth_options);
// NativeZiweiContext.create_chart: a chart from calendar facts the caller
// gives in a dict. rat_hour_mode is taken but has no effect: the dict already
// carries the calendar facts.
std::unique_ptr<NatalChartObject> context_create_chart(
    const SharedContext& context, const pybind11::dict& facts, const SplitJulianDate& instant_utc,
    const CalendarDateTime& virtual_time, std::int32_t gender, std::int32_t rat_hour_mode,
    std::int32_t leap_month_strategy, std::int32_t chart_mode, std::int32_t wu_hu_dun_boundary,
    std::int32_t sihua_boundary, std::int32_t body_master_boundary);

// The chart's reads.
pybind11::dict chart_placement(const NatalChartObject& object);
pybind11::list chart_omitted_placements(const NatalChartObject& object);
pybind11::list chart_anchors(const NatalChartObject& object);
pybind11::dict chart_summary(const NatalChartObject& object);
int chart_star_position(const NatalChartObject& object, std::uint16_t star);
int chart_star_palace(const NatalChartObject& object, std::uint16_t star);
int chart_brightness(const NatalChartObject& object, std::uint16_t star);
pybind11::list chart_palace_stars(const NatalChartObject& object, std::uint8_t branch);
int chart_transform_mask(const NatalChartObject& object, std::uint16_t star);
bool chart_has_transform(const NatalChartObject& object, std::uint16_t star, std::int32_t mark);

}  // namespace morvek::ziwei::bindings
