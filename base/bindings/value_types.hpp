#pragma once

#include <pybind11/pybind11.h>

#include "bindings/constructed_caster.hpp"
#include "morvek/time_types.hpp"

// Every member of the package refuses a value type's object whose __init__
// never ran.
template <>
class pybind11::detail::type_caster<morvek::SplitJulianDate>
    : public morvek::python::ConstructedCaster<morvek::SplitJulianDate> {};
template <>
class pybind11::detail::type_caster<morvek::CalendarDateTime>
    : public morvek::python::ConstructedCaster<morvek::CalendarDateTime> {};

namespace morvek::python {

// Registers SplitJulianDate and CalendarDateTime in the binding library's
// process-wide registry, where extensions built beside the package find them.
void bind_value_types(pybind11::module_& module);

}  // namespace morvek::python
