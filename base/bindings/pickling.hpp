// How pickle and copy take apart and rebuild the package's values and
// calendar. An object of a bound class itself reduces to a call of its class
// with the constructor arguments of its value. An object of a Python subclass
// is rebuilt as Python rebuilds its own objects, without calling the
// subclass's __init__: at protocols 2 and up and in copy, by the class's
// __new__ with what __getnewargs_ex__ or __getnewargs__ returns; at protocols
// 0 and 1, as copyreg does, by the bound class's __new__. Its C++ value is
// then made by the bound class's own __init__ from the constructor
// arguments, and its state is what object.__reduce_ex__ gives a Python
// object of the same members in CPython 3.10: its own __getstate__'s result,
// else its instance dict (None when empty) paired with the values of its set
// slots when it has any: (dict or None, {name: value}). At protocols 0 and 1
// a false state is left out, as in copyreg, but unlike Python's own objects
// a slotted subclass pickles there too.
#pragma once

#include <pybind11/pybind11.h>

#include "bindings/constructed_caster.hpp"

namespace morvek::python {

// Adds `_rebuild_subclass` to the module, the function by which a pickle or
// copy of a subclass object rebuilds it:
//   _rebuild_subclass(cls, arguments)                  cls's bound class's __new__(cls)
//   _rebuild_subclass(cls, arguments, args[, kwargs])  cls.__new__(cls, *args, **kwargs)
// then the bound class's __init__(object, *arguments). Pickle finds it by
// its name, so it must be added before any object is pickled.
void define_subclass_rebuild(pybind11::module_& module);

// The constructor arguments of the value behind a bound object.
using BoundArguments = pybind11::tuple (*)(pybind11::handle self);

// `self.__reduce_ex__(protocol)` and `self.__reduce__()` (which is protocol
// 0, as for Python's objects) of an object of the bound class `bound` or of a
// subclass. For a subclass that defines its own __reduce__,
// __reduce_ex__ returns what that gives.
pybind11::object reduce_ex(pybind11::handle self, PyTypeObject* bound, int protocol,
                           BoundArguments arguments);
pybind11::object reduce(pybind11::handle self, PyTypeObject* bound, BoundArguments arguments);

// Gives bound class T its __reduce_ex__ and __reduce__, for objects whose
// constructor arguments `arguments` gives.
template <class T, pybind11::tuple (*arguments)(const T&)>
void define_pickling(pybind11::class_<T>& bound) {
    static constexpr BoundArguments of_self = [](pybind11::handle self) {
        return arguments(value_of_self<T>(self));
    };
    auto* const type = reinterpret_cast<PyTypeObject*>(bound.ptr());
    bound.def("__reduce_ex__", [type](pybind11::handle self, int protocol) {
        return reduce_ex(self, type, protocol, of_self);
    });
    bound.def("__reduce__", [type](pybind11::handle self) { return reduce(self, type, of_self); });
}

}  // namespace morvek::python
