#include "bindings/pickling.hpp"

#include <cstdarg>
#include <exception>
#include <stdexcept>
#include <utility>

namespace py = pybind11;

namespace morvek::python {
namespace {

// The lookups of Python's own pickling, made by name once.
_Py_IDENTIFIER(__getstate__);
_Py_IDENTIFIER(__slotnames__);
_Py_IDENTIFIER(__reduce__);
_Py_IDENTIFIER(__getnewargs_ex__);
_Py_IDENTIFIER(__getnewargs__);
_Py_IDENTIFIER(_slotnames);

// The module's _rebuild_subclass, referenced by every reduced subclass
// object; one reference of its own, for the life of the process.
PyObject* rebuild_function = nullptr;

// Raises a TypeError or ValueError with Python's own message for the fault.
[[noreturn]] void raise_formatted(PyObject* type, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    PyErr_FormatV(type, format, arguments);
    va_end(arguments);
    throw py::error_already_set();
}

py::object owned(PyTypeObject* type) {
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(type));
}

// The bound class that `type` derives from (no class derives from two: each
// has a layout of its own); TypeError `refusal` (with the class's name) for
// a class of none. The registry is asked only about classes of the library's
// layout, since it keeps an entry for every class it is asked about.
PyTypeObject* bound_class_of(PyTypeObject* type, const char* refusal) {
    const auto* const internals = &py::detail::get_internals();
    if (PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(internals->instance_base))) {
        const auto& bound = py::detail::all_type_info(type);
        if (bound.size() == 1) return bound.front()->type;
    }
    raise_formatted(PyExc_TypeError, refusal, type->tp_name);
}

// The attribute, or a null object when it is not set. Python's own look-up
// for pickling: only AttributeError means "not set", any other error passes
// through, and an attribute missing from a plain object raises nothing.
py::object attribute_if_set(py::handle object, py::handle name) {
    PyObject* value = nullptr;
    if (_PyObject_LookupAttr(object.ptr(), name.ptr(), &value) < 0) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
}

py::object attribute_if_set(py::handle object, _Py_Identifier* name) {
    PyObject* value = nullptr;
    if (_PyObject_LookupAttrId(object.ptr(), name, &value) < 0) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
}

