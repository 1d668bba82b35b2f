/*
 * Gives both chart classes modify, shift_life_palace and reset along one templated path. Each
 * operation runs an engine function from the receiver's chart into a fresh chart value, checks its
 * status and wraps the result in a new object of the receiver's class. The overloads of chart_of,
 * derived_object and modify_chart pick the natal or casting variant, so derive, modified and
 * shifted are written once for both. The new object's update_bureau comes from a modify override,
 * the receiver (shift) or kUpdateBureauNotSet (reset).
 */
#include "ziwei_astrology/bindings/chart_operations.hpp"

#include <type_traits>
#include <utility>

#include "ziwei_astrology/bindings/status_check.hpp"
#include "ziwei_astrology/engine/chart_operations.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// The natal chart sits inside the object's state and the casting chart on the object itself;
// derive takes its local chart type from these return types.
const NatalChart& chart_of(const NatalChartObject& object) { return object.state.chart; }
const CastingChart& chart_of(const CastingChartObject& object) { return object.chart; }

// A new object of the receiver's class around `chart`; a natal one keeps the
// receiver's birth options and has no flow layers.
std::unique_ptr<NatalChartObject> derived_object(const NatalChartObject& receiver, NatalChart chart,
                                                 std::int32_t update_bureau) {
    // Only state.chart is replaced after construction, so the rest of the state is what a fresh
    // object starts with.
    auto object = std::make_unique<NatalChartObject>(receiver.context, receiver.leap_month_strategy,
                                                     receiver.options, update_bureau);
    object->state.chart = std::move(chart);
    return object;
}

std::unique_ptr<CastingChartObject> derived_object(const CastingChartObject& receiver,
                                                   CastingChart chart, std::int32_t update_bureau) {
    // A casting object takes its chart and setting straight through its constructor.
    return std::make_unique<CastingChartObject>(receiver.context, std::move(chart), update_bureau);
}

// The engine's modify of each chart kind; a natal chart is modified under the
// receiver's birth options.
std::int32_t modify_chart(const NatalChartObject& receiver, const InputOverrides& overrides,
                          NatalChart* out) {
    // Only the natal modify takes birth options; the casting engine call has no such argument.
    return natal_chart_modify(chart_of(receiver), overrides, receiver.options,
                              receiver.context->tables(), out);
}

std::int32_t modify_chart(const CastingChartObject& receiver, const InputOverrides& overrides,
                          CastingChart* out) {
    return casting_chart_modify(chart_of(receiver), overrides, receiver.context->tables(), out);
}

// Runs `operation` (receiver chart, output chart) -> status into a fresh
// chart value and wraps it; a non-zero status raises under `label` before
// anything is made.
template <class Object, class Operation>
auto derive(const Object& receiver, const char* label, std::int32_t update_bureau,
            Operation operation) {
    // Stripping const and reference from chart_of's result gives a NatalChart or CastingChart
    // value, default-built, for the engine to fill.
    std::remove_cvref_t<decltype(chart_of(receiver))> chart;
    // The check comes before the move, so a failed operation raises and no object holds a
    // half-made chart.
    check_status(operation(chart_of(receiver), &chart), label);
    return derived_object(receiver, std::move(chart), update_bureau);
}

// The six keys share one loop through pointers to members, so adding a field needs only a new row
// in kFields.
InputOverrides parse_input_overrides(const py::dict& overrides) {
    InputOverrides result;
    static constexpr std::pair<const char*, std::int32_t InputOverrides::*> kFields[] = {
        {"year_stem", &InputOverrides::year_stem},
        {"year_branch", &InputOverrides::year_branch},
        {"month", &InputOverrides::month},
        {"day", &InputOverrides::day},
        {"hour_branch", &InputOverrides::hour_branch},
        {"update_bureau", &InputOverrides::update_bureau},
    };
    const py::object get = overrides.attr("get");
    for (const auto& [key, field] : kFields) {
        const py::object value = get(key);
        // A failed cast throws out of the loop, and no partly filled result reaches the engine.
        if (!value.is_none()) result.*field = value.cast<std::int32_t>();
    }
    return result;
}

// A modify override of update_bureau is kept by the new object; without one
// it keeps the receiver's setting.
template <class Object>
auto modified(const Object& receiver, const py::dict& values, const char* label) {
    const InputOverrides overrides = parse_input_overrides(values);
    // The lambda ignores the chart derive passes, because modify_chart reads the receiver's chart
    // through chart_of itself.
    return derive(receiver, label, overridden_or(overrides.update_bureau, receiver.update_bureau),
                  [&](const auto&, auto* out) { return modify_chart(receiver, overrides, out); });
}

template <class Object, class Shift>
auto shifted(const Object& receiver, std::int32_t steps, const char* label, Shift shift) {
    // Shifting keeps the receiver's update_bureau, and steps is handed to the engine unchanged.
    return derive(receiver, label, receiver.update_bureau,
                  [&](const auto& chart, auto* out) { return shift(chart, steps, out); });
}

}  // namespace

std::unique_ptr<NatalChartObject> chart_modify(const NatalChartObject& receiver,
                                               const py::dict& values) {
    return modified(receiver, values, "ZiweiChart.modify");
}

std::unique_ptr<NatalChartObject> chart_shift_life_palace(const NatalChartObject& receiver,
                                                          std::int32_t steps) {
    return shifted(receiver, steps, "ZiweiChart.shift_life_palace", &natal_chart_shift_life_palace);
}

std::unique_ptr<NatalChartObject> chart_reset(const NatalChartObject& receiver) {
    // Reset drops any update_bureau the receiver had, so the new object reads as never modified.
    return derive(receiver, "ZiweiChart.reset", kUpdateBureauNotSet, &natal_chart_reset);
}

std::unique_ptr<CastingChartObject> casting_modify(const CastingChartObject& receiver,
                                                   const py::dict& values) {
    return modified(receiver, values, "CastingChart.modify");
}

std::unique_ptr<CastingChartObject> casting_shift_life_palace(const CastingChartObject& receiver,
                                                              std::int32_t steps) {
    return shifted(receiver, steps, "CastingChart.shift_life_palace",
                   &casting_chart_shift_life_palace);
}

std::unique_ptr<CastingChartObject> casting_reset(const CastingChartObject& receiver) {
    return derive(receiver, "CastingChart.reset", kUpdateBureauNotSet, &casting_chart_reset);
}

}  // namespace morvek::ziwei::bindings
