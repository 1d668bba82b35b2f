#include "bindings/pickled_state.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace py = pybind11;

namespace morvek::python {
namespace {

// The attribute, or a null object when it is not set. Python's own look-up
// for pickling: only AttributeError means "not set", any other error passes
// through, and an attribute missing from a plain object raises nothing.
py::object attribute_if_set(py::handle object, py::handle name) {
    PyObject* value = nullptr;
    if (_PyObject_LookupAttr(object.ptr(), name.ptr(), &value) < 0) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
}

// Made once: every pickle of a subclass asks for it.
py::handle getstate_name() {
    static PyObject* name = nullptr;
    if (name == nullptr) {
        name = PyUnicode_InternFromString("__getstate__");
        if (name == nullptr) throw py::error_already_set();
    }
    return name;
}

// The object's own instance dict when it holds anything, else None; a
// __dict__ attribute that a class defines is not it.
py::object instance_dict(py::handle object) {
    PyObject* const* const dict = _PyObject_GetDictPtr(object.ptr());
    if (dict == nullptr || *dict == nullptr || PyDict_GET_SIZE(*dict) == 0) return py::none();
    return py::reinterpret_borrow<py::object>(*dict);
}

[[noreturn]] void refuse_slot_names(const std::string& what, py::handle names) {
    throw py::type_error(what + " should be a list or None, not " +
                         std::string(Py_TYPE(names.ptr())->tp_name));
}

// The slot names of the class and its bases, private names mangled: the
// class's own __slotnames__ once copyreg has worked them out (a list, or None
// for none), else what copyreg._slotnames works out and keeps there.
py::object slot_names(PyTypeObject* type) {
    PyObject* const known = PyDict_GetItemString(type->tp_dict, "__slotnames__");
    if (known != nullptr) {
        if (known != Py_None && !PyList_Check(known)) {
            refuse_slot_names(std::string(type->tp_name) + ".__slotnames__", known);
        }
        return py::reinterpret_borrow<py::object>(known);
    }
    py::object names = py::module_::import("copyreg").attr("_slotnames")(py::handle(
        reinterpret_cast<PyObject*>(type)));
    if (!names.is_none() && !PyList_Check(names.ptr())) {
        throw py::type_error("copyreg._slotnames didn't return a list or None");
    }
    return names;
}

// The values of the set slots. The list is the class's own, so a getter run
// here may change it: it is read by index and refused once its size moves.
py::dict slot_values(py::handle object, py::handle names) {
    py::dict values;
    const Py_ssize_t count = PyList_GET_SIZE(names.ptr());
    for (Py_ssize_t i = 0; i < count; ++i) {
        const auto name = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(names.ptr(), i));
        py::object value = attribute_if_set(object, name);
        if (value) values[name] = std::move(value);
        if (PyList_GET_SIZE(names.ptr()) != count) {  // Python's own message, spelling and all
            throw std::runtime_error("__slotsname__ changed size during iteration");
        }
    }
    return values;
}

py::object subclass_state(py::handle object) {
    if (py::object getstate = attribute_if_set(object, getstate_name())) return getstate();
    py::object dict = instance_dict(object);
    const py::object names = slot_names(Py_TYPE(object.ptr()));
    if (names.is_none() || PyList_GET_SIZE(names.ptr()) == 0) return dict;
    py::dict slots = slot_values(object, names);
    if (slots.empty()) return dict;
    return py::make_tuple(std::move(dict), std::move(slots));
}

bool of_a_python_subclass(py::handle object) {
    const py::detail::type_info* const bound = py::detail::get_type_info(Py_TYPE(object.ptr()));
    return bound == nullptr || bound->type != Py_TYPE(object.ptr());
}

}  // namespace

py::tuple reduce_to_constructor(py::handle object, py::tuple arguments) {
    const py::handle type = py::type::handle_of(object);
    if (!of_a_python_subclass(object)) return py::make_tuple(type, std::move(arguments));
    py::object state = subclass_state(object);
    if (state.is_none()) return py::make_tuple(type, std::move(arguments));
    return py::make_tuple(type, std::move(arguments), std::move(state));
}

}  // namespace morvek::python
