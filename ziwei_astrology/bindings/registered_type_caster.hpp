// Argument conversion of bound classes that looks the class up in the
// library's type registry once instead of on every call: the library's own
// conversion hashes the C++ type name per argument, a tenth of a chart call.
// It refuses an object whose value was never constructed (TypeError, see
// object_construction.hpp); loading, the other refusals and their messages,
// and the conversion of results are the library's own.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <typeinfo>
#include <utility>

#include "morvek/time_types.hpp"
#include "ziwei_astrology/bindings/object_construction.hpp"

namespace morvek::ziwei::bindings {

// The registry entry of bound class T, looked up until it is found (both
// modules keep their classes, and so their entries, for the life of the
// process). Called with the interpreter lock held.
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
    RegisteredTypeCaster() : type_caster_generic(registered_type_info<T>()) {
        cpptype = &typeid(T);
    }

    bool load(pybind11::handle source, bool convert) {
        require_constructed(source, typeinfo);
        return type_caster_generic::load(source, convert);
    }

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

// A new Python object of bound class T that owns `value`, as the library's
// conversion of a unique_ptr makes it, with the class looked up once.
template <class T>
pybind11::object owning_object(std::unique_ptr<T> value) {
    const pybind11::handle made = pybind11::detail::type_caster_generic::cast(
        value.get(), pybind11::return_value_policy::take_ownership, {}, registered_type_info<T>(),
        nullptr, nullptr, &value);
    if (!made) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::object>(made);
}

}  // namespace morvek::ziwei::bindings

// The base package's value types, registered by morvek._native. An object
// made by their __new__ alone holds no values and is refused.
template <>
class pybind11::detail::type_caster<morvek::SplitJulianDate>
    : public morvek::ziwei::bindings::RegisteredTypeCaster<morvek::SplitJulianDate> {};
template <>
class pybind11::detail::type_caster<morvek::CalendarDateTime>
    : public morvek::ziwei::bindings::RegisteredTypeCaster<morvek::CalendarDateTime> {};
