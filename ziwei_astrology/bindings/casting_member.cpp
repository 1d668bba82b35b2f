/*
 * Defines NativeZiweiContext.casting from a ZiweiContext. It checks the options and casts a chart
 * into a fresh CastingChart by one of four methods. It raises on a non-zero engine status and
 * otherwise returns a new casting chart object holding the context, with the update bureau not
 * set. define_context_casting registers the member on the context class.
 */
#include "ziwei_astrology/bindings/casting_member.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ziwei_astrology/bindings/casting_chart_class.hpp"
#include "ziwei_astrology/bindings/natal_chart_class.hpp"
#include "ziwei_astrology/bindings/status_check.hpp"
#include "ziwei_astrology/engine/casting_methods.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// Sentinel bureau for "take it from the inputs".
constexpr std::int32_t kBureauFromInputs = -1;

// Only a casting of explicit inputs may force its bureau.
bool casting_options_valid(std::int32_t method, std::int32_t gender, std::int32_t chart_mode,
                           std::int32_t bureau) {
    // For example, kRandomDraw with bureau -1 passes, while any bureau from 0 to kFire6 needs
    // kExplicitInputs. The method itself is left to cast_by_method.
    return gender >= 0 && gender <= 1 && chart_mode >= 0 && chart_mode <= 2 &&
           bureau >= kBureauFromInputs && bureau <= kFire6 &&
           (bureau == kBureauFromInputs || method == kExplicitInputs);
}

// The five inputs by item access, in field order; a missing key raises the
// mapping's own error.
CastingInput inputs_from_mapping(py::handle value) {
    // Borrowed as a generic object, so item access works on any mapping and a missing key raises
    // that mapping's error.
    const auto mapping = py::reinterpret_borrow<py::object>(value);
    CastingInput input;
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
            // bureau is already within -1..kFire6, so the narrowing keeps a forced bureau's value;
            // for -1 the byte is never passed.
            const auto forced = static_cast<std::uint8_t>(bureau);
            return cast_from_inputs(inputs_from_mapping(value), gender, chart_mode, tables, chart,
                                    bureau == kBureauFromInputs ? nullptr : &forced);
        }
        case kCastingNumber:
            // A value that does not convert to uint32 raises the cast error before the engine
            // runs.
            return cast_from_number(value.cast<std::uint32_t>(), gender, chart_mode, tables, chart);
        case kDigitText:
            return cast_from_number_text(value.cast<std::string>(), gender, chart_mode, tables,
                                         chart);
        case kRandomDraw:
            // value is not read for a random draw.
            return cast_random(gender, chart_mode, tables, chart);
        default:
            // Reached for any method outside the four, because casting_options_valid does not test
            // the method.
            throw py::value_error("invalid casting method");
    }
}

std::unique_ptr<CastingChartObject> casting(const ZiweiContext& context, std::int32_t method,
                                            py::handle value, std::int32_t gender,
                                            std::int32_t chart_mode, std::int32_t bureau) {
    if (!casting_options_valid(method, gender, chart_mode, bureau)) {
        throw py::value_error("invalid casting options");
    }
    CastingChart chart;
    // The uint8 casts keep gender and chart mode, which are already checked to 0..1 and 0..2.
    check_status(cast_by_method(context.tables(), method, value, static_cast<std::uint8_t>(gender),
                                static_cast<std::uint8_t>(chart_mode), bureau, &chart),
                 "ZiweiContext.casting");
    // The chart is moved into the new object, and update_bureau starts not set.
    return std::make_unique<CastingChartObject>(context, std::move(chart), kUpdateBureauNotSet);
}

}  // namespace

// Registers casting as a method of the context class, with the context as its receiver.
void define_context_casting(ContextClass& context_class) { context_class.def("casting", &casting); }

}  // namespace morvek::ziwei::bindings
