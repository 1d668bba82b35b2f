// The hand-written two-phase entry of _ziwei_native.
//
// The create slot hands back the first module object on a second import of
// the same name, and the exec slot then skips the body it already ran. One
// module object serves the whole process, in the main interpreter: another is
// refused before the binding library is asked for its registry, whose first
// look-up in an interpreter takes the GIL by the GIL-state calls, which
// deadlock in any interpreter but the main one.
#include <pybind11/pybind11.h>

#include <exception>

#include "ziwei_astrology/bindings/module_body.hpp"

namespace py = pybind11;

namespace {

PyObject* first_module = nullptr;
bool body_ran = false;

PyObject* create_module(PyObject* spec, PyModuleDef*) {
    if (first_module != nullptr) {
        Py_INCREF(first_module);
        return first_module;
    }
    PyObject* name = PyObject_GetAttrString(spec, "name");
    if (name == nullptr) {
        return nullptr;
    }
    PyObject* module = PyModule_NewObject(name);
    Py_DECREF(name);
    if (module == nullptr) {
        return nullptr;
    }
    Py_INCREF(module);  // kept for the life of the process
    first_module = module;
    return module;
}

// A failed body leaves no cached module behind, so a later import starts afresh.
void forget_module() { Py_CLEAR(first_module); }

int exec_module(PyObject* module) {
    if (body_ran) {
        return 0;
    }
    try {
        morvek::ziwei::bindings::define_module(py::reinterpret_borrow<py::module_>(module));
        body_ran = true;
        return 0;
    } catch (py::error_already_set& error) {
        py::raise_from(error, PyExc_ImportError, "initialization failed");
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_ImportError, error.what());
    }
    forget_module();
    return -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(&create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_ziwei_native",
    nullptr,
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit__ziwei_native() {
    PYBIND11_CHECK_PYTHON_VERSION
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError,
                        "_ziwei_native can be imported in one interpreter per process only: the main one");
        return nullptr;
    }
    PYBIND11_ENSURE_INTERNALS_READY
    return PyModuleDef_Init(&module_definition);
}