// A method looked up on the object's class, as Python looks up its special
// methods; null when the class has none.
py::object special_method(py::handle object, _Py_Identifier* name) {
    PyObject* const method = _PyObject_LookupSpecial(object.ptr(), name);
    if (method == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(method);
}

// The object's own instance dict when it holds anything, else None; a
// __dict__ attribute that a class defines is not it.
py::object instance_dict(py::handle object) {
    PyObject* const* const dict = _PyObject_GetDictPtr(object.ptr());
    if (dict == nullptr || *dict == nullptr || PyDict_GET_SIZE(*dict) == 0) return py::none();
    return py::reinterpret_borrow<py::object>(*dict);
}

// The slot names of the class and its bases, private names mangled: the
// class's own __slotnames__ once copyreg has worked them out (a list, or None
// for none), else what copyreg._slotnames works out and keeps there. Holding
// the class, since a key of its dict may run Python code when compared.
py::object slot_names(const py::object& owner) {
    auto* const type = reinterpret_cast<PyTypeObject*>(owner.ptr());
    PyObject* const known = _PyDict_GetItemIdWithError(type->tp_dict, &PyId___slotnames__);
    if (known != nullptr) {
        if (known != Py_None && !PyList_Check(known)) {
            raise_formatted(PyExc_TypeError,
                            "%.200s.__slotnames__ should be a list or None, not %.200s",
                            type->tp_name, Py_TYPE(known)->tp_name);
        }
        return py::reinterpret_borrow<py::object>(known);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    const py::module_ copyreg = py::module_::import("copyreg");
    auto names = py::reinterpret_steal<py::object>(
        _PyObject_CallMethodIdOneArg(copyreg.ptr(), &PyId__slotnames, owner.ptr()));
    if (!names) throw py::error_already_set();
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
    if (py::object getstate = attribute_if_set(object, &PyId___getstate__)) return getstate();
    py::object dict = instance_dict(object);
    const py::object names = slot_names(owned(Py_TYPE(object.ptr())));
    if (names.is_none() || PyList_GET_SIZE(names.ptr()) == 0) return dict;
    py::dict slots = slot_values(object, names);
    if (slots.empty()) return dict;
    return py::make_tuple(std::move(dict), std::move(slots));
}

struct NewArguments {
    py::object args;    // a tuple, or null when the class gives none
    py::object kwargs;  // a dict, or null
};

// What the object's __getnewargs_ex__, else its __getnewargs__, returns,
// checked as Python checks it.
NewArguments new_arguments(py::handle object) {
    if (const py::object method = special_method(object, &PyId___getnewargs_ex__)) {
        const py::object result = method();
        if (!PyTuple_Check(result.ptr())) {
            raise_formatted(PyExc_TypeError,
                            "__getnewargs_ex__ should return a tuple, not '%.200s'",
                            Py_TYPE(result.ptr())->tp_name);
        }
        if (PyTuple_GET_SIZE(result.ptr()) != 2) {
            raise_formatted(PyExc_ValueError,
                            "__getnewargs_ex__ should return a tuple of length 2, not %zd",
                            PyTuple_GET_SIZE(result.ptr()));
        }
        NewArguments given{py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(result.ptr(), 0)),
                           py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(result.ptr(), 1))};
        if (!PyTuple_Check(given.args.ptr())) {
            raise_formatted(PyExc_TypeError,
                            "first item of the tuple returned by __getnewargs_ex__ must be a tuple, "
                            "not '%.200s'",
                            Py_TYPE(given.args.ptr())->tp_name);
        }
        if (!PyDict_Check(given.kwargs.ptr())) {
            raise_formatted(PyExc_TypeError,
                            "second item of the tuple returned by __getnewargs_ex__ must be a dict, "
                            "not '%.200s'",
                            Py_TYPE(given.kwargs.ptr())->tp_name);
        }
        return given;
    }
    if (const py::object method = special_method(object, &PyId___getnewargs__)) {
        py::object args = method();
        if (!PyTuple_Check(args.ptr())) {
            raise_formatted(PyExc_TypeError, "__getnewargs__ should return a tuple, not '%.200s'",
                            Py_TYPE(args.ptr())->tp_name);
        }
        return {std::move(args), {}};
    }
    return {};
}

// The items of a tuple, or of a tuple subclass taken as a tuple.
py::object items_of(py::handle tuple) {
    auto items = py::reinterpret_steal<py::object>(
        PyTuple_GetSlice(tuple.ptr(), 0, PyTuple_GET_SIZE(tuple.ptr())));
    if (!items) throw py::error_already_set();
    return items;
}

// Python's truth of a state, its errors passed through.
bool is_true(py::handle value) {
    const int truth = PyObject_IsTrue(value.ptr());
    if (truth < 0) throw py::error_already_set();
    return truth != 0;
}

// The arguments of _rebuild_subclass: at protocols 2 and up the class's
// __new__ arguments too, only the positional ones when no keyword is given,
// taken by their items and not by an iterator a tuple subclass may have, as
// in Python. The class is the object's after __getnewargs__ has run.
py::tuple rebuild_arguments(py::handle self, int protocol, NewArguments given, py::tuple arguments) {
    py::object type = owned(Py_TYPE(self.ptr()));
    if (protocol < 2) return py::make_tuple(std::move(type), std::move(arguments));
    if (!given.kwargs || PyDict_GET_SIZE(given.kwargs.ptr()) == 0) {
        py::object args = given.args ? items_of(given.args) : py::tuple();
        return py::make_tuple(std::move(type), std::move(arguments), std::move(args));
    }
    return py::make_tuple(std::move(type), std::move(arguments), std::move(given.args),
                          std::move(given.kwargs));
}

