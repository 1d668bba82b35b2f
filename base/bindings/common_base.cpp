#include "bindings/common_base.hpp"

#include <pybind11/pybind11.h>

#include <exception>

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

void guard_construction() {
    PyTypeObject* const base = common_base();
    if (base->tp_new == new_of_bound_classes_only) return;
    library_new = base->tp_new;
    base->tp_new = new_of_bound_classes_only;
}

// object's own __class__ descriptor, which does the rest of the checks and
// the assignment itself. Owned by object's dict for the life of the process.
PyObject* object_class_descriptor() {
    static PyObject* const descriptor = PyDict_GetItemString(PyBaseObject_Type.tp_dict, "__class__");
    return descriptor;
}

// The library's objects hold the C++ values of their class's bound classes:
// a class of other bound classes would read them as its own.
bool holds_other_bound_classes(PyObject* object, PyTypeObject* type) {
    if (!PyType_IsSubtype(type, common_base())) return false;  // CPython refuses such a layout
    return py::detail::all_type_info(Py_TYPE(object)) != py::detail::all_type_info(type);
}

extern "C" PyObject* get_class(PyObject* object, void*) {
    return Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(object)));
}

extern "C" int set_class(PyObject* object, PyObject* value, void*) {
    try {
        if (value != nullptr && PyType_Check(value)) {
            auto* const type = reinterpret_cast<PyTypeObject*>(value);
            if (holds_other_bound_classes(object, type)) {
                PyErr_Format(PyExc_TypeError,
                             "__class__ assignment: '%s' object layout differs from '%s'",
                             type->tp_name, Py_TYPE(object)->tp_name);
                return -1;
            }
        }
    } catch (...) {
        py::detail::translate_exception(std::current_exception());
        return -1;
    }
    PyObject* const descriptor = object_class_descriptor();
    return Py_TYPE(descriptor)->tp_descr_set(descriptor, object, value);
}

PyGetSetDef class_member = {"__class__", &get_class, &set_class, "the object's class", nullptr};

// A __class__ of the base's own, which every class derived from it finds
// before object's.
void guard_class_assignment() {
    PyTypeObject* const base = common_base();
    if (PyDict_GetItemString(base->tp_dict, "__class__") != nullptr) return;
    const auto member = py::reinterpret_steal<py::object>(PyDescr_NewGetSet(base, &class_member));
    if (!member || PyDict_SetItemString(base->tp_dict, "__class__", member.ptr()) != 0) {
        throw py::error_already_set();
    }
    PyType_Modified(base);
}

}  // namespace

void guard_common_base() {
    guard_construction();
    guard_class_assignment();
}

}  // namespace morvek::python
