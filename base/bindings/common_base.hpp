// The binding library gives every bound class one common base class, which
// Python reaches through any class's __mro__, and one instance layout and
// deallocator. Two things pure Python can do to it would otherwise end the
// process or read foreign memory:
// - its __new__ can lay out only objects of classes derived from a bound
//   class: called for the base itself, or for a Python class derived from it
//   alone, the library throws out of a C slot and the process ends;
// - CPython's layout check lets an object's __class__ be set to any other
//   class of that layout, so that the members of one bound class would read
//   another's C++ value.
#pragma once

namespace morvek::python {

// Guards the common base against both, once: the base is shared by every
// module of the process that shares the library's registry, so every class
// bound before or after, in any of them, is guarded. Its __new__ then raises
// TypeError "cannot create '<name>' instances" for a class with no bound
// class among its bases, and setting __class__ (by assignment, setattr or a
// pickle's state) to a class whose bound C++ classes differ from the
// object's raises TypeError "__class__ assignment: '<new>' object layout
// differs from '<old>'". Everything else is left to CPython, as before.
void guard_common_base();

}  // namespace morvek::python
