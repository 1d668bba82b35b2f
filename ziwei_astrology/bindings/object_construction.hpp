// Bound objects whose C++ value was never constructed. `Class.__new__(Class)`,
// and a subclass whose `__init__` skips the base one, give an object with no
// value; the library's argument conversion would then hand a member freshly
// allocated, uninitialised storage as `self`. Classes without a Python
// constructor refuse `__new__`; classes with one refuse such an object as
// an argument.
#pragma once

#include <pybind11/pybind11.h>

#include "ziwei_astrology/bindings/registered_type_caster.hpp"

namespace morvek::ziwei::bindings {

// The type setup of a class whose objects only C++ creates: `__new__` raises
// the TypeError that calling the class raised before, "<module>.<class>: No
// constructor defined!".
void refuse_python_construction(PyHeapTypeObject* heap_type);

// Raises TypeError "<module>.<class>.__init__() was not called" when `object`
// is an instance of the bound class `bound` whose value was never
// constructed; does nothing for any other object, nor without a class.
void require_constructed(pybind11::handle object, const pybind11::detail::type_info* bound);

// The argument conversion of a bound class with an `__init__`.
template <class T>
class ConstructedValueCaster : public RegisteredTypeCaster<T> {
public:
    bool load(pybind11::handle source, bool convert) {
        require_constructed(source, this->typeinfo);
        return RegisteredTypeCaster<T>::load(source, convert);
    }
};

}  // namespace morvek::ziwei::bindings
