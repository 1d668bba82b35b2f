#pragma once

#include <pybind11/pybind11.h>

namespace morvek::python {

// Registers SplitJulianDate and CalendarDateTime in the binding library's
// process-wide registry, where extensions built beside the package find them.
void bind_value_types(pybind11::module_& module);

}  // namespace morvek::python
