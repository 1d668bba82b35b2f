// How Python makes and remakes objects of the bound classes. Bound objects
// whose C++ value was never constructed: `Class.__new__(Class)`,
// and a subclass whose `__init__` skips the base one, give an object with no
// value; the library's argument conversion would then hand a member freshly
// allocated, uninitialised storage as `self`. Classes without a Python
// constructor refuse `__new__`; classes with one refuse such an object as
// an argument (RegisteredTypeCaster checks every argument of a bound class).
#pragma once

#include <pybind11/pybind11.h>

namespace morvek::ziwei::bindings {

// The type setup of a class whose objects only C++ creates: `__new__` raises
// the TypeError that calling the class raised before, "<module>.<class>: No
// constructor defined!".
void refuse_python_construction(PyHeapTypeObject* heap_type);

// Raises TypeError "<module>.<class>.__init__() was not called" when `object`
// is an instance of the bound class `bound` whose value was never
// constructed; does nothing for any other object, nor without a class.
void require_constructed(pybind11::handle object, const pybind11::detail::type_info* bound);

// `__reduce__` of the four classes: raises TypeError "cannot pickle
// '<module>.<class>' object" for every pickle protocol and for copy. Without
// it, pickle protocols 0 and 1 of a class with an `__init__` would call the
// library's common base class, which cannot make such an object.
[[noreturn]] void refuse_pickling(pybind11::handle object);

}  // namespace morvek::ziwei::bindings