// Every class and value it uses is held across the Python code it runs
// (__getnewargs__, __getstate__, attribute and slot getters, copyreg), which
// may move the object to another class and let the old one be freed.
py::object reduce_subclass_object(py::handle self, int protocol, BoundArguments arguments) {
    NewArguments given = protocol < 2 ? NewArguments{} : new_arguments(self);
    py::tuple rebuild = rebuild_arguments(self, protocol, std::move(given), arguments(self));
    py::object state = subclass_state(self);
    if (protocol < 2 && !state.is_none() && !is_true(state)) state = py::none();
    const py::handle function(rebuild_function);
    if (state.is_none()) return py::make_tuple(function, std::move(rebuild));
    return py::make_tuple(function, std::move(rebuild), std::move(state));
}

// A subclass's own __reduce__, as object.__reduce_ex__ honours it.
bool overrides_reduce(const py::object& type, PyTypeObject* bound) {
    return _PyType_LookupId(reinterpret_cast<PyTypeObject*>(type.ptr()), &PyId___reduce__) !=
           _PyType_LookupId(bound, &PyId___reduce__);
}

// True for an object of `bound` itself, false for one of a subclass;
// TypeError for any other object.
bool of_the_bound_class_itself(py::handle self, PyTypeObject* bound) {
    if (Py_TYPE(self.ptr()) == bound) return true;
    if (!PyObject_TypeCheck(self.ptr(), bound)) refuse_self(self, bound);
    return false;
}

// _rebuild_subclass's work; see the header.
py::object rebuild(PyTypeObject* type, py::handle arguments, PyObject* args, PyObject* kwargs) {
    PyTypeObject* const bound = bound_class_of(
        type, "cannot rebuild a '%.200s' object: its class must derive from one bound class");
    PyTypeObject* const maker = args != nullptr ? type : bound;
    if (maker->tp_new == nullptr) {
        raise_formatted(PyExc_TypeError, "cannot create '%.200s' instances", type->tp_name);
    }
    const py::tuple empty;
    auto made = py::reinterpret_steal<py::object>(
        maker->tp_new(type, args != nullptr ? args : empty.ptr(), kwargs));
    if (!made) throw py::error_already_set();
    owned(bound).attr("__init__")(made, *arguments);
    return made;
}

extern "C" PyObject* rebuild_subclass(PyObject*, PyObject* call_arguments) {
    PyObject* type = nullptr;
    PyObject* arguments = nullptr;
    PyObject* args = nullptr;
    PyObject* kwargs = nullptr;
    if (!PyArg_ParseTuple(call_arguments, "O!O!|O!O!:_rebuild_subclass", &PyType_Type, &type,
                          &PyTuple_Type, &arguments, &PyTuple_Type, &args, &PyDict_Type, &kwargs)) {
        return nullptr;
    }
    try {
        auto* const rebuilt_type = reinterpret_cast<PyTypeObject*>(type);
        return rebuild(rebuilt_type, arguments, args, kwargs).release().ptr();
    } catch (...) {
        py::detail::translate_exception(std::current_exception());
        return nullptr;
    }
}

PyMethodDef rebuild_definition = {
    "_rebuild_subclass", &rebuild_subclass, METH_VARARGS,
    "Rebuilds an object of a Python subclass of a bound class for pickle and copy."};

}  // namespace

void define_subclass_rebuild(py::module_& module) {
    const py::object name = module.attr("__name__");
    auto function = py::reinterpret_steal<py::object>(
        PyCFunction_NewEx(&rebuild_definition, module.ptr(), name.ptr()));
    if (!function) throw py::error_already_set();
    module.attr("_rebuild_subclass") = function;
    rebuild_function = function.release().ptr();
}

py::object reduce(py::handle self, PyTypeObject* bound, BoundArguments arguments) {
    if (of_the_bound_class_itself(self, bound)) return py::make_tuple(owned(bound), arguments(self));
    return reduce_subclass_object(self, 0, arguments);
}

py::object reduce_ex(py::handle self, PyTypeObject* bound, int protocol, BoundArguments arguments) {
    if (of_the_bound_class_itself(self, bound)) return py::make_tuple(owned(bound), arguments(self));
    const py::object type = owned(Py_TYPE(self.ptr()));
    if (overrides_reduce(type, bound)) return self.attr("__reduce__")();
    return reduce_subclass_object(self, protocol, arguments);
}

}  // namespace morvek::python
