#include "ziwei_astrology/bindings/module_body.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "morvek/calendar_api.hpp"
#include "ziwei_astrology/bindings/casting_chart_class.hpp"
#include "ziwei_astrology/bindings/casting_member.hpp"
#include "ziwei_astrology/bindings/catalog_class.hpp"
#include "ziwei_astrology/bindings/chart_operation_members.hpp"
#include "ziwei_astrology/bindings/clock_functions.hpp"
#include "ziwei_astrology/bindings/context_class.hpp"
#include "ziwei_astrology/bindings/natal_chart_class.hpp"
#include "ziwei_astrology/bindings/natal_chart_flow_members.hpp"
#include "ziwei_astrology/bindings/object_construction.hpp"
#include "ziwei_astrology/bindings/reverse_member.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

bool header_matches(const void* table) {
    std::uint32_t version = 0;
    std::uint64_t size = 0;
    std::memcpy(&version, table, sizeof version);
    std::memcpy(&size, static_cast<const unsigned char*>(table) + 8, sizeof size);
    return version == kCalendarApiVersion && size == kCalendarApiSize;
}

}  // namespace

void install_base_calendar_api() {
    const py::module_ native = py::module_::import("morvek._native");
    const py::capsule capsule = native.attr("_CALENDAR_API");
    const void* table = PyCapsule_GetPointer(capsule.ptr(), kCalendarApiCapsuleName);
    if (table == nullptr) {
        throw py::error_already_set();
    }
    if (!header_matches(table)) {
        throw std::runtime_error("incompatible Morvek calendar bridge; upgrade the base package");
    }
    install_calendar_api(static_cast<const CalendarApi*>(table));
}

// The table of contents of the Python surface: every class is declared first,
// then the members are attached in their fixed order, one line each.
void define_module(py::module_ module) {
    module.attr("__doc__") = kModuleDoc;
    install_base_calendar_api();

    define_clock_time(module);
    define_step_clock(module);

    CatalogClass catalog(module, "NativeZiweiDataCatalog");
    ContextClass context(module, "NativeZiweiContext");
    NatalChartClass chart(module, "NativeZiweiChart",
                          py::custom_type_setup(&refuse_python_construction));
    CastingChartClass casting(module, "NativeCastingChart",
                              py::custom_type_setup(&refuse_python_construction));

    define_catalog_constructor(catalog);
    define_catalog_context_capsule(catalog);
    define_catalog_reload(catalog);
    define_catalog_generation(catalog);

    define_context_constructor(context, py::list());
    define_context_generation(context);
    define_context_star_count(context);
    define_context_find_star(context);
    define_context_star_metadata(context);
    define_context_casting(context);
    define_context_create_chart_calendar(context);
    define_context_reverse_calendar(context);
    define_context_create_chart(context);

    define_chart_modify(chart);
    define_chart_shift_life_palace(chart);
    define_chart_reset(chart);
    define_chart_placement(chart);
    define_chart_omitted_placements(chart);
    define_chart_anchors(chart);
    define_chart_summary(chart);
    define_chart_star_position(chart);
    define_chart_star_palace(chart);
    define_chart_brightness(chart);
    define_chart_palace_stars(chart);
    define_chart_transform_mask(chart);
    define_chart_has_transform(chart);
    define_chart_set_flow_calendar(chart);
    define_chart_oracle_limits(chart);
    define_chart_truncate_flow(chart);
    define_chart_flow_layer_count(chart);
    define_chart_flow_star_position(chart);
    define_chart_flow_layer_summary(chart);
    define_chart_flow_palace_stars(chart);

    define_casting_summary(casting);
    define_casting_omitted_placements(casting);
    define_casting_star_position(casting);
    define_casting_star_palace(casting);
    define_casting_brightness(casting);
    define_casting_palace_stars(casting);
    define_casting_transform_mask(casting);
    define_casting_modify(casting);
    define_casting_shift_life_palace(casting);
    define_casting_reset(casting);
}

}  // namespace morvek::ziwei::bindings
