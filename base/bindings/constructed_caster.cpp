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

}  // namespace morvek::python
