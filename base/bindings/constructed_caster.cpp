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

py::tuple reduce_to_constructor(py::handle object, py::tuple arguments) {
    const py::handle type = py::type::handle_of(object);
    const py::object state = py::getattr(object, "__dict__", py::none());
    if (state.is_none() || py::len(state) == 0) return py::make_tuple(type, arguments);
    return py::make_tuple(type, arguments, state);
}

}  // namespace morvek::python
