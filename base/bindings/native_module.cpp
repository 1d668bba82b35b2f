// morvek._native: the base package stand-in's native module.
#include <pybind11/pybind11.h>

#include "bindings/chinese_calendar_class.hpp"
#include "bindings/common_base.hpp"
#include "bindings/value_types.hpp"
#include "calendar/calendar_api_table.hpp"
#include "morvek/calendar_api.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_native, module) {
    module.doc() = "Native core of the morvek base package: value types and the Chinese calendar";
    // Before any class is bound, so that every bound class takes the guarded
    // __new__ as its own: Python's __new__ of the base refuses to make an
    // object of a class whose __new__ differs from the base's.
    morvek::python::guard_common_base_construction();
    morvek::python::bind_value_types(module);
    morvek::python::bind_chinese_calendar(module);
    module.attr("_CALENDAR_API") =
        py::capsule(&morvek::calendar::calendar_api_table(), morvek::kCalendarApiCapsuleName);
}
