/*
 * Implements the guards declared with these functions: a tp_new that always fails, a one-pointer
 * widening of a bound class's instance size, and the TypeErrors raised for an unconstructed
 * argument, a repeated `__init__` and pickling.
 */
#include "ziwei_astrology/bindings/object_construction.hpp"

#include <string>

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// Installed as tp_new, so returning null with the error set makes every Python call of the class
// raise TypeError; the ignored parameters are the call's positional and keyword arguments.
extern "C" PyObject* refuse_new_object(PyTypeObject* type, PyObject*, PyObject*) {
    const std::string message =
        py::detail::get_fully_qualified_tp_name(type) + ": No constructor defined!";
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return nullptr;
}

}  // namespace

void refuse_python_construction(PyHeapTypeObject* heap_type) {
    heap_type->ht_type.tp_new = &refuse_new_object;
}

void give_own_layout(PyObject* bound_class) {
    reinterpret_cast<PyTypeObject*>(bound_class)->tp_basicsize +=
        static_cast<Py_ssize_t>(sizeof(PyObject*));
}

void require_constructed(py::handle object, const py::detail::type_info* bound) {
    // An object that is not an instance of the bound class or one of its subclasses passes
    // through, leaving acceptance or refusal to the library's load.
    if (bound == nullptr || !PyObject_TypeCheck(object.ptr(), bound->type)) return;
    auto* instance = reinterpret_cast<py::detail::instance*>(object.ptr());
    // An object of one bound class keeps its flag in place; the general look-up
    // walks the class's bases.
    const bool constructed = instance->simple_layout
                                 ? instance->simple_holder_constructed
                                 : instance->get_value_and_holder(bound).holder_constructed();
    if (constructed) return;
    throw py::type_error(py::detail::get_fully_qualified_tp_name(bound->type) +
                         ".__init__() was not called");
}

void refuse_second_init(PyTypeObject* bound) {
    throw py::type_error(py::detail::get_fully_qualified_tp_name(bound) +
                         ".__init__() ran again on the object before it returned");
}

void refuse_pickling(py::handle object) {
    throw py::type_error("cannot pickle '" +
                         py::detail::get_fully_qualified_tp_name(Py_TYPE(object.ptr())) +
                         "' object");
}

}  // namespace morvek::ziwei::bindings
