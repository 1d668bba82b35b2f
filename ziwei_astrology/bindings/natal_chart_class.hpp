// NativeZiweiChart: a natal chart with its own copy of the context it was
// computed from, the two members of NativeZiweiContext that create one, and
// the chart's reads. The dict builders and the star reads by branch are
// shared with the casting class and the flow members.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ziwei_astrology/bindings/context_class.hpp"
#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/catalog/ziwei_context.hpp"
#include "ziwei_astrology/engine/casting_chart.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"
#include "ziwei_astrology/engine/flow_layers.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei::bindings {

inline constexpr std::int32_t kUpdateBureauNotSet = -1;

// The state of one NativeZiweiChart object.
struct NatalChartObject {
    NatalChartObject(ZiweiContext context, std::uint8_t leap_month_strategy, ChartOptions options,
                     std::int32_t update_bureau, NatalChart chart)
        : context(std::move(context)),
          leap_month_strategy(leap_month_strategy),
          options(options),
          update_bureau(update_bureau),
          state{std::move(chart), {}} {}

    ZiweiContext context;  // a whole copy: the chart outlives its context and catalog
    std::uint8_t leap_month_strategy;  // kept for the flow calendar
    ChartOptions options;
    std::int32_t update_bureau;  // kUpdateBureauNotSet, 0 or 1; set by modify
    ChartFlowState state;        // the chart and its flow layers
};

using NatalChartClass = pybind11::class_<NatalChartObject, std::unique_ptr<NatalChartObject>>;

// NativeZiweiContext rows 7 and 9.
void define_context_create_chart_calendar(ContextClass& context_class);
void define_context_create_chart(ContextClass& context_class);

// NativeZiweiChart rows 4 to 13, in their registration order.
void define_chart_placement(NatalChartClass& chart_class);
void define_chart_omitted_placements(NatalChartClass& chart_class);
void define_chart_anchors(NatalChartClass& chart_class);
void define_chart_summary(NatalChartClass& chart_class);
void define_chart_star_position(NatalChartClass& chart_class);
void define_chart_star_palace(NatalChartClass& chart_class);
void define_chart_brightness(NatalChartClass& chart_class);
void define_chart_palace_stars(NatalChartClass& chart_class);
void define_chart_transform_mask(NatalChartClass& chart_class);
void define_chart_has_transform(NatalChartClass& chart_class);

// The six birth options in list order: rat_hour_mode, leap_month_strategy,
// chart_mode, wu_hu_dun_boundary, sihua_boundary, body_master_boundary.
// ValueError "six birth options required" or "invalid Ziwei birth option".
BirthOptions parse_birth_options(const std::vector<std::int32_t>& values);

// Four packed pillars (stem x 16 + branch) from a sequence of four ints
// 0..255. RuntimeError (the cast failure) for anything else, ValueError "four
// pillars required" or "invalid pillar".
std::array<Pillar, 4> load_four_pillars(pybind11::handle pillars);

// The StarIds whose bit is set, ascending.
pybind11::list star_ids_in(const DynamicBitset& stars);
// The first palace index 0..11 of a palace order (life palace first) that
// stands in `branch`; -1 when none does, as for kUnplaced.
int palace_index_of(const std::array<std::uint8_t, 12>& palace_branches, std::uint8_t branch);
// The star's brightness level in `branch` from `tables`; a failed lookup
// raises under `operation`.
int brightness_in_branch(const CompiledTables& tables, StarId star, std::uint8_t branch,
                         const char* operation);

// {"lu", "quan", "ke", "ji"}: the StarIds, 65535 for none.
pybind11::dict sihua_entry_to_dict(const SihuaEntry& transforms);
// [{"star_id", "missing_inputs"}], in stored order.
pybind11::list omitted_placements_to_list(const std::vector<OmittedPlacement>& omitted);
// {"year_stem", "year_branch", "month", "day", "hour_branch"}.
pybind11::dict casting_input_to_dict(const CastingInput& input);
// The five overrides (None where not set) and "update_bureau" from the
// object's setting (None, True or False).
pybind11::dict input_overrides_to_dict(const InputOverrides& overrides, std::int32_t update_bureau);

}  // namespace morvek::ziwei::bindings
