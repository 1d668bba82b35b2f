// Argument conversion of bound classes that looks the class up in the
// library's type registry once instead of on every call: the library's own
// conversion hashes the C++ type name per argument, which cost a chart call
// more than half a microsecond. Loading, the refusals and their messages, and
// the conversion of results are the library's own.
#pragma once

#include <pybind11/pybind11.h>

#include <typeinfo>
#include <utility>

#include "morvek/time_types.hpp"

namespace morvek::ziwei::bindings {

// The registry entry of bound class T, looked up until it is found (a class
// stays registered once it is). Called with the interpreter lock held.
template <class T>
const pybind11::detail::type_info* registered_type_info() {
    static const pybind11::detail::type_info* found = nullptr;
    if (found == nullptr) found = pybind11::detail::get_type_info(typeid(T));
    return found;
}

template <class T>
class RegisteredTypeCaster : public pybind11::detail::type_caster_generic {
    using LibraryCaster = pybind11::detail::type_caster_base<T>;

public:
    static constexpr auto name = LibraryCaster::name;

    // The C++ type is set as the library's caster sets it, found or not.
    RegisteredTypeCaster() : type_caster_generic(registered_type_info<T>()) { cpptype = &typeid(T); }

    template <class... Arguments>
    static pybind11::handle cast(Arguments&&... arguments) {
        return LibraryCaster::cast(std::forward<Arguments>(arguments)...);
    }

    template <class U>
    using cast_op_type = pybind11::detail::cast_op_type<U>;

    operator T*() { return static_cast<T*>(value); }  // NOLINT(google-explicit-constructor)
    operator T&() {                                   // NOLINT(google-explicit-constructor)
        if (value == nullptr) throw pybind11::reference_cast_error();
        return *static_cast<T*>(value);
    }
};

}  // namespace morvek::ziwei::bindings

// The base package's value types, registered by morvek._native.
template <>
class pybind11::detail::type_caster<morvek::SplitJulianDate>
    : public morvek::ziwei::bindings::RegisteredTypeCaster<morvek::SplitJulianDate> {};
template <>
class pybind11::detail::type_caster<morvek::CalendarDateTime>
    : public morvek::ziwei::bindings::RegisteredTypeCaster<morvek::CalendarDateTime> {};
