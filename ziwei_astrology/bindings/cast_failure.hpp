// The binding library's cast error for a Python value that does not convert
// to T, for the conversions that do not go through the library's own cast of
// that very value.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace morvek::ziwei::bindings {

template <class T>
pybind11::cast_error cast_failure(pybind11::handle value) {
    return pybind11::cast_error("Unable to cast Python instance of type " +
                                std::string(pybind11::str(pybind11::type::handle_of(value))) +
                                " to C++ type '" + pybind11::type_id<T>() + "'");
}

}  // namespace morvek::ziwei::bindings
