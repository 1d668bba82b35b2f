// Objects of a bound class made by its __new__ alone, or by a subclass whose
// __init__ skips the base one, hold no value: the library's argument
// conversion would hand a member freshly allocated, uninitialised storage.
// The package's classes convert through ConstructedCaster, which refuses them.
// (Extensions that take the package's objects make the same check in their
// own binding code: the package ships no binding code to them.)
#pragma once

#include <pybind11/pybind11.h>

namespace morvek::python {

// Raises TypeError "<module>.<class>.__init__() was not called" when `object`
// is an instance of the bound class `bound` without a value.
void refuse_unconstructed(pybind11::handle object, const pybind11::detail::type_info* bound);

template <class T>
class ConstructedCaster : public pybind11::detail::type_caster_base<T> {
public:
    bool load(pybind11::handle source, bool convert) {
        refuse_unconstructed(source, this->typeinfo);
        return pybind11::detail::type_caster_base<T>::load(source, convert);
    }
};

// The value behind `self` for a member that also needs the Python object:
// TypeError for anything but an initialised object of T's class or a subclass.
template <class T>
const T& value_of_self(pybind11::handle self) {
    pybind11::detail::make_caster<T> caster;
    if (!caster.load(self, false)) {
        throw pybind11::type_error(
            pybind11::detail::get_fully_qualified_tp_name(caster.typeinfo->type) +
            " object required, not '" +
            pybind11::detail::get_fully_qualified_tp_name(Py_TYPE(self.ptr())) + "'");
    }
    return pybind11::detail::cast_op<const T&>(caster);
}

}  // namespace morvek::python
