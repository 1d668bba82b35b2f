/*
 * Builds the _ziwei_native module. It fetches the calendar function table that morvek._native
 * exports, checks the table's header against the version and size this build expects, and installs
 * it. It then registers the two clock functions and four classes with their members.
 * install_base_calendar_api runs right after the docstring is set, so a missing or mismatched
 * table throws out of define_module before any class exists. module_entry.cpp turns that throw
 * into ImportError. All four classes are declared before any member is attached, so a member whose
 * signature names another bound class finds that class already registered, as create_chart does
 * with the chart.
 */
#include "ziwei_astrology/bindings/module_body.hpp"

// For the std::vector arguments of the members attached here.
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "morvek/calendar_api.hpp"
#include "ziwei_astrology/bindings/casting_chart_class.hpp"
#include "ziwei_astrology/bindings/catalog_class.hpp"
#include "ziwei_astrology/bindings/chart_operations.hpp"
#include "ziwei_astrology/bindings/clock_functions.hpp"
#include "ziwei_astrology/bindings/context_class.hpp"
#include "ziwei_astrology/bindings/natal_chart_class.hpp"
#include "ziwei_astrology/bindings/natal_chart_flow.hpp"
#include "ziwei_astrology/bindings/object_construction.hpp"
#include "ziwei_astrology/bindings/reverse_calendar.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// Reads the header with memcpy rather than through a struct, so the read does not depend on the
// pointer's alignment or type: a 32-bit version at byte 0 and a 64-bit size at byte 8.
bool header_matches(const void* table) {
    std::uint32_t version = 0;
    std::uint64_t size = 0;
    std::memcpy(&version, table, sizeof version);
    std::memcpy(&size, static_cast<const unsigned char*>(table) + 8, sizeof size);
    // Both must match exactly: a table with a newer version or a larger size is refused as well.
    return version == kCalendarApiVersion && size == kCalendarApiSize;
}

}  // namespace

void install_base_calendar_api() {
    const py::module_ native = py::module_::import("morvek._native");
    const py::capsule capsule = native.attr("_CALENDAR_API");
    // PyCapsule_GetPointer returns null and sets a Python error when the capsule's name is not
    // kCalendarApiCapsuleName; the throw below passes that error on.
    const void* table = PyCapsule_GetPointer(capsule.ptr(), kCalendarApiCapsuleName);
    if (table == nullptr) {
        throw py::error_already_set();
    }
    // Checked before the pointer is cast to CalendarApi, so a table of another layout is never
    // read through that type.
    if (!header_matches(table)) {
        throw std::runtime_error("incompatible Morvek calendar bridge; upgrade the base package");
    }
    install_calendar_api(static_cast<const CalendarApi*>(table));
}

