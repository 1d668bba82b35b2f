// The binding library gives every bound class one common base class, which
// Python reaches through any class's __mro__. Its __new__ can lay out only
// objects of classes derived from a bound class: called for the base itself,
// or for a Python class derived from it alone, the library throws out of a C
// slot and the process ends.
#pragma once

namespace morvek::python {

// Makes the common base's __new__ raise TypeError "cannot create '<name>'
// instances" for a class with no bound class among its bases, and leaves
// every other call as it was. The base is shared by every module of the
// process that shares the library's registry; once guarded, it stays so.
void guard_common_base_construction();

}  // namespace morvek::python
