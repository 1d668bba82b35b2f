#include "bindings/common_base.hpp"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace morvek::python {
namespace {

PyTypeObject* common_base() {
    return reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
}

newfunc library_new = nullptr;

// Reads only the registry, so that it cannot fail: bound classes are entered
// when they are made, Python classes derived from them once the library has
// laid out one of their objects.
bool derives_from_a_bound_class(PyTypeObject* type) {
    const auto& registered = py::detail::get_internals().registered_types_py;
    PyObject* mro = type->tp_mro;
    for (Py_ssize_t i = 0; mro != nullptr && i < PyTuple_GET_SIZE(mro); ++i) {
        const auto found = registered.find(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i)));
        if (found != registered.end() && !found->second.empty()) return true;
    }
    return false;
}

PyObject* new_of_bound_classes_only(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    if (!derives_from_a_bound_class(type)) {
        PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
        return nullptr;
    }
    return library_new(type, args, kwargs);
}

}  // namespace

void guard_common_base() {
    PyTypeObject* const base = common_base();
    if (base->tp_new == new_of_bound_classes_only) return;
    library_new = base->tp_new;
    base->tp_new = new_of_bound_classes_only;
    // A __new__ set on the base from Python would take the guard's place, and
    // object.__new__ would then lay out bound objects the library never set up.
    base->tp_flags |= Py_TPFLAGS_IMMUTABLETYPE;
    PyType_Modified(base);
}

void give_own_layout(py::handle bound_class) {
    reinterpret_cast<PyTypeObject*>(bound_class.ptr())->tp_basicsize +=
        static_cast<Py_ssize_t>(sizeof(PyObject*));
}

}  // namespace morvek::python