// The table of contents of the Python surface: the module functions, then
// every class is declared and its members are attached, one line each, in the
// order Python lists them.
void define_module(py::module_ module) {
    module.attr("__doc__") = kModuleDoc;
    // Installed before any class or member is defined, so nothing bound below can be reached
    // without a calendar table.
    install_base_calendar_api();

    module.def("clock_time", &clock_time);
    module.def("step_clock", &step_clock);

    // Only the catalog and the context get constructors, through define_init below. The two chart
    // classes get refuse_python_construction as their type setup instead, so their objects come
    // only from context and chart members.
    py::class_<CatalogObject, std::unique_ptr<CatalogObject>> catalog(module,
                                                                      "NativeZiweiDataCatalog");
    // The context is held by shared_ptr because every NatalChartObject keeps a shared_ptr<const
    // ZiweiContext> to the context it was made from. The other three classes are held by
    // unique_ptr.
    py::class_<ZiweiContext, std::shared_ptr<ZiweiContext>> context(module, "NativeZiweiContext");
    py::class_<NatalChartObject, std::unique_ptr<NatalChartObject>> chart(
        module, "NativeZiweiChart", py::custom_type_setup(&refuse_python_construction));
    py::class_<CastingChartObject, std::unique_ptr<CastingChartObject>> casting(
        module, "NativeCastingChart", py::custom_type_setup(&refuse_python_construction));
    // Each class gets a layout of its own before it has objects. The casters
    // keep each class's registry entry, which dies with its class: every class
    // lives as long as the process, whatever becomes of its attribute.
    for (PyObject* bound : {catalog.ptr(), context.ptr(), chart.ptr(), casting.ptr()}) {
        give_own_layout(bound);
        // This reference is never released.
        Py_INCREF(bound);
    }

    define_init(catalog, &make_catalog_object, py::arg("profile_path"));
    catalog.def("_core_context_capsule", &catalog_context_capsule);
    catalog.def("reload", &catalog_reload);
    catalog.def_property_readonly("generation", &catalog_generation);
    // Each of the four classes binds __reduce__ to refuse_pickling, so pickle and copy reach it
    // through __reduce_ex__.
    catalog.def("__reduce__", &refuse_pickling);

    // pybind11 converts the py::list() default once, when the member is defined, so every call
    // that omits modules is passed that same list object.
    define_init(context, &make_context_object, py::arg("catalog"), py::arg("selection"),
                py::arg("modules") = py::list());
    context.def_property_readonly("generation", &context_generation);
    context.def_property_readonly("star_count", &context_star_count);
    context.def("find_star", &context_find_star);
    context.def("star_metadata", &context_star_metadata);
    context.def("casting", &context_casting);
    context.def("create_chart_calendar", &context_create_chart_calendar);
    context.def("reverse_calendar", &context_reverse_calendar);
    // Of these defaults, all but rat_hour_mode are range-checked to 0..255 by context_create_chart
    // after it has read the facts dict. rat_hour_mode is accepted and then ignored.
    context.def("create_chart", &context_create_chart, py::arg("facts"), py::arg("instant_utc"),
                py::arg("virtual_time"), py::arg("gender"), py::arg("rat_hour_mode") = 0,
                py::arg("leap_month_strategy") = 2, py::arg("chart_mode") = 0,
                py::arg("wu_hu_dun_boundary") = 1, py::arg("sihua_boundary") = 1,
                py::arg("body_master_boundary") = 1);
    context.def("__reduce__", &refuse_pickling);

    chart.def("modify", &chart_modify);
    chart.def("shift_life_palace", &chart_shift_life_palace);
    chart.def("reset", &chart_reset);
    chart.def("placement", &chart_placement);
    chart.def("omitted_placements", &chart_omitted_placements);
    chart.def("anchors", &chart_anchors);
    chart.def("summary", &chart_summary);
    chart.def("star_position", &chart_star_position);
    chart.def("star_palace", &chart_star_palace);
    chart.def("brightness", &chart_brightness);
    chart.def("palace_stars", &chart_palace_stars);
    chart.def("transform_mask", &chart_transform_mask);
    chart.def("has_transform", &chart_has_transform);
    chart.def("set_flow_calendar", &chart_set_flow_calendar);
    // Unlike set_flow_calendar, which reads a calendar, this member rebuilds the flow layers from
    // a 25-item limit record.
    chart.def("_oracle_limits", &chart_oracle_limits);
    chart.def("truncate_flow", &chart_truncate_flow);
    chart.def_property_readonly("flow_layer_count", &chart_flow_layer_count);
    chart.def("flow_star_position", &chart_flow_star_position);
    chart.def("flow_layer_summary", &chart_flow_layer_summary);
    chart.def("flow_palace_stars", &chart_flow_palace_stars);
    chart.def("__reduce__", &refuse_pickling);

    casting.def("summary", &casting_summary);
    casting.def("omitted_placements", &casting_omitted_placements);
    casting.def("star_position", &casting_star_position);
    casting.def("star_palace", &casting_star_palace);
    casting.def("brightness", &casting_brightness);
    casting.def("palace_stars", &casting_palace_stars);
    casting.def("transform_mask", &casting_transform_mask);
    casting.def("modify", &casting_modify);
    casting.def("shift_life_palace", &casting_shift_life_palace);
    casting.def("reset", &casting_reset);
    casting.def("__reduce__", &refuse_pickling);
}

}  // namespace morvek::ziwei::bindings
