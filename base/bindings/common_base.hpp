// The binding library gives every bound class one common base class, which
// Python reaches through any class's __mro__, and one instance layout and
// deallocator. Two things pure Python can do to it would otherwise end the
// process or read foreign memory:
// - its __new__ can lay out only objects of classes derived from a bound
//   class: called for the base itself, or for a Python class derived from it
//   alone, the library throws out of a C slot and the process ends;
// - CPython judges by layout alone which classes an object may take (by
//   __class__), which bases a class may take (by __bases__), which classes a
//   metaclass's mro() may list and which classes one class may derive from:
//   with one layout for all, the members of one bound class would read
//   another's C++ value.
#pragma once

#include <pybind11/pybind11.h>

namespace morvek::python {

// Guards the common base's __new__, once: the base is shared by every module
// of the process that shares the library's registry, so every class bound
// before or after, in any of them, is guarded. It then raises TypeError
// "cannot create '<name>' instances" for a class with no bound class among
// its bases, and the base takes no attribute from Python, so that no __new__
// of Python's replaces the guard.
void guard_common_base();

// Makes the layout of a class just bound one pointer longer than the
// library's, which CPython then tells apart from every other bound class's:
// it refuses, with its own messages, a __class__ or __bases__ that would
// mix the values of two bound classes, an mro() that lists another bound
// class, and a class derived from two. Called before the class has objects
// or subclasses.
void give_own_layout(pybind11::handle bound_class);

}  // namespace morvek::python
