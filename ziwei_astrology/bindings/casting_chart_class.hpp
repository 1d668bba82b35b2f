// NativeCastingChart: a casting chart with its own copy of the context that
// cast it, and its reads. The casting itself is a member of the context
// (casting_member.hpp); modify, shift and reset are chart operations
// (chart_operation_members.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "ziwei_astrology/catalog/ziwei_context.hpp"
#include "ziwei_astrology/engine/casting_chart.hpp"

namespace morvek::ziwei::bindings {

// The state of one NativeCastingChart object.
struct CastingChartObject {
    CastingChartObject(ZiweiContext context, CastingChart chart, std::int32_t update_bureau)
        : context(std::move(context)), chart(std::move(chart)), update_bureau(update_bureau) {}

    ZiweiContext context;  // a whole copy: the chart outlives its context and catalog
    CastingChart chart;
    std::int32_t update_bureau;  // kUpdateBureauNotSet, 0 or 1; set by modify
};

using CastingChartClass = pybind11::class_<CastingChartObject, std::unique_ptr<CastingChartObject>>;

// NativeCastingChart rows 1 to 7, in their registration order.
void define_casting_summary(CastingChartClass& casting_class);
void define_casting_omitted_placements(CastingChartClass& casting_class);
void define_casting_star_position(CastingChartClass& casting_class);
void define_casting_star_palace(CastingChartClass& casting_class);
void define_casting_brightness(CastingChartClass& casting_class);
void define_casting_palace_stars(CastingChartClass& casting_class);
void define_casting_transform_mask(CastingChartClass& casting_class);

}  // namespace morvek::ziwei::bindings
