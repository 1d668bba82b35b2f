/*
 * Raises the TypeErrors behind the header's caster, define_init and value_of_self, each naming the
 * class by its fully qualified name.
 */
#include "bindings/constructed_caster.hpp"

#include <string>

namespace py = pybind11;

namespace morvek::python {

void refuse_unconstructed(py::handle object, const py::detail::type_info* bound) {
    // Anything that is not an instance of the bound class passes through unchecked and is left to
    // the library's own conversion.
    if (bound == nullptr || !PyObject_TypeCheck(object.ptr(), bound->type)) return;
    auto* instance = reinterpret_cast<py::detail::instance*>(object.ptr());
    if (!instance->get_value_and_holder(bound).holder_constructed()) {
        throw py::type_error(py::detail::get_fully_qualified_tp_name(bound->type) +
                             ".__init__() was not called");
    }
}

void refuse_second_init(PyTypeObject* bound) {
    throw py::type_error(py::detail::get_fully_qualified_tp_name(bound) +
                         ".__init__() ran again on the object before it returned");
}

// Names both the expected class and the type actually given.
void refuse_self(py::handle self, PyTypeObject* bound) {
    throw py::type_error(py::detail::get_fully_qualified_tp_name(bound) + " object required, not '" +
                         py::detail::get_fully_qualified_tp_name(Py_TYPE(self.ptr())) + "'");
}

}  // namespace morvek::python
