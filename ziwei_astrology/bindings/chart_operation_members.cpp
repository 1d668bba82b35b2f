/*
 * Implements modify, shift_life_palace and reset for both natal and casting chart objects. Each
 * member runs an engine operation from the receiver's chart into a fresh chart through derive, and
 * raises on a non-zero status. It then returns a new object of the receiver's class and leaves the
 * receiver as it was. The update bureau comes from the overrides or the receiver on modify, is
 * kept on shift and is cleared on reset. parse_input_overrides turns a Python dict into the
 * overrides that modify uses.
 */
#include "ziwei_astrology/bindings/chart_operation_members.hpp"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "ziwei_astrology/bindings/status_check.hpp"
#include "ziwei_astrology/engine/chart_operations.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// These overloads let derive reach the chart of either object class.
const NatalChart& chart_of(const NatalChartObject& object) { return object.state.chart; }
const CastingChart& chart_of(const CastingChartObject& object) { return object.chart; }

// A new object of the receiver's class around `chart`; a natal one keeps the
// receiver's birth options and has no flow layers.
std::unique_ptr<NatalChartObject> derived_object(const NatalChartObject& receiver, NatalChart chart,
                                                 std::int32_t update_bureau) {
    // The leap month strategy and birth options are copied, so a later modify of the derived chart
    // uses the same options.
    return std::make_unique<NatalChartObject>(receiver.context, receiver.leap_month_strategy,
                                              receiver.options, update_bureau, std::move(chart));
}

std::unique_ptr<CastingChartObject> derived_object(const CastingChartObject& receiver,
                                                   CastingChart chart, std::int32_t update_bureau) {
    return std::make_unique<CastingChartObject>(receiver.context, std::move(chart), update_bureau);
}

// Runs `operation` (receiver chart, output chart) -> status into a fresh
// chart value and wraps it; a non-zero status raises under `label` before
// anything is made.
template <class Object, class Operation>
auto derive(const Object& receiver, const char* label, std::int32_t update_bureau,
            Operation operation) {
    // The chart type is deduced from chart_of, so one template serves both classes; the chart
    // starts default-made and the operation fills it.
    std::remove_cvref_t<decltype(chart_of(receiver))> chart;
    // On a non-zero status this raises before derived_object runs, so no object is made.
    check_status(operation(chart_of(receiver), &chart), label);
    return derived_object(receiver, std::move(chart), update_bureau);
}

std::unique_ptr<NatalChartObject> natal_modify(const NatalChartObject& receiver,
                                               const py::dict& values) {
    const InputOverrides overrides = parse_input_overrides(values);
    // Going by overridden_or, an update bureau named in the overrides replaces the receiver's, and
    // otherwise the receiver's is kept.
    return derive(receiver, "ZiweiChart.modify",
                  overridden_or(overrides.update_bureau, receiver.update_bureau),
                  [&](const NatalChart& chart, NatalChart* out) {
                      // Natal modify also takes the receiver's birth options, which casting modify
                      // does not.
                      return natal_chart_modify(chart, overrides, receiver.options,
                                                receiver.context.tables(), out);
                  });
}

std::unique_ptr<NatalChartObject> natal_shift(const NatalChartObject& receiver,
                                              std::int32_t steps) {
    // Shift keeps the receiver's update bureau and passes the step count straight to the engine.
    return derive(receiver, "ZiweiChart.shift_life_palace", receiver.update_bureau,
                  [steps](const NatalChart& chart, NatalChart* out) {
                      return natal_chart_shift_life_palace(chart, steps, out);
                  });
}

std::unique_ptr<NatalChartObject> natal_reset(const NatalChartObject& receiver) {
    // Reset clears the update bureau, and the engine function itself serves as the operation.
    return derive(receiver, "ZiweiChart.reset", kUpdateBureauNotSet, &natal_chart_reset);
}

std::unique_ptr<CastingChartObject> casting_modify(const CastingChartObject& receiver,
                                                   const py::dict& values) {
    const InputOverrides overrides = parse_input_overrides(values);
    return derive(receiver, "CastingChart.modify",
                  overridden_or(overrides.update_bureau, receiver.update_bureau),
                  [&](const CastingChart& chart, CastingChart* out) {
                      // Casting modify passes only the overrides and the context's tables.
                      return casting_chart_modify(chart, overrides, receiver.context.tables(), out);
                  });
}

std::unique_ptr<CastingChartObject> casting_shift(const CastingChartObject& receiver,
                                                  std::int32_t steps) {
    return derive(receiver, "CastingChart.shift_life_palace", receiver.update_bureau,
                  [steps](const CastingChart& chart, CastingChart* out) {
                      return casting_chart_shift_life_palace(chart, steps, out);
                  });
}

std::unique_ptr<CastingChartObject> casting_reset(const CastingChartObject& receiver) {
    return derive(receiver, "CastingChart.reset", kUpdateBureauNotSet, &casting_chart_reset);
}

}  // namespace

// Each define function registers one member, and its receiver becomes the method's self.
void define_chart_modify(NatalChartClass& chart_class) { chart_class.def("modify", &natal_modify); }

void define_chart_shift_life_palace(NatalChartClass& chart_class) {
    chart_class.def("shift_life_palace", &natal_shift);
}

void define_chart_reset(NatalChartClass& chart_class) { chart_class.def("reset", &natal_reset); }

void define_casting_modify(CastingChartClass& casting_class) {
    casting_class.def("modify", &casting_modify);
}

void define_casting_shift_life_palace(CastingChartClass& casting_class) {
    casting_class.def("shift_life_palace", &casting_shift);
}

void define_casting_reset(CastingChartClass& casting_class) {
    casting_class.def("reset", &casting_reset);
}

InputOverrides parse_input_overrides(const py::dict& overrides) {
    InputOverrides result;
    // A table of pointers to members maps each key to its field, so one loop fills all six.
    static constexpr std::pair<const char*, std::int32_t InputOverrides::*> kFields[] = {
        {"year_stem", &InputOverrides::year_stem},
        {"year_branch", &InputOverrides::year_branch},
        {"month", &InputOverrides::month},
        {"day", &InputOverrides::day},
        {"hour_branch", &InputOverrides::hour_branch},
        {"update_bureau", &InputOverrides::update_bureau},
    };
    // Calls the dict's own get, which returns None for an absent key, so a missing key and a key
    // set to None both leave the field at its default. For example, {"month": 3, "day": None} sets
    // only month, and keys not in the table are ignored.
    const py::object get = overrides.attr("get");
    for (const auto& [key, field] : kFields) {
        const py::object value = get(key);
        // A value that is not None and does not convert to int32 raises the cast error.
        if (!value.is_none()) result.*field = value.cast<std::int32_t>();
    }
    return result;
}

}  // namespace morvek::ziwei::bindings
