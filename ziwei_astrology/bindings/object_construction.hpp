// How Python makes and remakes objects of the bound classes. Bound objects
// whose C++ value was never constructed: `Class.__new__(Class)`,
// and a subclass whose `__init__` skips the base one, give an object with no
// value; the library's argument conversion would then hand a member freshly
// allocated, uninitialised storage as `self`. Classes without a Python
// constructor refuse `__new__`; classes with one refuse such an object as
// an argument (RegisteredTypeCaster checks every argument of a bound class).
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace morvek::ziwei::bindings {

// The type setup of a class whose objects only C++ creates: `__new__` raises
// the TypeError that calling the class raised before, "<module>.<class>: No
// constructor defined!".
void refuse_python_construction(PyHeapTypeObject* heap_type);

// Makes the layout of a class just bound one pointer longer than the
// library's, so that CPython tells it apart from every other bound class's:
// judging by layout alone, it would let an object take the class of another
// bound class (by __class__), a class take another's bases (by __bases__)
// or derive from two, and the members of one would read the other's C++
// value. CPython then refuses each with its own message.
void give_own_layout(PyObject* bound_class);

// Raises TypeError "<module>.<class>.__init__() was not called" when `object`
// is an instance of the bound class `bound` whose value was never
// constructed; does nothing for any other object, nor without a class.
void require_constructed(pybind11::handle object, const pybind11::detail::type_info* bound);

// Raises TypeError "<module>.<class>.__init__() ran again on the object
// before it returned".
[[noreturn]] void refuse_second_init(PyTypeObject* bound);

// Gives `bound` the __init__ that pybind11::init(make) gives it, except that
// it refuses to set a value over one that Python code run meanwhile (a
// selection's `get` or a finalizer calling the same object's __init__) has
// already set: the library would keep the first value registered, and the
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

// `__reduce__` of the four classes: raises TypeError "cannot pickle
// '<module>.<class>' object" for every pickle protocol and for copy. Without
// it, pickle protocols 0 and 1 of a class with an `__init__` would call the
// library's common base class, which cannot make such an object.
[[noreturn]] void refuse_pickling(pybind11::handle object);

}  // namespace morvek::ziwei::bindings
