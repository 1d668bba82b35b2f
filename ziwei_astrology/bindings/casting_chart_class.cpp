/*
 * Implements NativeZiweiContext.casting and the read members of a casting chart object.
 * context_casting validates the options and dispatches on the method to one of four engine casting
 * functions, which fills a CastingChart. It raises on a non-zero status, then wraps the chart with
 * the shared context and an update bureau not yet set. The reads work from the stored chart and
 * use the context's compiled tables only for brightness. casting_summary pairs the current values
 * with those of the chart as first made.
 */
#include "ziwei_astrology/bindings/casting_chart_class.hpp"

#include <pybind11/stl.h>

#include <string>

#include "ziwei_astrology/bindings/status_check.hpp"
#include "ziwei_astrology/chart_records/value_range.hpp"
#include "ziwei_astrology/engine/casting_methods.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// Sentinel bureau meaning none is forced, so the engine derives the bureau from the inputs.
constexpr std::int32_t kBureauFromInputs = -1;

bool casting_options_valid(std::int32_t method, std::int32_t gender, std::int32_t chart_mode,
                           std::int32_t bureau) {
    // Requires gender 0..1, chart mode 0..2 and bureau -1..kFire6, with a bureau other than -1
    // only for explicit inputs. For example, kCastingNumber with bureau 2 fails, and so does
    // gender 2. The method itself is not checked here.
    return in_range(gender, 0, 1) && in_range(chart_mode, 0, 2) &&
           in_range(bureau, kBureauFromInputs, kFire6) &&
           (bureau == kBureauFromInputs || method == kExplicitInputs);
}

// The five inputs by item access, in field order; a missing key raises the
// mapping's own error.
CastingInput inputs_from_mapping(py::handle value) {
    // Borrowed as a generic object, so any object with item access by these keys works, not only a
    // dict.
    const auto mapping = py::reinterpret_borrow<py::object>(value);
    CastingInput input;
    // Each value is cast to int32, and one that does not convert raises the cast error.
    input.year_stem = mapping["year_stem"].cast<std::int32_t>();
    input.year_branch = mapping["year_branch"].cast<std::int32_t>();
    input.month = mapping["month"].cast<std::int32_t>();
    input.day = mapping["day"].cast<std::int32_t>();
    input.hour_branch = mapping["hour_branch"].cast<std::int32_t>();
    return input;
}

std::int32_t cast_by_method(const CompiledTables& tables, std::int32_t method, py::handle value,
                            std::uint8_t gender, std::uint8_t chart_mode, std::int32_t bureau,
                            CastingChart* chart) {
    switch (method) {
        case kExplicitInputs: {
            // Made even when unused. Its address is passed only when a bureau is forced, and it
            // lives until the call returns.
            const std::uint8_t forced = low_byte(bureau);
            return cast_from_inputs(inputs_from_mapping(value), gender, chart_mode, tables, chart,
                                    bureau == kBureauFromInputs ? nullptr : &forced);
        }
        case kCastingNumber:
            // Each remaining method converts value to the type it needs, so a value of the wrong
            // Python type raises before the engine runs.
            return cast_from_number(value.cast<std::uint32_t>(), gender, chart_mode, tables, chart);
        case kDigitText:
            return cast_from_number_text(value.cast<std::string>(), gender, chart_mode, tables,
                                         chart);
        case kRandomDraw:
            // value is ignored for a random draw.
            return cast_random(gender, chart_mode, tables, chart);
        // Reached for any method outside the four, since the option check does not test the
        // method.
        default:
            throw py::value_error("invalid casting method");
    }
}

// The casting as first made: `original` in a changed chart, else the chart itself.
const CastingChart& first_made(const CastingChart& chart) {
    // The summary's original_* fields come from here, so a chart without an original reports its
    // own values for both.
    return chart.original != nullptr ? *chart.original : chart;
}

std::uint8_t branch_of_star(const CastingChartObject& object, std::uint16_t star) {
    return star_branch(object.chart.star_branches, star);
}

}  // namespace

std::unique_ptr<CastingChartObject> context_casting(const SharedContext& context,
                                                    std::int32_t method, py::handle value,
                                                    std::int32_t gender, std::int32_t chart_mode,
                                                    std::int32_t bureau) {
    if (!casting_options_valid(method, gender, chart_mode, bureau)) {
        throw py::value_error("invalid casting options");
    }
    CastingChart chart;
    // Gender and chart mode are already in range, so low_byte keeps their values. A non-zero
    // engine status raises under the Python-facing member name.
    check_status(cast_by_method(context.pointer->tables(), method, value, low_byte(gender),
                                low_byte(chart_mode), bureau, &chart),
                 "ZiweiContext.casting");
    // A new casting starts with update_bureau not set.
    return std::make_unique<CastingChartObject>(context.pointer, std::move(chart),
                                                kUpdateBureauNotSet);
}

py::dict casting_summary(const CastingChartObject& object) {
    const CastingChart& chart = object.chart;
    const CastingChart& original = first_made(chart);
    py::dict result;
    result["input"] = casting_input_to_dict(chart.input);
    result["original_input"] = casting_input_to_dict(original.input);
    // The overrides are shown with the object's update bureau, which is kept on the object rather
    // than in the chart.
    result["overrides"] = input_overrides_to_dict(chart.overrides, object.update_bureau);
    result["index"] = py::none();
    // index stays None unless the chart carries a casting number.
    if (chart.casting_number != kNoCastingNumber) result["index"] = chart.casting_number;
    result["number"] = py::str(chart.number_text);
    result["method"] = chart.method;
    result["gender"] = chart.gender;
    result["chart_mode"] = chart.chart_mode;
    result["bureau"] = chart.bureau;
    result["original_bureau"] = original.bureau;
    result["body_palace"] = chart.body_palace;
    result["ziwei"] = chart.ziwei;
    result["tianfu"] = chart.tianfu;
    result["life_master"] = chart.life_master;
    result["body_master"] = chart.body_master;
    result["year_transform_stem"] = chart.year_transform_stem;
    result["transforms"] = sihua_entry_to_dict(chart.transforms);
    result["update_bureau"] = chart.update_bureau;
    result["life_palace_shift"] = chart.life_palace_shift;
    result["palace_branches"] = py::cast(chart.palace_branches);
    result["palace_stems"] = py::cast(chart.palace_stems);
    return result;
}

py::list casting_omitted_placements(const CastingChartObject& object) {
    return omitted_placements_to_list(object.chart.omitted_placements);
}

int casting_star_position(const CastingChartObject& object, std::uint16_t star) {
    // The position is the star's branch, and the palace read below maps that same branch through
    // the chart's palace branches.
    return branch_or_minus_one(branch_of_star(object, star));
}

int casting_star_palace(const CastingChartObject& object, std::uint16_t star) {
    return palace_index_of(object.chart.palace_branches, branch_of_star(object, star));
}

int casting_brightness(const CastingChartObject& object, std::uint16_t star) {
    // The one read that needs the context's compiled tables; the label names the member in errors.
    return brightness_in_branch(object.context->tables(), star, branch_of_star(object, star),
                                "CastingChart.brightness");
}

py::list casting_palace_stars(const CastingChartObject& object, std::int32_t branch) {
    // This message is used for a branch outside 0..11.
    return stars_in_branch(object.chart.palace_stars, branch, "branch must be 0..11");
}

int casting_transform_mask(const CastingChartObject& object, std::uint16_t star) {
    return transform_mask_value(object.chart.transform_masks, star);
}

}  // namespace morvek::ziwei::bindings
