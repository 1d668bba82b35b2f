#include "bindings/constructed_caster.hpp"

#include <string>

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

// What Python's own objects pickle as their state: the instance dict (None
// when it is missing or empty), paired with the set slots of the class and
// its bases when there are any. copyreg lists the slots as object's own
// pickling does, private names mangled.
py::object instance_state(py::handle object) {
    py::object dict = py::getattr(object, "__dict__", py::none());
    if (!dict.is_none() && py::len(dict) == 0) dict = py::none();
    py::dict slots;
    const py::object names =
        py::module_::import("copyreg").attr("_slotnames")(py::type::handle_of(object));
    for (const py::handle name : names) {
        if (py::hasattr(object, name)) slots[name] = py::getattr(object, name);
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
