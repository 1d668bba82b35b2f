// NativeCastingChart: a casting chart sharing the context that cast it, the
// member of NativeZiweiContext that casts one (from explicit inputs, a casting
// number, a digit text or a random draw; no calendar), and the chart's reads. Modify, shift and reset are in chart_operations.hpp.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "ziwei_astrology/bindings/context_class.hpp"
#include "ziwei_astrology/bindings/converters.hpp"
#include "ziwei_astrology/catalog/ziwei_context.hpp"
#include "ziwei_astrology/engine/casting_chart.hpp"

namespace morvek::ziwei::bindings {

// The state of one NativeCastingChart object.
struct CastingChartObject {
    CastingChartObject(std::shared_ptr<const ZiweiContext> shared_context,
                       CastingChart casting_chart, std::int32_t initial_update_bureau)
        : context(std::move(shared_context)),
          chart(std::move(casting_chart)),
          update_bureau(initial_update_bureau) {}

    std::shared_ptr<const ZiweiContext> context;  // never null
    CastingChart chart;
    std::int32_t update_bureau;  // kUpdateBureauNotSet, 0 or 1; set by modify
};

// NativeZiweiContext.casting. Only a casting of explicit inputs may force its
// bureau; -1 takes it from the inputs.
std::unique_ptr<CastingChartObject> context_casting(const SharedContext& context,
                                                    std::int32_t method, pybind11::handle value,
                                                    std::int32_t gender, std::int32_t chart_mode,
                                                    std::int32_t bureau);

// The chart's reads.
pybind11::dict casting_summary(const CastingChartObject& object);
pybind11::list casting_omitted_placements(const CastingChartObject& object);
int casting_star_position(const CastingChartObject& object, std::uint16_t star);
int casting_star_palace(const CastingChartObject& object, std::uint16_t star);
int casting_brightness(const CastingChartObject& object, std::uint16_t star);
pybind11::list casting_palace_stars(const CastingChartObject& object, std::int32_t branch);
int casting_transform_mask(const CastingChartObject& object, std::uint16_t star);

}  // namespace morvek::ziwei::bindings
