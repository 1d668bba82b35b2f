// Objects of a bound class made by its __new__ alone, or by a subclass whose
// __init__ skips the base one, hold no value: the library's argument
// conversion would hand a member freshly allocated, uninitialised storage.
// The package's classes convert through ConstructedCaster, which refuses them.
// (Extensions that take the package's objects make the same check in their
// own binding code: the package ships no binding code to them.)
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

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

// Raises TypeError "<module>.<class>.__init__() ran again on the object
// before it returned".
[[noreturn]] void refuse_second_init(PyTypeObject* bound);

// Gives `bound` the __init__ that pybind11::init(make) gives it, except that
// it refuses to set a value over one that Python code run meanwhile (an
// argument's __index__ or a finalizer calling the same object's __init__)
// has already set: the library would keep the first value registered, and the
// process would end when the object is freed.
template <class Class, class Made, class... Arguments, class... Extra>
void define_init(Class& bound, Made (*make)(Arguments...), const Extra&... extra) {
    bound.def(
        "__init__",
        [make](pybind11::detail::value_and_holder& slot, Arguments... arguments) {
            Made made = make(std::forward<Arguments>(arguments)...);
            if (slot.holder_constructed()) refuse_second_init(slot.type->type);
            pybind11::detail::initimpl::construct<Class>(slot, std::move(made),
                                                         Py_TYPE(slot.inst) != slot.type->type);
        },
        pybind11::detail::is_new_style_constructor(), extra...);
}

// Raises TypeError "<class> object required, not '<type>'" for a member of
// the bound class `bound` given another `self`.
[[noreturn]] void refuse_self(pybind11::handle self, PyTypeObject* bound);

// The value behind `self` for a member that also needs the Python object:
// TypeError for anything but an initialised object of T's class or a subclass.
template <class T>
const T& value_of_self(pybind11::handle self) {
    pybind11::detail::make_caster<T> caster;
    if (!caster.load(self, false)) refuse_self(self, caster.typeinfo->type);
    return pybind11::detail::cast_op<const T&>(caster);
}

}  // namespace morvek::python
