// What pickle and copy get from the package's values and calendar: the bound
// class's constructor arguments, and for an object of a Python subclass the
// state that object.__reduce_ex__ gives a Python object of the same members
// in CPython 3.10, so that a subclass pickles as a plain Python class would.
#pragma once

#include <pybind11/pybind11.h>

namespace morvek::python {

// `__reduce__` of a bound class's object: (its class, `arguments` that
// rebuild it), with the object's state as a third item when it has one. An
// object of the bound class itself has none. For a subclass it is what its
// own __getstate__ returns, else its instance dict (None when empty), paired
// with the values of its set slots when it has any: (dict or None, {name:
// value}). Every pickle protocol and copy then call the object's class with
// the bound class's constructor arguments, so a subclass pickles when its
// __init__ takes them; unlike Python's own objects, a slotted subclass
// pickles at protocols 0 and 1 too.
pybind11::tuple reduce_to_constructor(pybind11::handle object, pybind11::tuple arguments);

}  // namespace morvek::python
