#include "bindings/constructed_caster.hpp"

#include <string>
#include <utility>

namespace py = pybind11;

namespace morvek::python {

void refuse_unconstructed(py::handle object, const py::detail::type_info* bound) {
    if (bound == nullptr || !PyObject_TypeCheck(object.ptr(), bound->type)) return;
    auto* instance = reinterpret_cast<py::detail::instance*>(object.ptr());
    if (!instance->get_value_and_holder(bound).holder_constructed()) {
        throw py::type_error(py::detail::get_fully_qualified_tp_name(bound->type) +
                             ".__init__() was not called");
    }
}

namespace {

// The instance dict when it holds anything, else None; a class without one
// is told by its type alone, sparing the failed attribute look-up.
py::object instance_dict(py::handle object) {
    if (Py_TYPE(object.ptr())->tp_dictoffset == 0) return py::none();
    py::object dict = py::getattr(object, "__dict__", py::none());
    if (!dict.is_none() && py::len(dict) == 0) return py::none();
    return dict;
}

// The slot names of the class and its bases, private names mangled, as
// object's own pickling lists them: copyreg works them out once and keeps
// them in the class's __slotnames__, read here directly.
py::object slot_names(py::handle type) {
    PyObject* const known =
        PyDict_GetItemString(reinterpret_cast<PyTypeObject*>(type.ptr())->tp_dict, "__slotnames__");
    if (known != nullptr) return py::reinterpret_borrow<py::object>(known);
    return py::module_::import("copyreg").attr("_slotnames")(type);
}

// What Python's own objects pickle as their state: the instance dict, paired
// with the values of the set slots when there are any.
py::object instance_state(py::handle object) {
    py::object dict = instance_dict(object);
    py::dict slots;
    for (const py::handle name : slot_names(py::type::handle_of(object))) {
        py::object value = py::getattr(object, name, py::handle());
        if (value) slots[name] = std::move(value);  // an unset slot is no state
    }
    if (slots.empty()) return dict;
    return py::make_tuple(dict, slots);
}

}  // namespace

py::tuple reduce_to_constructor(py::handle object, py::tuple arguments) {
    const py::handle type = py::type::handle_of(object);
    const py::object state = instance_state(object);
    if (state.is_none()) return py::make_tuple(type, arguments);
    return py::make_tuple(type, arguments, state);
}

}  // namespace morvek::python
