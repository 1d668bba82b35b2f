// morvek._native: the base package stand-in's native module.
#include <pybind11/pybind11.h>

#include "bindings/chinese_calendar_class.hpp"
#include "bindings/common_base.hpp"
#include "bindings/pickling.hpp"
#include "bindings/value_types.hpp"
#include "calendar/calendar_api_table.hpp"
#include "morvek/calendar_api.hpp"

namespace py = pybind11;

namespace {

py::module_::module_def module_definition;

// Members and casters find a bound class through the library's registry,
// whose entry dies with the class, and extensions cache it: every class lives
// as long as the process, whatever becomes of its attribute.
void keep_bound_classes(const py::module_& module) {
    for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(module.attr("__dict__"))) {
        if (PyType_Check(value.ptr())) value.inc_ref();
    }
}

void define_module(py::module_& module) {
    module.doc() = "Native core of the morvek base package: value types and the Chinese calendar";
    // Before any class is bound, so that every bound class takes the guarded
    // __new__ as its own: Python's __new__ of the base refuses to make an
    // object of a class whose __new__ differs from the base's.
    morvek::python::guard_common_base();
    morvek::python::define_subclass_rebuild(module);
    morvek::python::bind_value_types(module);
    morvek::python::bind_chinese_calendar(module);
    keep_bound_classes(module);
    module.attr("_CALENDAR_API") =
        py::capsule(&morvek::calendar::calendar_api_table(), morvek::kCalendarApiCapsuleName);
}

}  // namespace

// The binding library's first look-up of its registry takes the GIL by the
// GIL-state calls, which deadlock in any interpreter but the main one. Once
// the main interpreter has imported the module, other interpreters are given
// a copy of it without this entry running again.
extern "C" PYBIND11_EXPORT PyObject* PyInit__native() {
    PYBIND11_CHECK_PYTHON_VERSION
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError,
                        "morvek._native must be imported by the main interpreter first");
        return nullptr;
    }
    PYBIND11_ENSURE_INTERNALS_READY
    auto module = py::module_::create_extension_module("_native", nullptr, &module_definition);
    try {
        define_module(module);
        return module.ptr();
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
}
